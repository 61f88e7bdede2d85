// SPDX-License-Identifier: MIT
#include "io/window_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tagforge::io {

WindowReader::WindowReader(Stream& stream, uint64_t length) : stream_(stream), length_(length) {
  // Only a stream that holds every byte lends them all; any other is read
  // where the walk goes, and asking must not count as needing them all.
  if (std::optional<std::span<const uint8_t>> view = stream_.TryView(0, length_)) {
    in_memory_ = true;
    data_ = view->data();
    size_ = view->size();
  }
}

Result<std::span<const uint8_t>> WindowReader::Fill(uint64_t offset, size_t n, uint64_t limit) {
  if (offset >= length_) return std::span<const uint8_t>();
  n = static_cast<size_t>(std::min<uint64_t>(n, length_ - offset));
  // The view holds every byte there is.
  if (in_memory_) return std::span<const uint8_t>(data_ + offset, n);
  const uint64_t ahead = limit > offset ? limit - offset : 0;
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>({std::max(n, next_), length_ - offset, std::max<uint64_t>(n, ahead)}));
  if (want > n) next_ = std::min(next_ * 2, kLargestWindow);
  // Nothing is served from the window while it is being refilled, so that
  // a failed read leaves no stale bytes behind.
  size_ = 0;
  if (window_.size() < want) window_.resize(want);
  TF_TRY(stream_.SeekTo(offset));
  size_t filled = 0;
  while (filled < want) {
    TF_ASSIGN_OR_RETURN(size_t got, stream_.Read(std::span<uint8_t>(window_.data() + filled, want - filled)));
    if (got == 0) break;
    filled += got;
  }
  data_ = window_.data();
  at_ = offset;
  size_ = filled;
  return std::span<const uint8_t>(data_, std::min(n, filled));
}

Status WindowReader::ReadAt(uint64_t offset, std::span<uint8_t> out, uint64_t limit) {
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, At(offset, out.size(), limit));
  if (bytes.size() < out.size()) return Error::Io(kFailedToFillWholeBuffer);
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return Ok();
}

}  // namespace tagforge::io
