// SPDX-License-Identifier: MIT
// Content-type detection of picture bytes by an ordered table of kinds; the
// first kind that recognises the leading bytes gives its MIME text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tagforge::util {

/// The MIME text of the first table row that accepts `bytes`, or nullopt.
std::optional<std::string_view> SniffImageType(std::span<const uint8_t> bytes);

}  // namespace tagforge::util
