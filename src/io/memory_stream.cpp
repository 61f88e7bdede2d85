// SPDX-License-Identifier: MIT
#include "io/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace tagforge::io {

Result<size_t> MemoryStream::Read(std::span<uint8_t> out) {
  if (pos_ >= bytes_.size()) return size_t{0};
  size_t n = std::min<uint64_t>(out.size(), bytes_.size() - pos_);
  // An empty span may carry a null pointer, which memcpy must not get.
  if (n != 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status MemoryStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Ok();
  uint64_t end = pos_ + bytes.size();
  if (end < pos_ || end > bytes_.max_size()) return Error::Memory();
  try {
    if (end > bytes_.size()) bytes_.resize(end);  // a gap after the end reads as zeros
  } catch (const std::bad_alloc&) {
    return Error::Memory();
  }
  std::memcpy(bytes_.data() + pos_, bytes.data(), bytes.size());
  pos_ = end;
  return Ok();
}

Result<uint64_t> MemoryStream::Seek(SeekFrom from, int64_t offset) {
  uint64_t base = from == SeekFrom::kStart ? 0 : from == SeekFrom::kCurrent ? pos_ : bytes_.size();
  if (from == SeekFrom::kStart) {
    if (offset < 0) return Error::Io(kInvalidSeek);
    pos_ = static_cast<uint64_t>(offset);
    return pos_;
  }
  if (offset >= 0) {
    uint64_t next = base + static_cast<uint64_t>(offset);
    if (next < base) return Error::Io(kInvalidSeek);
    pos_ = next;
  } else {
    uint64_t back = offset == std::numeric_limits<int64_t>::min()
                        ? uint64_t{1} << 63
                        : static_cast<uint64_t>(-offset);
    if (back > base) return Error::Io(kInvalidSeek);
    pos_ = base - back;
  }
  return pos_;
}

std::optional<std::span<const uint8_t>> MemoryStream::View(uint64_t offset, uint64_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return std::nullopt;
  return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

Status MemoryStream::Truncate(uint64_t length) {
  if (length > bytes_.max_size()) return Error::Memory();
  try {
    bytes_.resize(length);
  } catch (const std::bad_alloc&) {
    return Error::Memory();
  }
  return Ok();
}

}  // namespace tagforge::io
