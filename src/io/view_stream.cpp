// SPDX-License-Identifier: MIT
#include "io/view_stream.h"

#include "io/byte_cursor.h"

namespace tagforge::io {

Result<size_t> ViewStream::Read(std::span<uint8_t> out) { return ReadFromBytes(bytes_, pos_, out); }

// Nothing can be written into bytes that are only looked at; the text is the
// one a writer gets when no byte went out.
Status ViewStream::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Ok();
  return Error::Io(kFailedToWriteWholeBuffer);
}

Status ViewStream::Truncate(uint64_t) { return Error::Io(kFailedToWriteWholeBuffer); }

std::optional<std::span<const uint8_t>> ViewStream::View(uint64_t offset, uint64_t size) {
  return ViewOf(bytes_, offset, size);
}

Result<uint64_t> ViewStream::Seek(SeekFrom from, int64_t offset) {
  return SeekWithin(bytes_.size(), pos_, from, offset);
}

}  // namespace tagforge::io
