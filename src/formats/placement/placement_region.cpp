// SPDX-License-Identifier: MIT
// Splicing new tag bytes into a stream in place of old ones.
#include <algorithm>

#include "formats/placement/placement.h"

namespace tagforge::formats::placement {

io::Status ReplaceRegion(io::Stream& stream, Region old, std::span<const uint8_t> replacement) {
  if (old.size == replacement.size()) {
    // Same size: the bytes after it stay where they are, so only the tag is
    // rewritten, and an unchanged tag is not written at all (a repeated save
    // of a large file then costs one read of the tag).
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> current, ReadRegion(stream, old));
    if (std::equal(current.begin(), current.end(), replacement.begin(), replacement.end())) return io::Ok();
    TF_TRY(stream.SeekTo(old.offset));
    return stream.Write(replacement);
  }
  TF_TRY(stream.SeekTo(old.end()));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> tail, stream.ReadToEnd());
  TF_TRY(stream.Truncate(old.offset));
  TF_TRY(stream.SeekTo(old.offset));
  TF_TRY(stream.Write(replacement));
  return stream.Write(tail);
}

}  // namespace tagforge::formats::placement
