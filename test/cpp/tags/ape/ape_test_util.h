// SPDX-License-Identifier: MIT
// Byte builders for APE tests: items, footers and whole tags made in code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_writer.h"

namespace tagforge::tags::ape::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// One item: value length, flags, key, 0, value. `declared` overrides the
/// length field.
inline Bytes ItemBytes(std::string_view key, const Bytes& value, uint32_t flags = 0,
                       std::optional<uint32_t> declared = std::nullopt) {
  io::ByteWriter w;
  w.WriteU32Le(declared.value_or(static_cast<uint32_t>(value.size())));
  w.WriteU32Le(flags);
  w.WriteText(key);
  w.WriteU8(0);
  w.WriteBytes(value);
  return std::move(w).Take();
}

/// A 32-byte footer (or header, by its flags).
inline Bytes FooterBytes(uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
  io::ByteWriter w;
  w.WriteText("APETAGEX");
  w.WriteU32Le(version);
  w.WriteU32Le(size);
  w.WriteU32Le(count);
  w.WriteU32Le(flags);
  w.WriteZeros(8);
  return std::move(w).Take();
}

/// Header, items and footer with the flags this system writes.
inline Bytes TagBytes(const std::vector<Bytes>& items) {
  Bytes body;
  for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
  const auto size = static_cast<uint32_t>(body.size() + 32);
  const auto count = static_cast<uint32_t>(items.size());
  return Cat({FooterBytes(2000, size, count, 0xE0000000u), body, FooterBytes(2000, size, count, 0xC0000000u)});
}

/// A few bytes that the cover-art rules take for a JPEG; zeros inside, as in
/// a real one.
inline Bytes Jpeg() { return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0xFF, 0xD9}; }
inline Bytes Png() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'}; }
inline Bytes Gif() { return {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x00, 0x10, 0x00, 0x80, 0x00}; }

}  // namespace tagforge::tags::ape::testing
