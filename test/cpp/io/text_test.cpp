// SPDX-License-Identifier: MIT
#include "io/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tagforge::io {
namespace {

// Checks UTF-8 validation by the exact error text and by the error kind. The index in a text is
// where the faulty sequence starts. A sequence is "invalid" when a byte that is present cannot
// belong to it, and "incomplete" when the input ends while more bytes are due.
TEST(ValidateUtf8, HostTextsNameTheLengthAndIndexOfTheFirstBadSequence) {
  struct Case {
    std::string bytes;
    std::string text;  // empty: valid
  };
  // The length counts the bytes that were still acceptable: in "x\xE2\x82\x41" the lead byte and
  // one continuation fit before 0x41 breaks the sequence, so it says 2 bytes from index 1.
  const Case cases[] = {
      {"", ""},
      {"plain ascii", ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", ""},  // two-, three- and four-byte forms
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},           // overlong
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},       // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // above U+10FFFF
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xE2\x41", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"x\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x8E\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"abc\xC3", "incomplete utf-8 byte sequence from index 3"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xF0\x9F\x8E", "incomplete utf-8 byte sequence from index 0"},
      // The first fault decides, even when a later one would be reported differently.
      {"\xC3\xA9\xFF\xC3", "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Status s = ValidateUtf8(std::string_view(c.bytes));
    if (c.text.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().Text();
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Text(), c.text);
    }
  }
}

TEST(ValidateUtf8, KindSaysWhetherANewStringWasBeingMade) {
  // The same byte is checked twice, so only the flag can account for the different kinds.
  EXPECT_EQ(ValidateUtf8(std::string_view("\xFF"), true).error().kind(), ErrorKind::kInvalidUtf8New);
  EXPECT_EQ(ValidateUtf8(std::string_view("\xFF"), false).error().kind(), ErrorKind::kInvalidUtf8Check);
  // The span holds 'a' and 0xC3 without the literal's closing NUL; with the NUL included, the
  // sequence would be invalid and not incomplete.
  auto made = Utf8ToString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("a\xC3"), 2));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().Text(), "incomplete utf-8 byte sequence from index 1");
}

}  // namespace
}  // namespace tagforge::io
