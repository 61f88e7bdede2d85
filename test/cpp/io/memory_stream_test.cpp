// SPDX-License-Identifier: MIT
#include "io/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using tagforge::testing::BytesOf;

// Checks a growable in-memory byte stream whose position may lie beyond its end. Seeking there
// succeeds and changes no bytes; the length moves only when a non-empty write or a Truncate
// follows. The tests drive the stream through Seek, Read, Write and Truncate, then compare its
// position, length and stored bytes. Both seek tests expect the one error text below.
constexpr std::string_view kInvalidSeekText = "invalid seek to a negative or overflowing position";

// Looks at the storage directly instead of reading, so a check in mid-test leaves the position
// where it was. Building from iterators keeps embedded zero bytes.
std::string Content(const MemoryStream& s) { return std::string(s.bytes().begin(), s.bytes().end()); }

// Advances the stream by what it got and returns only that part of the buffer, so a short read
// shows as a shorter string. A failed read is recorded as a test failure and gives "".
std::string ReadSome(MemoryStream& s, size_t n) {
  std::vector<uint8_t> buf(n);
  auto got = s.Read(buf);
  EXPECT_TRUE(got.has_value());
  return std::string(buf.begin(), buf.begin() + static_cast<long>(got.has_value() ? *got : 0));
}

TEST(MemoryStream, ReadStopsAtTheEndAndGivesNothingPastIt) {
  MemoryStream s(BytesOf("abc"));
  EXPECT_EQ(ReadSome(s, 2), "ab");
  EXPECT_EQ(ReadSome(s, 10), "c");
  EXPECT_EQ(ReadSome(s, 10), "");
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 100).has_value());
  EXPECT_EQ(ReadSome(s, 10), "");
  EXPECT_EQ(*s.Position(), 100u);
  EXPECT_EQ(*s.Length(), 3u);
}

TEST(MemoryStream, WriteOverwritesExtendsAndFillsAGapWithZeros) {
  MemoryStream s(BytesOf("abcdef"));
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 4).has_value());
  // From position 4 of 6, X and Y replace "ef" and Z extends the length to 7.
  ASSERT_TRUE(s.Write(BytesOf("XYZ")).has_value());
  EXPECT_EQ(Content(s), "abcdXYZ");
  EXPECT_EQ(*s.Position(), 7u);

  // 7 + 2 puts the position at 9, so the write must first fill bytes 7 and 8 with zeros.
  ASSERT_TRUE(s.Seek(SeekFrom::kEnd, 2).has_value());
  ASSERT_TRUE(s.Write(BytesOf("Q")).has_value());
  // The explicit length is needed: without it the string would end at the first zero byte.
  EXPECT_EQ(Content(s), std::string("abcdXYZ\0\0Q", 10));
  EXPECT_EQ(*s.Length(), 10u);

  // An empty write past the end does not extend.
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 50).has_value());
  ASSERT_TRUE(s.Write({}).has_value());
  EXPECT_EQ(*s.Length(), 10u);
}

TEST(MemoryStream, SeekFromEachOriginAndRefusesNegativeOrOverflowingTargets) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    SeekFrom from;
    int64_t offset;
    std::optional<uint64_t> position;  // nullopt: the seek fails
  };
  // Each case starts at position 3 of a 5-byte stream.
  const Case cases[] = {
      {SeekFrom::kStart, 0, 0},        {SeekFrom::kStart, 9, 9},
      {SeekFrom::kStart, -1, {}},      {SeekFrom::kStart, kMax, uint64_t(kMax)},
      {SeekFrom::kCurrent, -3, 0},     {SeekFrom::kCurrent, -4, {}},
      {SeekFrom::kCurrent, 2, 5},      {SeekFrom::kCurrent, kMin, {}},
      {SeekFrom::kEnd, -5, 0},         {SeekFrom::kEnd, -6, {}},
      {SeekFrom::kEnd, 10, 15},        {SeekFrom::kEnd, kMin, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << int(c.from) << " offset " << c.offset);
    // A fresh stream for each case keeps one seek from shifting the start of the next.
    MemoryStream s(BytesOf("01234"));
    ASSERT_TRUE(s.Seek(SeekFrom::kStart, 3).has_value());
    auto r = s.Seek(c.from, c.offset);
    if (c.position) {
      ASSERT_TRUE(r.has_value()) << r.error().Text();
      EXPECT_EQ(*r, *c.position);
      EXPECT_EQ(*s.Position(), *c.position);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), ErrorKind::kIo);
      EXPECT_EQ(r.error().Text(), kInvalidSeekText);
      EXPECT_EQ(*s.Position(), 3u) << "a failed seek must not move";
    }
  }
}

TEST(MemoryStream, SeekPastTheLargestPositionOverflows) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  MemoryStream s;
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, kMax).has_value());
  ASSERT_TRUE(s.Seek(SeekFrom::kCurrent, kMax).has_value());  // 2^64 - 2
  EXPECT_EQ(*s.Position(), std::numeric_limits<uint64_t>::max() - 1);
  // One more than the largest uint64_t: 2^64 - 2 + 2 would wrap to 0.
  auto r = s.Seek(SeekFrom::kCurrent, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), kInvalidSeekText);
  // A write this far out cannot be stored; it fails instead of wrapping.
  EXPECT_FALSE(s.Write(BytesOf("x")).has_value());
  EXPECT_EQ(*s.Length(), 0u);
}

TEST(MemoryStream, TruncateCutsOrExtendsAndKeepsThePosition) {
  MemoryStream s(BytesOf("abcdef"));
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 5).has_value());
  ASSERT_TRUE(s.Truncate(2).has_value());
  EXPECT_EQ(Content(s), "ab");
  EXPECT_EQ(*s.Position(), 5u);
  EXPECT_EQ(ReadSome(s, 4), "");
  // The position stayed at 5 after the cut to 2, so bytes 2 to 4 become zeros and Z lands at 5.
  ASSERT_TRUE(s.Write(BytesOf("Z")).has_value());
  EXPECT_EQ(Content(s), std::string("ab\0\0\0Z", 6));

  ASSERT_TRUE(s.Truncate(8).has_value());
  EXPECT_EQ(Content(s), std::string("ab\0\0\0Z\0\0", 8));
  ASSERT_TRUE(s.Truncate(0).has_value());
  EXPECT_EQ(*s.Length(), 0u);
}

}  // namespace
}  // namespace tagforge::io
