// SPDX-License-Identifier: MIT
#include "io/view_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using tagforge::testing::BytesOf;

// What a stream answers to one step, as text, so two streams compare.
std::string Answer(Result<uint64_t> r) { return r ? std::to_string(*r) : "error " + r.error().Text(); }

// A view must read and seek exactly as the memory stream it stands in for:
// the readers run on either. Every step goes to both; every answer and every
// byte read must agree.
TEST(ViewStream, ReadsAndSeeksAsAMemoryStreamOfTheSameBytes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Step {
    SeekFrom from;
    int64_t offset;
    size_t read;  // bytes asked for after the seek
  };
  const Step steps[] = {
      {SeekFrom::kStart, 0, 3},       {SeekFrom::kCurrent, 0, 10},   {SeekFrom::kStart, 7, 1},
      {SeekFrom::kStart, 100, 5},     {SeekFrom::kEnd, -2, 5},       {SeekFrom::kEnd, 3, 1},
      {SeekFrom::kCurrent, -4, 2},    {SeekFrom::kEnd, -9, 0},       {SeekFrom::kEnd, -10, 4},
      {SeekFrom::kStart, -1, 1},      {SeekFrom::kCurrent, kMin, 1}, {SeekFrom::kEnd, kMin, 1},
      {SeekFrom::kStart, kMax, 1},    {SeekFrom::kCurrent, kMax, 1}, {SeekFrom::kCurrent, 2, 1},
  };
  const std::vector<uint8_t> bytes = BytesOf("012345678");
  MemoryStream memory(bytes);
  ViewStream view(bytes);
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "from " << int(s.from) << " offset " << s.offset);
    EXPECT_EQ(Answer(view.Seek(s.from, s.offset)), Answer(memory.Seek(s.from, s.offset)));
    std::vector<uint8_t> a(s.read, 0xEE), b(s.read, 0xEE);
    EXPECT_EQ(Answer(view.Read(a)), Answer(memory.Read(b)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(Answer(view.Position()), Answer(memory.Position()));
    EXPECT_EQ(Answer(view.Length()), Answer(memory.Length()));
  }
  // The helpers built on Read see the same too.
  ASSERT_TRUE(view.SeekTo(4).has_value());
  ASSERT_TRUE(memory.SeekTo(4).has_value());
  EXPECT_EQ(view.ReadUpTo(uint64_t{1} << 62).value(), memory.ReadUpTo(uint64_t{1} << 62).value());
}

TEST(ViewStream, RefusesToWriteOrCutAndLeavesTheBytesAlone) {
  const std::vector<uint8_t> bytes = BytesOf("abc");
  ViewStream view(bytes);
  ASSERT_TRUE(view.SeekTo(1).has_value());
  auto wrote = view.Write(BytesOf("XY"));
  ASSERT_FALSE(wrote.has_value());
  EXPECT_EQ(wrote.error().kind(), ErrorKind::kIo);
  EXPECT_FALSE(view.Truncate(1).has_value());
  EXPECT_FALSE(view.Truncate(10).has_value());
  EXPECT_EQ(bytes, BytesOf("abc"));
  EXPECT_EQ(*view.Length(), 3u);
  EXPECT_EQ(*view.Position(), 1u);
}

// Both streams over bytes in memory let readers parse in place; a file
// stream does not.
TEST(ViewStream, ViewsItsOwnBytesInRangeOnlyAsAMemoryStreamDoes) {
  const std::vector<uint8_t> bytes = BytesOf("abcdef");
  struct Case {
    uint64_t offset, size;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {0, 6, "abcdef"}, {2, 3, "cde"}, {6, 0, ""}, {5, 1, "f"},
      {5, 2, {}},       {7, 0, {}},    {1, UINT64_MAX, {}}, {UINT64_MAX, 1, {}},
  };
  ViewStream view(bytes);
  MemoryStream memory(bytes);
  for (Stream* stream : {static_cast<Stream*>(&view), static_cast<Stream*>(&memory)}) {
    const uint8_t* storage = stream == &view ? bytes.data() : memory.bytes().data();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (stream == &view ? "view " : "memory ") << c.offset << "+" << c.size);
      auto got = stream->View(c.offset, c.size);
      ASSERT_EQ(got.has_value(), c.expected.has_value());
      if (got) {
        EXPECT_EQ(std::string(got->begin(), got->end()), *c.expected);
        if (!got->empty()) {
          EXPECT_EQ(got->data(), storage + c.offset) << "a copy, not a view";
        }
      }
    }
  }
  tagforge::testing::TempDir dir;
  auto file = FileStream::Open(dir.Write("f", "abcdef"), OpenMode::kRead);
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->View(0, 1).has_value());
}

}  // namespace
}  // namespace tagforge::io
