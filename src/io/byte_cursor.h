// SPDX-License-Identifier: MIT
// Reading, seeking and viewing over bytes held in memory, shared by the
// streams whose content is a span (the memory stream and the read-only view).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "io/error.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::io {

/// Copies from `bytes` at `pos` into `out`, advancing `pos`; 0 at the end.
inline size_t ReadFromBytes(std::span<const uint8_t> bytes, uint64_t& pos, std::span<uint8_t> out) {
  if (pos >= bytes.size()) return 0;
  size_t n = std::min<uint64_t>(out.size(), bytes.size() - pos);
  // An empty span may carry a null pointer, which memcpy must not get.
  if (n != 0) std::memcpy(out.data(), bytes.data() + pos, n);
  pos += n;
  return n;
}

/// Any position from 0 up is allowed (reading there gives nothing); one
/// before 0 or past 2^64 is "invalid seek to a negative or overflowing
/// position" and leaves `pos` as it was.
inline Result<uint64_t> SeekWithin(uint64_t size, uint64_t& pos, SeekFrom from, int64_t offset) {
  if (from == SeekFrom::kStart) {
    if (offset < 0) return Error::Io(kInvalidSeek);
    pos = static_cast<uint64_t>(offset);
    return pos;
  }
  const uint64_t base = from == SeekFrom::kCurrent ? pos : size;
  if (offset >= 0) {
    uint64_t next = base + static_cast<uint64_t>(offset);
    if (next < base) return Error::Io(kInvalidSeek);
    pos = next;
  } else {
    uint64_t back = offset == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63
                                                                   : static_cast<uint64_t>(-offset);
    if (back > base) return Error::Io(kInvalidSeek);
    pos = base - back;
  }
  return pos;
}

/// The bytes [offset, offset + size) when they are all there.
inline std::optional<std::span<const uint8_t>> ViewOf(std::span<const uint8_t> bytes, uint64_t offset,
                                                      uint64_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
  return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

}  // namespace tagforge::io
