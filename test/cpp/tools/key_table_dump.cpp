// SPDX-License-Identifier: MIT
// Prints the key table as JSON, one object per generic key in table order:
// its camelCase name, its table name, and the stored key that saving writes
// in each primary and secondary tag format (null where the format has none).
// scripts/item_keys.js makes index.d.ts's union of item keys from it, and
// the JavaScript tests go over every key and format with it.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tags/field_names.h"
#include "tags/key_table.h"

namespace {

using tagforge::tags::TagFormat;

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Stored(tagforge::tags::ItemKey key, TagFormat format) {
  const std::optional<std::string_view> stored = tagforge::tags::StoredKeyFor(key, format);
  return stored ? Json(*stored) : "null";
}

}  // namespace

int main() {
  struct Column {
    const char* name;
    TagFormat format;
  };
  constexpr Column kColumns[] = {{"id3v2", TagFormat::kId3v2},          {"ape", TagFormat::kApe},
                                 {"vorbis", TagFormat::kVorbisComments}, {"mp4", TagFormat::kMp4Ilst},
                                 {"riff", TagFormat::kRiffInfo}};
  std::printf("[\n");
  for (int k = 0; k < tagforge::tags::kItemKeyCount; ++k) {
    const auto key = static_cast<tagforge::tags::ItemKey>(k);
    std::string line = "  {\"field\": " + Json(tagforge::tags::ItemKeyFieldName(key)) +
                       ", \"name\": " + Json(tagforge::tags::ItemKeyName(key));
    for (const Column& column : kColumns) line += ", \"" + std::string(column.name) + "\": " + Stored(key, column.format);
    line += k + 1 < tagforge::tags::kItemKeyCount ? "},\n" : "}\n";
    std::fputs(line.c_str(), stdout);
  }
  std::printf("]\n");
  return 0;
}
