// SPDX-License-Identifier: MIT
#include "io/memory_stream.h"

#include "io/byte_cursor.h"

#include <cstring>
#include <new>

namespace tagforge::io {

// Serves the stream operations from a byte vector and a position, growing the vector when a write
// passes its end.
Result<size_t> MemoryStream::Read(std::span<uint8_t> out) { return ReadFromBytes(bytes_, pos_, out); }

Status MemoryStream::Write(std::span<const uint8_t> bytes) {
  // An empty write past the end must not extend the content.
  if (bytes.empty()) return Ok();
  uint64_t end = pos_ + bytes.size();
  // The first test catches a wrapped sum; the second avoids resize throwing length_error, which
  // the handler below does not catch.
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
  return SeekWithin(bytes_.size(), pos_, from, offset);
}

std::optional<std::span<const uint8_t>> MemoryStream::View(uint64_t offset, uint64_t size) {
  return ViewOf(bytes_, offset, size);
}

// Leaves the position alone, even when it now lies past the end.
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
