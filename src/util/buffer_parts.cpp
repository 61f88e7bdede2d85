// SPDX-License-Identifier: MIT
#include "util/buffer_parts.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/byte_cursor.h"

namespace tagforge::util {

// Keeps copied ranges sorted by offset and serves stream reads from them. Read and View look a
// range up with Find and, when it is not held, pass it to NoteMissed, which keeps the first miss
// until it is cleared. The spans handed out point into the parts' own bytes, so they must not be
// used after Clear.
void BufferParts::Add(uint64_t offset, Bytes bytes) {
  auto at = std::upper_bound(parts_.begin(), parts_.end(), offset,
                             [](uint64_t o, const Part& part) { return o < part.offset; });
  parts_.insert(at, Part{offset, std::move(bytes)});
}

std::vector<BufferParts::Range> BufferParts::ranges() const {
  std::vector<Range> out;
  out.reserve(parts_.size());
  for (const Part& part : parts_) out.push_back({part.offset, part.bytes.size()});
  return out;
}

std::optional<std::span<const uint8_t>> BufferParts::Find(uint64_t offset, uint64_t size) const {
  for (const Part& part : parts_) {
    const uint64_t end = part.offset + part.bytes.size();
    // Comparing size with what is left avoids overflow in offset + size. For a part at 100 with 50
    // bytes, offset 120 takes sizes up to 30. A range that runs across two adjacent parts is not
    // found.
    if (offset >= part.offset && offset <= end && size <= end - offset)
      return part.bytes.span().subspan(static_cast<size_t>(offset - part.offset), static_cast<size_t>(size));
  }
  return std::nullopt;
}

io::Result<size_t> PartsStream::Read(std::span<uint8_t> out) {
  if (pos_ >= parts_.length() || out.empty()) return size_t{0};
  // Only the end of the whole Buffer shortens a read; a gap fails it with pos_ unmoved, so the
  // same read can be repeated.
  const uint64_t n = std::min<uint64_t>(out.size(), parts_.length() - pos_);
  auto held = parts_.Find(pos_, n);
  if (!held) {
    parts_.NoteMissed({pos_, n});
    return io::Error::Io(io::kFailedToFillWholeBuffer);
  }
  std::memcpy(out.data(), held->data(), static_cast<size_t>(n));
  pos_ += n;
  return static_cast<size_t>(n);
}

io::Status PartsStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return io::Ok();
  return io::Error::Io(io::kFailedToWriteWholeBuffer);
}

io::Status PartsStream::Truncate(uint64_t) { return io::Error::Io(io::kFailedToWriteWholeBuffer); }

io::Result<uint64_t> PartsStream::Seek(io::SeekFrom from, int64_t offset) {
  return io::SeekWithin(parts_.length(), pos_, from, offset);
}

std::optional<std::span<const uint8_t>> PartsStream::View(uint64_t offset, uint64_t size) {
  // Past the end there is nothing to view in the whole Buffer either.
  if (offset > parts_.length() || size > parts_.length() - offset) return std::nullopt;
  // An empty range needs no part, so it must not count as a miss.
  if (size == 0) return std::span<const uint8_t>();
  auto held = parts_.Find(offset, size);
  if (!held) parts_.NoteMissed({offset, size});
  return held;
}

std::optional<std::span<const uint8_t>> PartsStream::TryView(uint64_t offset, uint64_t size) {
  if (offset > parts_.length() || size > parts_.length() - offset) return std::nullopt;
  if (size == 0) return std::span<const uint8_t>();
  return parts_.Find(offset, size);
}

}  // namespace tagforge::util
