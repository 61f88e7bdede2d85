// SPDX-License-Identifier: MIT
#include "formats/region.h"

#include <algorithm>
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

io::Result<std::span<const uint8_t>> PieceReader::At(uint64_t offset, uint64_t size, bool ahead) {
  if (offset > region_.size || size > region_.size - offset) return io::Error::Io(io::kFailedToFillWholeBuffer);
  if (offset >= window_at_ && offset - window_at_ <= window_.size() && size <= window_.size() - (offset - window_at_))
    return std::span<const uint8_t>(window_).subspan(static_cast<size_t>(offset - window_at_), static_cast<size_t>(size));
  // Asking for a view notes nothing where the stream lacks the bytes (a
  // Buffer's parts): the read below asks for what is needed.
  if (auto held = stream_.TryView(region_.offset + offset, size)) return *held;
  if (!ahead) {
    TF_ASSIGN_OR_RETURN(exact_, ReadRegion(stream_, Region{region_.offset + offset, size}));
    return std::span<const uint8_t>(exact_);
  }
  const uint64_t want = std::min(std::max(size, kWindow), region_.size - offset);
  TF_ASSIGN_OR_RETURN(window_, ReadRegion(stream_, Region{region_.offset + offset, want}));
  window_at_ = offset;
  return std::span<const uint8_t>(window_).first(static_cast<size_t>(size));
}

}  // namespace tagforge::formats
