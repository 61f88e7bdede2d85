// SPDX-License-Identifier: MIT
// What every stream gets from the base class: reads that fill a buffer or
// fail, and reads sized by what is left rather than by what is asked for.
#include "io/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using tagforge::testing::BytesOf;

TEST(Stream, ReadExactFillsTheBufferOrFailsWithTheHostText) {
  MemoryStream s(BytesOf("abcde"));
  std::vector<uint8_t> three(3);
  ASSERT_TRUE(s.ReadExact(three).has_value());
  EXPECT_EQ(std::string(three.begin(), three.end()), "abc");
  auto short_read = s.ReadExact(three);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().kind(), ErrorKind::kIo);
  EXPECT_EQ(short_read.error().Text(), "failed to fill whole buffer");
  // Nothing asked for, nothing missing, even at the end.
  EXPECT_TRUE(s.ReadExact({}).has_value());
}

TEST(Stream, ReadUpToSizesByWhatIsLeftNotByWhatIsAsked) {
  MemoryStream s(BytesOf("abcdef"));
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 2).has_value());
  auto two = s.ReadUpTo(2);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(std::string(two->begin(), two->end()), "cd");
  // A size from a file may claim far more than there is.
  auto rest = s.ReadUpTo(uint64_t{1} << 62);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(std::string(rest->begin(), rest->end()), "ef");
  ASSERT_TRUE(s.Seek(SeekFrom::kStart, 40).has_value());
  auto past = s.ReadToEnd();
  ASSERT_TRUE(past.has_value());
  EXPECT_TRUE(past->empty());
}

}  // namespace
}  // namespace tagforge::io
