// SPDX-License-Identifier: MIT
// Builds ID3v2 tags and frames in code for the tests, and prints generic
// tags as short lines that tables can compare.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/endian.h"
#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/key_table.h"

namespace tagforge::tags::id3v2::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes U8(uint8_t v) { return {v}; }
inline Bytes U24Be(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U32Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes Synchsafe(uint32_t v) {
  Bytes b(4);
  io::StoreSynchsafe32(b.data(), v);
  return b;
}

/// Encoding byte followed by the text bytes as given.
inline Bytes Text(uint8_t enc, std::string_view raw) { return Cat({U8(enc), B(raw)}); }

inline Bytes Frame24(std::string_view id, const Bytes& body, uint8_t format_flags = 0) {
  return Cat({B(id), Synchsafe(static_cast<uint32_t>(body.size())), U8(0), U8(format_flags), body});
}
inline Bytes Frame23(std::string_view id, const Bytes& body, uint8_t format_flags = 0) {
  return Cat({B(id), U32Be(static_cast<uint32_t>(body.size())), U8(0), U8(format_flags), body});
}
inline Bytes Frame22(std::string_view id, const Bytes& body) {
  return Cat({B(id), U24Be(static_cast<uint32_t>(body.size())), body});
}

/// A whole tag: header with the body's size, then the body (frames, padding).
inline Bytes Tag(uint8_t major, uint8_t flags, const Bytes& body) {
  return Cat({B("ID3"), U8(major), U8(0), U8(flags), Synchsafe(static_cast<uint32_t>(body.size())), body});
}

inline io::Result<GenericTag> Parse(const Bytes& tag) { return ParseTags({std::span<const uint8_t>(tag)}); }

/// "Key=value" per item ("Key[lng|desc]=value" when language or description
/// differ from the defaults; "~" marks a locator, "#n" bytes), then
/// "aside:ID" per set-aside frame and "pic:type/mime/desc/size" per picture.
inline std::vector<std::string> Lines(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const Item& i : tag.items()) {
    std::string s = i.key.is_other() ? "other:" + i.key.other_text() : std::string(ItemKeyName(i.key.known()));
    if (i.language != kUnknownLanguage || !i.description.empty())
      s += "[" + std::string(i.language.data(), 3) + "|" + i.description + "]";
    s += "=";
    if (i.value.kind == ValueKind::kLocator) s += "~";
    if (i.value.kind == ValueKind::kBinary) s += "#" + std::to_string(i.value.bytes.size());
    else s += i.value.text;
    out.push_back(s);
  }
  for (const RawUnit& r : tag.set_aside()) out.push_back("aside:" + r.id);
  for (const Picture& p : tag.pictures()) {
    out.push_back("pic:" + std::to_string(p.type_code) + "/" + p.mime.Text().value_or("-") + "/" +
                  p.description.value_or("-") + "/" + std::to_string(p.data.size()));
  }
  return out;
}

}  // namespace tagforge::tags::id3v2::testing
