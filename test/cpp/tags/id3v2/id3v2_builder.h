// SPDX-License-Identifier: MIT
// The byte builders of test/cpp/support under the short names the ID3v2
// tests use, whole ID3v2 tags, and generic tags printed as short lines that
// tables can compare.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/endian.h"
#include "support/byte_builders.h"
#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/key_table.h"

namespace tagforge::tags::id3v2::testing {

using tagforge::testing::Bytes;
using tagforge::testing::Cat;
using tagforge::testing::Frame22;
using tagforge::testing::Frame23;
using tagforge::testing::Frame24;
using tagforge::testing::Synchsafe;
using tagforge::testing::Text;
using tagforge::testing::U24Be;
using tagforge::testing::U32Be;
using tagforge::testing::U8;

inline Bytes B(std::string_view s) { return Text(s); }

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
