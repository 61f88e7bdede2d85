// SPDX-License-Identifier: MIT
#include "tags/id3v2/id3v2_error.h"

#include <string>

namespace tagforge::tags::id3v2 {
namespace {

// Only kBadVersion reads `a` and `b`, and only kDecompression reads `d`; the other faults ignore
// them.
std::string TextOf(Fault fault, std::string_view d, uint32_t a, uint32_t b) {
  switch (fault) {
    case Fault::kBadVersion:
      // ParseHeader passes the header's version bytes, so 5 and 0 give "(v5.0)".
      return "Found an invalid version (v" + std::to_string(a) + "." + std::to_string(b) +
             "), expected any major revision in: (2, 3, 4)";
    case Fault::kCompressedV22: return "Encountered a compressed ID3v2.2 tag";
    case Fault::kBadExtendedHeaderSize: return "Found an extended header with an invalid size";
    case Fault::kEncryptedWithoutLength: return "Encountered an encrypted frame without a data length indicator";
    // Copied because Inflate passes a view of a local string that dies on return.
    case Fault::kDecompression: return "Failed to decompress frame: " + std::string(d);
  }
  // Reached only by a value without a case, which leaves the bare "ID3v2: " prefix.
  return {};
}

}  // namespace

io::Error Error(Fault fault, std::string_view detail, uint32_t a, uint32_t b) {
  return io::Error::Format("ID3v2: " + TextOf(fault, detail, a, b));
}

}  // namespace tagforge::tags::id3v2
