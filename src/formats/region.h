// SPDX-License-Identifier: MIT
// A run of bytes in a stream: what containers locate and saves replace.
#pragma once

#include <cstdint>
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

}  // namespace tagforge::formats
