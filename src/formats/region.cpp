// SPDX-License-Identifier: MIT
#include "formats/region.h"

#include <optional>

#include "io/buffer_pool.h"

namespace tagforge::formats {

// Turns a located range into bytes, by a view of the stream's own memory where there is one and
// otherwise by a bounds-checked read into a buffer.
io::Result<std::vector<uint8_t>> ReadRegion(io::Stream& stream, Region region) {
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  // Compared by subtraction, since offset plus size could wrap around and pass.
  if (region.offset > length || region.size > length - region.offset) return io::Error::Io(io::kFailedToFillWholeBuffer);
  TF_TRY(stream.SeekTo(region.offset));
  // Every byte is read over, so a buffer that held other bytes will do.
  std::vector<uint8_t> out = io::TakeBuffer(static_cast<size_t>(region.size));
  TF_TRY(stream.ReadExact(out));
  return out;
}

io::Result<std::span<const uint8_t>> RegionBytes(io::Stream& stream, Region region, std::vector<uint8_t>& storage) {
  if (std::optional<std::span<const uint8_t>> in_place = stream.View(region.offset, region.size)) {
    TF_TRY(stream.SeekTo(region.end()));
    return *in_place;
  }
  TF_ASSIGN_OR_RETURN(storage, ReadRegion(stream, region));
  // The span points into `storage`, which must therefore outlive it and stay unmodified while it
  // is used.
  return std::span<const uint8_t>(storage);
}

}  // namespace tagforge::formats
