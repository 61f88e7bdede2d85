// SPDX-License-Identifier: MIT
#include "io/stream.h"

#include <algorithm>

namespace tagforge::io {

Status Stream::ReadExact(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    TF_ASSIGN_OR_RETURN(size_t n, Read(out.subspan(done)));
    if (n == 0) return Error::Io(kFailedToFillWholeBuffer);
    done += n;
  }
  return Ok();
}

Result<std::vector<uint8_t>> Stream::ReadUpTo(uint64_t max) {
  // Size the buffer by what is left in the stream, not by what was asked for,
  // so that a size field in a file cannot drive a large allocation.
  TF_ASSIGN_OR_RETURN(uint64_t pos, Position());
  TF_ASSIGN_OR_RETURN(uint64_t len, Length());
  uint64_t left = len > pos ? len - pos : 0;
  std::vector<uint8_t> out(static_cast<size_t>(std::min(left, max)));
  size_t done = 0;
  while (done < out.size()) {
    TF_ASSIGN_OR_RETURN(size_t n, Read(std::span(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

Result<std::vector<uint8_t>> Stream::ReadToEnd() { return ReadUpTo(UINT64_MAX); }

}  // namespace tagforge::io
