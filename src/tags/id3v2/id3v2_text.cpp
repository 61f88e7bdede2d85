// SPDX-License-Identifier: MIT
#include "tags/id3v2/id3v2_text.h"

#include "io/text.h"

namespace tagforge::tags::id3v2 {
namespace {

// Appends one UTF-16 string (no NUL inside) to `out`. A leading byte-order
// mark sets `big_endian` for this string and the ones after it.
bool AppendUtf16(std::span<const uint8_t> b, bool& big_endian, std::string& out) {
  size_t i = 0;
  if (b.size() >= 2) {
    // The mark is skipped as well as obeyed; decoded as text it would come out as a stray U+FEFF
    // at the start of the string.
    if (b[0] == 0xFF && b[1] == 0xFE) { big_endian = false; i = 2; }
    else if (b[0] == 0xFE && b[1] == 0xFF) { big_endian = true; i = 2; }
  }
  auto unit = [&](size_t k) -> char32_t {
    return big_endian ? char32_t{b[k]} << 8 | b[k + 1] : char32_t{b[k + 1]} << 8 | b[k];
  };
  for (; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate at i needs its partner in bytes i+2 and i+3, so text cut off inside a
      // pair fails as a whole.
      if (i + 3 >= b.size()) return false;
      char32_t v = unit(i + 2);
      if (v < 0xDC00 || v > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      io::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
      i += 2;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    io::AppendUtf8(out, u);
  }
  return true;
}

std::optional<std::string> DecodeUtf16(std::span<const uint8_t> b, bool big_endian) {
  // A single stray byte 0 after the last unit is a common Latin-1 style
  // terminator; anything else odd is damage.
  if (b.size() % 2 != 0) {
    if (b.back() != 0) return std::nullopt;
    b = b.first(b.size() - 1);
  }
  std::string out;
  out.reserve(b.size() / 2);
  size_t start = 0;
  // Steps by whole units, so zero bytes of two neighbouring units are no NUL: 41 00 00 01
  // (little-endian U+0041, U+0100) has a zero pair at offset 1, which is never tested.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    if (b[i] == 0 && b[i + 1] == 0) {
      // The byte order goes in by reference, so a mark in this string also governs later strings
      // that have none.
      if (!AppendUtf16(b.subspan(start, i - start), big_endian, out)) return std::nullopt;
      out += '\0';
      start = i + 2;
    }
  }
  // The last string has no NUL after it, and is empty when the text ends in one; the NULs stay in
  // the result for SplitValues.
  if (!AppendUtf16(b.subspan(start), big_endian, out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> DecodeText(uint8_t enc, std::span<const uint8_t> bytes) {
  switch (enc) {
    case encoding::kLatin1:
      return io::Latin1ToUtf8(bytes);
    case encoding::kUtf16:
      return DecodeUtf16(bytes, false);
    case encoding::kUtf16Be:
      return DecodeUtf16(bytes, true);
    case encoding::kUtf8: {
      if (!io::ValidateUtf8(bytes)) return std::nullopt;
      return std::string(bytes.begin(), bytes.end());
    }
    default:
      return std::nullopt;
  }
}

TerminatedSplit SplitTerminated(uint8_t enc, std::span<const uint8_t> bytes) {
  if (enc == encoding::kUtf16 || enc == encoding::kUtf16Be) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      if (bytes[i] == 0 && bytes[i + 1] == 0) return {bytes.first(i), bytes.subspan(i + 2), true};
  } else {
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == 0) return {bytes.first(i), bytes.subspan(i + 1), true};
  }
  return {bytes, {}, false};
}

std::string_view StripTerminator(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// The result is never empty: "" gives one empty value, "a\0b\0" gives "a" and "b", and "a\0\0"
// gives "a" and an empty value.
std::vector<std::string> SplitValues(std::string_view text) {
  text = StripTerminator(text);
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nul = text.find('\0', start);
    if (nul == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, nul - start));
    start = nul + 1;
  }
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // NextCodePoint moves i past the character it reads, which is why the loop header has no
    // increment.
    char32_t cp = io::NextCodePoint(text, i);
    if (cp > 0xFF) return std::nullopt;
    out += static_cast<char>(cp);
  }
  return out;
}

}  // namespace tagforge::tags::id3v2
