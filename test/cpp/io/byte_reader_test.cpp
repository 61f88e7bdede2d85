// SPDX-License-Identifier: MIT
#include "io/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace tagforge::io {
namespace {

// The five reads take 2 + 2 + 3 + 1 + 4 bytes, which is all twelve, so the reader must end exactly
// at the end with no failure recorded.
TEST(ByteReader, ReadsEachWidthInItsByteOrder) {
  const std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x7F, 0x7F, 0x7F, 0x7F};
  ByteReader r(data);
  EXPECT_EQ(r.ReadU16Be(), 0x0102u);
  EXPECT_EQ(r.ReadU16Le(), 0x0403u);
  EXPECT_EQ(r.ReadU24Be(), 0x050607u);
  EXPECT_EQ(r.ReadU8(), 0x08u);
  // Each byte gives its low seven bits: four times 0x7F makes 28 set bits, 0x0FFFFFFF.
  EXPECT_EQ(r.ReadSynchsafe32(), 0x0FFFFFFFu);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.AtEnd());
  ByteReader again(data);
  EXPECT_EQ(again.ReadU64Le(), 0x0807060504030201u);
  EXPECT_EQ(again.ReadU32Be(), 0x7F7F7F7Fu);
}

TEST(ByteReader, AFailedReadIsStickyAndMovesNothing) {
  const std::vector<uint8_t> data = {0xAA, 0xBB, 0xCC};
  ByteReader r(data);
  EXPECT_EQ(r.ReadU16Be(), 0xAABBu);
  EXPECT_EQ(r.ReadU16Be(), 0u);  // one byte short
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.Offset(), 2u);
  // The byte that is still there is no longer handed out.
  EXPECT_EQ(r.ReadU8(), 0u);
  EXPECT_TRUE(r.ReadBytes(1).empty());
  // After a failure even requests for nothing, and a seek back to the start, are refused.
  EXPECT_FALSE(r.Has(0));
  EXPECT_FALSE(r.Skip(0));
  EXPECT_FALSE(r.Seek(0));
  EXPECT_EQ(r.Offset(), 2u);
}

TEST(ByteReader, SizesNearTheLimitDoNotWrapAround) {
  const std::vector<uint8_t> data(16, 0x11);
  ByteReader r(data);
  ASSERT_TRUE(r.Skip(4));
  EXPECT_FALSE(r.Has(std::numeric_limits<size_t>::max()));
  // Added to the offset 4, this size would wrap to 1 and pass a check of the form offset + size <=
  // 16.
  EXPECT_FALSE(r.Has(std::numeric_limits<size_t>::max() - 2));
  // A sub-reader that does not fit comes back empty, and the failure is recorded in the parent.
  ByteReader child = r.Sub(std::numeric_limits<size_t>::max());
  EXPECT_EQ(child.Size(), 0u);
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, SubReaderIsBoundedAndTheParentSkipsIt) {
  const std::vector<uint8_t> data = {'a', 'b', 'c', 'd', 'e'};
  ByteReader r(data);
  ByteReader child = r.Sub(3);
  EXPECT_TRUE(r.PeekMatches("de"));
  EXPECT_TRUE(child.PeekMatches("abc"));
  // The 'd' exists in the data but lies past the child's three bytes.
  EXPECT_FALSE(child.PeekMatches("abcd"));
  EXPECT_EQ(child.ReadU32Be(), 0u);
  EXPECT_FALSE(child.ok());
  EXPECT_TRUE(r.ok());  // a child's failure stays in the child
  EXPECT_TRUE(r.Seek(5));
  EXPECT_TRUE(r.AtEnd());
  // Offset 5, just behind the last byte, is a valid position; 6 is not.
  EXPECT_FALSE(r.Seek(6));
}

}  // namespace
}  // namespace tagforge::io
