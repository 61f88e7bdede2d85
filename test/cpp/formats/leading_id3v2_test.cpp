// SPDX-License-Identifier: MIT
#include "formats/leading_id3v2.h"

#include <gtest/gtest.h>

#include "io/memory_stream.h"
#include "support/byte_builders.h"

namespace tagforge::formats {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;

// Gives "ok" on success, so a tag that is wrongly accepted shows up as a failed text comparison
// and error() is not called on a result that holds a value.
std::string ErrorText(const auto& result) { return result.has_value() ? "ok" : result.error().Text(); }

TEST(LocateLeadingId3v2, FindsTheChainOfTagsAtTheStart) {
  const Bytes a = testing::Id3v24Title("first");
  const Bytes footed = testing::Id3v2Tag(4, Zeros(20), 0x10);  // 10 + 20 + 10 bytes
  // Behind a good tag this header only ends the chain and the call still succeeds; as the first
  // tag it is an error, which the next test checks.
  const Bytes v5 = testing::Id3v2Tag(5, Zeros(4));
  struct {
    const char* name;
    Bytes bytes;
    // Each region is an offset and a length, not an end. The last case keeps the claimed size
    // unclamped: four size bytes of 0x7F carry 7 bits each, 0x0FFFFFFF in all, plus the 10-byte
    // header, though the stream holds just 10 bytes.
    std::vector<Region> tags;
  } cases[] = {
      {"no tag", testing::MpegFrames(1), {}},
      {"one tag", Cat({a, testing::MpegFrames(1)}), {{0, a.size()}}},
      {"footer counted", Cat({footed, Text("fLaC")}), {{0, 40}}},
      {"two tags", Cat({a, footed, testing::MpegFrames(1)}), {{0, a.size()}, {a.size(), 40}}},
      {"a later damaged header ends the chain", Cat({a, v5}), {{0, a.size()}}},
      {"a tag claiming more than the stream", Cat({Text("ID3"), {3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}}),
       {{0, 10 + 0x0FFFFFFFu}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    auto found = LocateLeadingId3v2(stream);
    ASSERT_TRUE(found.has_value()) << found.error().Text();
    EXPECT_EQ(found->tags, c.tags);
    // The empty check must come first, since back() on an empty vector is undefined.
    EXPECT_EQ(found->end, c.tags.empty() ? 0 : c.tags.back().end());
  }
}

TEST(LocateLeadingId3v2, RefusesAFirstTagThatCannotBeRead) {
  struct {
    const char* name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"version 5", testing::Id3v2Tag(5, Zeros(4)),
       "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {"compressed 2.2", testing::Id3v2Tag(2, Zeros(4), 0x40), "ID3v2: Encountered a compressed ID3v2.2 tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(Cat({c.bytes, testing::MpegFrames(1)}));
    EXPECT_EQ(ErrorText(LocateLeadingId3v2(stream)), c.error);
  }
}

TEST(LocateLeadingId3v2, StartsAtTheGivenOffset) {
  const Bytes a = testing::Id3v24Title("x");
  io::MemoryStream stream(Cat({Text("junk"), a, a}));
  auto found = LocateLeadingId3v2(stream, 4);
  ASSERT_TRUE(found.has_value());
  // Offsets count from the start of the stream, not from the offset passed in, so the first tag is
  // at 4.
  EXPECT_EQ(found->tags, (std::vector<Region>{{4, a.size()}, {4 + a.size(), a.size()}}));
}

}  // namespace
}  // namespace tagforge::formats
