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

/// Serves pieces of a region to a walk that reads a tag's headers and what
/// it keeps, and passes over the rest (pictures; tags::TagPiece): a piece
/// the stream holds in memory is viewed where it is; any other is read, a
/// header with the bytes behind it up to kWindow, so that a walk over many
/// small structures costs a read per window rather than per structure and
/// reads at most a window of what it passes over. Pieces are given relative
/// to the region; each is valid until the next call.
class PieceReader {
 public:
  static constexpr uint64_t kWindow = 4096;

  PieceReader(io::Stream& stream, Region region) : stream_(stream), region_(region) {}

  /// The `size` bytes at `offset` of the region, read with what follows
  /// them when `ahead`. Errors: a piece past the region ("failed to fill
  /// whole buffer"), input/output.
  io::Result<std::span<const uint8_t>> At(uint64_t offset, uint64_t size, bool ahead);

 private:
  io::Stream& stream_;
  Region region_;
  std::vector<uint8_t> window_;
  uint64_t window_at_ = 0;  // relative to the region
  std::vector<uint8_t> exact_;  // a piece read alone, which leaves the window be
};

}  // namespace tagforge::formats
