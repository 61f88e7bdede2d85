// SPDX-License-Identifier: MIT
// The atom header that every MP4 atom begins with, read the same way by the
// container's atom walk and by the item list's own children, and the error
// of an atom structure that does not hold together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "io/error.h"

namespace tagforge::tags::mp4 {

using AtomType = std::array<uint8_t, 4>;

constexpr AtomType TypeOf(const char (&name)[5]) {
  return {static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]), static_cast<uint8_t>(name[2]),
          static_cast<uint8_t>(name[3])};
}

/// An atom header: the 32-bit size (1: a 64-bit size follows the type; 0:
/// the atom runs to the end of its parent) and the type.
struct AtomHeader {
  uint64_t size = 0;         ///< the whole atom, header included; 0 for "to the end"
  uint8_t header_size = 8;   ///< 8, or 16 in the 64-bit size form
  bool to_end = false;       ///< the size field was 0
  AtomType type{};
  bool Is(const AtomType& t) const { return type == t; }
};

/// Parses the header at the start of `bytes` (8 or 16 bytes). nullopt when
/// the bytes are too few for it, or the size is below its own header (a
/// 32-bit size of 1 to 7, a 64-bit size under 16): no atom can be read there.
std::optional<AtomHeader> ParseAtomHeader(std::span<const uint8_t> bytes);

/// An error of the atom structure: "MP4 Atom: " and `message`.
io::Error AtomError(std::string_view message);

/// The "MP4 Atom" error for atoms whose sizes do not fit where they stand.
io::Error ContainerError();

}  // namespace tagforge::tags::mp4
