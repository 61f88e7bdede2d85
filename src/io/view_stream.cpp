// SPDX-License-Identifier: MIT
#include "io/view_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tagforge::io {

Result<size_t> ViewStream::Read(std::span<uint8_t> out) {
  if (pos_ >= bytes_.size()) return size_t{0};
  size_t n = std::min<uint64_t>(out.size(), bytes_.size() - pos_);
  // An empty span may carry a null pointer, which memcpy must not get.
  if (n != 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

// Nothing can be written into bytes that are only looked at; the text is the
// one a writer gets when no byte went out.
Status ViewStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Ok();
  return Error::Io(kFailedToWriteWholeBuffer);
}

Status ViewStream::Truncate(uint64_t) { return Error::Io(kFailedToWriteWholeBuffer); }

std::optional<std::span<const uint8_t>> ViewStream::View(uint64_t offset, uint64_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return std::nullopt;
  return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

// The same rules as MemoryStream::Seek: any position from 0 up is allowed,
// one before 0 or past 2^64 is not.
Result<uint64_t> ViewStream::Seek(SeekFrom from, int64_t offset) {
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
    uint64_t back = offset == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63
                                                                   : static_cast<uint64_t>(-offset);
    if (back > base) return Error::Io(kInvalidSeek);
    pos_ = base - back;
  }
  return pos_;
}

}  // namespace tagforge::io
