// SPDX-License-Identifier: MIT
// ID3v1 tags: the 128 bytes at the end of a file. Text is ISO-8859-1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tags/generic_tag.h"

namespace tagforge::tags::id3v1 {

inline constexpr size_t kTagSize = 128;

/// True when the 128 bytes begin "TAG".
bool IsTag(std::span<const uint8_t> bytes);

/// The generic tag of a 128-byte ID3v1 tag.
GenericTag ToGeneric(std::span<const uint8_t> bytes);

/// The 128 bytes of the ID3v1.1 layout, or nullopt when the tag holds none of
/// the seven fields.
std::optional<std::array<uint8_t, kTagSize>> RenderTag(const GenericTag& tag);

}  // namespace tagforge::tags::id3v1
