// SPDX-License-Identifier: MIT
#include "tags/id3v2/id3v2_people.h"

#include <array>
#include <utility>

namespace tagforge::tags::id3v2 {
namespace {

// Read in both directions, first match winning, so each word and each key may stand here only once
// for a role to survive the round trip.
constexpr std::array<std::pair<std::string_view, ItemKey>, 5> kRoles = {{
    {"arranger", ItemKey::kArranger},
    {"engineer", ItemKey::kEngineer},
    {"DJ-mix", ItemKey::kDJMixer},
    {"mix", ItemKey::kMixEngineer},
    {"producer", ItemKey::kProducer},
}};

}  // namespace

std::optional<ItemKey> KeyOfRole(std::string_view role) {
  for (const auto& [word, key] : kRoles)
    if (word == role) return key;
  return std::nullopt;
}

std::optional<std::string_view> RoleOfKey(ItemKey key) {
  for (const auto& [word, k] : kRoles)
    if (k == key) return word;
  return std::nullopt;
}

Performance PerformanceOf(std::string_view value) {
  if (value.size() < 3 || value.back() != ')') return {"", std::string(value)};
  // The parenthesis that opens the last one, nested ones skipped.
  size_t depth = 0;
  size_t open = value.size() - 1;
  // Scans backwards from the final ")", so depth is at least 1 before any "(" lowers it: "Ann (sax
  // (alto))" gives "sax (alto)".
  for (;;) {
    char c = value[open];
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) break;
    // Unbalanced, as in "Ann)"; tested before the decrement, which would wrap at 0.
    if (open == 0) return {"", std::string(value)};
    --open;
  }
  std::string_view instrument = value.substr(open + 1, value.size() - open - 2);
  // "Ann(sax)", "(sax)" and "Ann ()" stay whole as musicians, whereas " (sax)", which
  // PerformerValue builds for an empty musician, still splits.
  if (open == 0 || value[open - 1] != ' ' || instrument.empty()) return {"", std::string(value)};
  return {std::string(instrument), std::string(value.substr(0, open - 1))};
}

std::string PerformerValue(std::string_view instrument, std::string_view musician) {
  std::string out(musician);
  if (instrument.empty()) return out;
  out += " (";
  out += instrument;
  out += ')';
  return out;
}

}  // namespace tagforge::tags::id3v2
