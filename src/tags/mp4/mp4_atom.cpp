// SPDX-License-Identifier: MIT
#include "tags/mp4/mp4_atom.h"

#include <algorithm>
#include <string>

#include "io/byte_reader.h"

namespace tagforge::tags::mp4 {

// Checks a size only against its own header, not against the bytes at hand; callers must bound it
// before slicing.
std::optional<AtomHeader> ParseAtomHeader(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  AtomHeader h;
  uint32_t size = r.ReadU32Be();
  auto type = r.ReadBytes(4);
  if (!r.ok()) return std::nullopt;
  std::copy(type.begin(), type.end(), h.type.begin());
  if (size == 1) {
    h.header_size = 16;
    h.size = r.ReadU64Be();
    // A size of 12 here would have a caller cut a 16-byte header off a 12-byte atom.
    if (!r.ok() || h.size < 16) return std::nullopt;
  } else if (size == 0) {
    // `size` stays 0, so callers must test `to_end` before using it.
    h.to_end = true;
  } else {
    if (size < 8) return std::nullopt;
    h.size = size;
  }
  return h;
}

io::Error AtomError(std::string_view message) { return io::Error::Format("MP4 Atom: " + std::string(message)); }

io::Error ContainerError() { return AtomError("Unable to read entire container"); }

}  // namespace tagforge::tags::mp4
