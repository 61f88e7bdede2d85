// SPDX-License-Identifier: MIT
// Text inside ID3v2 frames: the four encodings named by a frame's encoding
// byte, terminated strings, NUL-separated values, Latin-1 for URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagforge::tags::id3v2 {

namespace encoding {
inline constexpr uint8_t kLatin1 = 0;
inline constexpr uint8_t kUtf16 = 1;    ///< with byte-order mark
inline constexpr uint8_t kUtf16Be = 2;  ///< big-endian, no byte-order mark
inline constexpr uint8_t kUtf8 = 3;
}  // namespace encoding

inline bool IsKnownEncoding(uint8_t e) { return e <= encoding::kUtf8; }

/// Decodes text in `enc` to UTF-8. Every string of UTF-16 text may carry its
/// own byte-order mark; without one the previous string's order holds
/// (little-endian at first). nullopt for an unknown encoding, invalid UTF-8,
/// an unpaired surrogate or a stray odd byte.
std::optional<std::string> DecodeText(uint8_t enc, std::span<const uint8_t> bytes);

struct TerminatedSplit {
  std::span<const uint8_t> text;  ///< the string, terminator excluded
  std::span<const uint8_t> rest;  ///< what follows the terminator
  bool terminated = false;        ///< false: no terminator, `text` is everything
};
/// Splits a terminated string off the front of `bytes`: one byte 0 for
/// Latin-1 and UTF-8, two at an even offset for UTF-16.
TerminatedSplit SplitTerminated(uint8_t enc, std::span<const uint8_t> bytes);

/// Drops one trailing NUL: writers commonly terminate the last string.
std::string_view StripTerminator(std::string_view text);
/// Values of a text: one trailing NUL dropped, then split at every NUL
/// (empty parts included).
std::vector<std::string> SplitValues(std::string_view text);

/// UTF-8 to Latin-1 bytes; nullopt when a character is above U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

}  // namespace tagforge::tags::id3v2
