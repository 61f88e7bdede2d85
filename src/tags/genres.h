// SPDX-License-Identifier: MIT
// The numbered genre list shared by ID3v2 "TCON", ID3v1 and MP4 "gnre".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tagforge::tags {

inline constexpr int kGenreCount = 192;

/// The genre names, indexed by genre number.
extern const std::array<std::string_view, kGenreCount> kGenreNames;

/// The name of genre `number`, or nullopt for 192 and above.
std::optional<std::string_view> GenreName(uint32_t number);

/// The number of the genre called exactly `name` (case-sensitive), or
/// nullopt when the list does not hold it.
std::optional<uint8_t> GenreNumber(std::string_view name);

}  // namespace tagforge::tags
