// SPDX-License-Identifier: MIT
#include "tags/field_names.h"

#include <string>
#include <unordered_map>

#include "tags/key_table.h"

namespace tagforge::tags {
namespace {

// Turns the spaced names of the key table into camelCase, maps camelCase names back to keys, and
// names the tag formats for messages. FieldNameOf applies the rule word by word; the reverse
// lookup runs the keys through that same rule instead of keeping a second list. Letter tests and
// case changes cover ASCII only, so other bytes pass through unchanged.
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A word of capitals and digits only, with at least one capital: an
// acronym, written as a word ("BPM" -> "Bpm").
bool IsAcronym(std::string_view word) {
  bool capital = false;
  for (char c : word) {
    if (!IsUpper(c) && !IsDigit(c)) return false;
    capital = capital || IsUpper(c);
  }
  return capital;
}

}  // namespace

std::string ItemKeyFieldName(ItemKey key) { return FieldNameOf(ItemKeyName(key)); }

std::string FieldNameOf(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool first = true;
  size_t start = 0;
  // A start equal to the size is still a valid position: a trailing space gives one last empty
  // word, and the next start lies past the end.
  while (start <= name.size()) {
    size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    start = end + 1;
    // Skipped before first is cleared, so a leading space does not cost the first real word its
    // lower case.
    if (word.empty()) continue;
    const bool acronym = IsAcronym(word);
    for (size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (first && (acronym || i == 0)) {
        c = Lower(c);
      } else if (i == 0) {
        c = Upper(c);
      } else if (acronym) {
        c = Lower(c);
      }
      out += c;
    }
    first = false;
  }
  return out;
}

std::optional<ItemKey> ItemKeyOfFieldName(std::string_view name) {
  // Built once: a write names its keys one lookup each.
  static const std::unordered_map<std::string, ItemKey> names = [] {
    std::unordered_map<std::string, ItemKey> out;
    for (int k = 0; k < kItemKeyCount; ++k) {
      const auto key = static_cast<ItemKey>(k);
      // If two keys gave the same name, emplace would keep the one with the lower number.
      out.emplace(ItemKeyFieldName(key), key);
    }
    return out;
  }();
  auto it = names.find(std::string(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::string_view TagFormatName(TagFormat format) {
  switch (format) {
    case TagFormat::kApe: return "APE";
    case TagFormat::kId3v1: return "ID3v1";
    case TagFormat::kId3v2: return "ID3v2";
    case TagFormat::kMp4Ilst: return "MP4 item list";
    case TagFormat::kVorbisComments: return "Vorbis comments";
    case TagFormat::kRiffInfo: return "RIFF INFO";
    case TagFormat::kAiffText: return "AIFF text chunks";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "";
}

}  // namespace tagforge::tags
