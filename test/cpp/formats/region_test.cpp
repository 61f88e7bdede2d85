// SPDX-License-Identifier: MIT
// Reading the bytes of a located region.
#include "formats/region.h"

#include <gtest/gtest.h>

#include <string>

#include "io/memory_stream.h"
#include "support/byte_builders.h"

namespace tagforge::formats {
namespace {

using testing::Zeros;

// Checks the bounds of region reads on a 16-byte stream, with failures turned into text for
// comparison.
std::string ErrorText(const auto& result) { return result.has_value() ? "ok" : result.error().Text(); }

TEST(ReadRegion, RefusesARegionPastTheEndWithoutAllocating) {
  io::MemoryStream stream(Zeros(16));
  EXPECT_EQ(ErrorText(ReadRegion(stream, {8, uint64_t{1} << 40})), "failed to fill whole buffer");
  // Even an empty region fails when its offset lies past the end.
  EXPECT_EQ(ErrorText(ReadRegion(stream, {20, 0})), "failed to fill whole buffer");
  // 8 + 8 ends exactly at 16, so this region still fits.
  auto ok = ReadRegion(stream, {8, 8});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 8u);
}

}  // namespace
}  // namespace tagforge::formats
