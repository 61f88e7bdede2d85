// SPDX-License-Identifier: MIT
// Text helpers shared by the tag formats: UTF-8 validation with the host's
// error texts, Latin-1 and UTF-16 decoding, ASCII case-insensitive compare.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/error.h"
#include "io/result.h"

namespace tagforge::io {

/// Checks that `bytes` are valid UTF-8. The error text is the host's:
/// "invalid utf-8 sequence of N bytes from index P" or
/// "incomplete utf-8 byte sequence from index P".
Status ValidateUtf8(std::span<const uint8_t> bytes, bool making_new_string = true);
inline Status ValidateUtf8(std::string_view s, bool making_new_string = true) {
  return ValidateUtf8(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()), making_new_string);
}
/// Copies valid UTF-8 bytes into a string, or fails as ValidateUtf8 does.
Result<std::string> Utf8ToString(std::span<const uint8_t> bytes);

/// Byte N becomes U+00NN.
std::string Latin1ToUtf8(std::span<const uint8_t> bytes);
/// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool big_endian);
/// Encodes UTF-8 text as UTF-16 code units (no byte-order mark).
std::string Utf8ToUtf16(std::string_view text, bool big_endian);

/// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
/// Decodes one code point from valid UTF-8 at `i`, advancing `i`.
char32_t NextCodePoint(std::string_view s, size_t& i);

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string AsciiUpper(std::string_view s);

/// Unicode White_Space property.
bool IsUnicodeWhiteSpace(char32_t cp);
/// Removes leading and trailing Unicode white space.
std::string_view TrimUnicodeWhiteSpace(std::string_view s);

}  // namespace tagforge::io
