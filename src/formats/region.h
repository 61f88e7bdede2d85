// SPDX-License-Identifier: MIT
// A run of bytes in a stream: what containers locate and saves replace.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats {

struct Region {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t end() const { return offset + size; }
  bool operator==(const Region&) const = default;
};

/// Reads the bytes of `region`; fails with "failed to fill whole buffer"
/// (without allocating) when the region runs past the end of the stream.
io::Result<std::vector<uint8_t>> ReadRegion(io::Stream& stream, Region region);

/// The bytes of `region`: in place when the stream holds them in memory,
/// else read into `storage` (an io::PooledBuffer's, which goes back to the
/// buffer pool on every path).
/// Either way the stream is left at the region's end, as reading leaves it.
io::Result<std::span<const uint8_t>> RegionBytes(io::Stream& stream, Region region, std::vector<uint8_t>& storage);

}  // namespace tagforge::formats
