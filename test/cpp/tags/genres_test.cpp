// SPDX-License-Identifier: MIT
#include "tags/genres.h"

#include <gtest/gtest.h>

#include <string>

namespace tagforge::tags {
namespace {

// Each row is checked in both directions. 191 is the last number with a name and 192 the first
// without. The name of 78 contains typographic apostrophes, three UTF-8 bytes each.
TEST(Genres, NamesByNumber) {
  const std::pair<uint32_t, std::string_view> cases[] = {
      {0, "Blues"},       {12, "Other"},          {17, "Rock"},
      {29, "Jazz & Funk"}, {62, "Pop/Funk"},      {78, "Rock \xE2\x80\x99n\xE2\x80\x99 Roll"},
      {125, "Dance Hall"}, {170, "Leftfield"},    {191, "Psybient"},
  };
  for (auto [number, name] : cases) {
    SCOPED_TRACE(number);
    EXPECT_EQ(GenreName(number), name);
    EXPECT_EQ(GenreNumber(name), number);
  }
  EXPECT_EQ(GenreName(192), std::nullopt);
  EXPECT_EQ(GenreName(255), std::nullopt);
}

// If two numbers shared a name, the lookup by name could return only one of them, and the other
// would change when read and written back.
TEST(Genres, EveryNameIsUniqueSoNumbersRoundTrip) {
  for (uint32_t i = 0; i < kGenreCount; ++i) {
    auto name = GenreName(i);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(GenreNumber(*name), i) << *name;
  }
}

// The comparison is byte for byte: no case folding, trimming or replacing of apostrophes, and the
// empty name matches nothing.
TEST(Genres, NumberNeedsTheExactName) {
  EXPECT_EQ(GenreNumber("rock"), std::nullopt);
  EXPECT_EQ(GenreNumber("Rock "), std::nullopt);
  EXPECT_EQ(GenreNumber("Rock 'n' Roll"), std::nullopt);  // ASCII apostrophes
  EXPECT_EQ(GenreNumber(""), std::nullopt);
}

}  // namespace
}  // namespace tagforge::tags
