// SPDX-License-Identifier: MIT
// The faults of ID3v2 tags that reach callers, each with its fixed text
// behind "ID3v2: ".
#pragma once

#include <cstdint>
#include <string_view>

#include "io/error.h"

namespace tagforge::tags::id3v2 {

enum class Fault : uint8_t {
  kBadVersion,              ///< a = major, b = minor
  kCompressedV22,
  kBadExtendedHeaderSize,
  kEncryptedWithoutLength,
  kDecompression,           ///< detail = the decompressor's message
};

io::Error Error(Fault fault, std::string_view detail = {}, uint32_t a = 0, uint32_t b = 0);

}  // namespace tagforge::tags::id3v2
