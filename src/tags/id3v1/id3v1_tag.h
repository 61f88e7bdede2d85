// SPDX-License-Identifier: MIT
// ID3v1 tags: the 128 bytes at the end of a file. Text is ISO-8859-1 both
// ways; reading drops only the NUL padding at the end of a field, so saving a
// tag that was read gives back its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tags/generic_tag.h"

namespace tagforge::tags::id3v1 {

inline constexpr size_t kTagSize = 128;

/// True when the 128 bytes begin "TAG" and do not end in an APE footer.
bool IsTag(std::span<const uint8_t> bytes);

/// The generic tag of a 128-byte ID3v1 tag (empty when `bytes` is none).
/// The track byte counts only after a zero byte 125 (ID3v1.1); the genre byte
/// only below 192. Empty fields give no item.
GenericTag ToGeneric(std::span<const uint8_t> bytes);

/// The 128 bytes of the ID3v1.1 layout from the first text item of each of
/// the seven keys, or nullopt when there is none. Characters above U+00FF are
/// written as "?"; texts are cut at the field width. The track must be a
/// decimal number up to 255 (else 0); the genre an exact genre-list name or a
/// decimal number up to 255 (else 255).
std::optional<std::array<uint8_t, kTagSize>> RenderTag(const GenericTag& tag);

}  // namespace tagforge::tags::id3v1
