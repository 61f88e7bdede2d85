// SPDX-License-Identifier: MIT
#include "io/text.h"

namespace tagforge::io {
namespace {

// Checks raw bytes as UTF-8 and converts text between UTF-8, UTF-16 and Latin-1, with ASCII case
// and white-space helpers on top. The Latin-1 and UTF-16 decoders turn their input into code
// points and build the result through AppendUtf8. NextCodePoint goes the other way and drives both
// Utf8ToUtf16 and the trimming. It does not check continuation bytes, so untrusted bytes belong in
// ValidateUtf8 first. The functions share no state.
bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

std::string InvalidText(size_t len, size_t at) {
  return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(at);
}
std::string IncompleteText(size_t at) {
  return "incomplete utf-8 byte sequence from index " + std::to_string(at);
}

}  // namespace

// `i` moves only past complete sequences, so both error texts name the index where the bad
// sequence starts. E2 82 41 fails as 2 bytes from index 0, because E2 82 was still a possible
// start; E2 82 at the end of the input is incomplete instead.
Status ValidateUtf8(std::span<const uint8_t> b, bool making_new_string) {
  size_t i = 0, n = b.size();
  auto fail = [&](size_t len) { return Error::InvalidUtf8(making_new_string, InvalidText(len, i)); };
  auto incomplete = [&] { return Error::InvalidUtf8(making_new_string, IncompleteText(i)); };
  while (i < n) {
    uint8_t c = b[i];
    if (c < 0x80) { ++i; continue; }
    // Width 0 covers stray continuation bytes, C0 and C1 (which could only start overlong forms)
    // and F5 upwards (beyond U+10FFFF).
    size_t width = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (width == 0) return fail(1);
    if (i + 1 >= n) return incomplete();
    uint8_t c1 = b[i + 1];
    // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise admit
    // overlong forms, ED the surrogates, and F4 values above U+10FFFF.
    bool second_ok;
    if (width == 2) second_ok = IsCont(c1);
    else if (width == 3)
      second_ok = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF) : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F) : IsCont(c1);
    else
      second_ok = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF) : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F) : IsCont(c1);
    if (!second_ok) return fail(1);
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if (!IsCont(b[i + k])) return fail(k);
    }
    i += width;
  }
  return Ok();
}

Result<std::string> Utf8ToString(std::span<const uint8_t> bytes) {
  TF_TRY(ValidateUtf8(bytes, true));
  return std::string(bytes.begin(), bytes.end());
}

// Neither surrogates nor values above U+10FFFF are refused here; the caller must keep them out, as
// Utf16ToUtf8 does.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Latin1ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t c : bytes) AppendUtf8(out, c);
  return out;
}

std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool big_endian) {
  std::string out;
  // An odd last byte is dropped by the division.
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char16_t {
    return big_endian ? static_cast<char16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1])
                      : static_cast<char16_t>(bytes[2 * k + 1] << 8 | bytes[2 * k]);
  };
  for (size_t k = 0; k < units; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      char16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    // Only the unpaired unit is replaced; the one after it is decoded on its own in the next
    // round.
    if (u >= 0xD800 && u <= 0xDFFF) AppendUtf8(out, 0xFFFD);
    else AppendUtf8(out, u);
  }
  return out;
}

char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) { ++i; return c; }
  size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // Advancing even on a bad or cut-off sequence keeps the callers' loops from standing still.
  if (width == 1 || i + width > s.size()) { ++i; return 0xFFFD; }
  char32_t cp = width == 2 ? c & 0x1F : width == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < width; ++k) cp = cp << 6 | (b(i + k) & 0x3F);
  i += width;
  return cp;
}

std::string Utf8ToUtf16(std::string_view text, bool big_endian) {
  std::string out;
  auto put = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (big_endian) { out += hi; out += lo; } else { out += lo; out += hi; }
  };
  for (size_t i = 0; i < text.size();) {
    char32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Bytes of multi-byte characters fall outside a to z, so they must match exactly: É and é
    // differ.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool IsUnicodeWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The result points into the storage of `s` and must not outlive it. Text of nothing but white
// space gives an empty view.
std::string_view TrimUnicodeWhiteSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!IsUnicodeWhiteSpace(NextCodePoint(s, next))) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t cp_start = end - 1;
    while (cp_start > start && (static_cast<uint8_t>(s[cp_start]) & 0xC0) == 0x80) --cp_start;
    // NextCodePoint advances its argument, so a copy keeps `cp_start` for the new end.
    size_t probe = cp_start;
    if (!IsUnicodeWhiteSpace(NextCodePoint(s, probe))) break;
    end = cp_start;
  }
  return s.substr(start, end - start);
}

}  // namespace tagforge::io
