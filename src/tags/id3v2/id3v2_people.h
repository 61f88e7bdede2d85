// SPDX-License-Identifier: MIT
// The pairs of the involvement lists: TIPL (role, person) and TMCL
// (instrument, musician), and the generic items they stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tags/item_key.h"

namespace tagforge::tags::id3v2 {

/// The generic key of a TIPL role word ("arranger", "engineer", "DJ-mix",
/// "mix", "producer": the words taggers write, compared exactly), or nullopt
/// for a role without one.
std::optional<ItemKey> KeyOfRole(std::string_view role);

/// The TIPL role word of a generic key, or nullopt when the key has none.
std::optional<std::string_view> RoleOfKey(ItemKey key);

/// A performer credit: the musician and the instrument, empty when none is
/// named.
struct Performance {
  std::string instrument;
  std::string musician;
};

/// A Performer value as a TMCL pair. "Name (instrument)", the form a
/// performer credit takes in tags without pairs, names the instrument in
/// its last, balanced parentheses; any other value is a musician without
/// an instrument.
Performance PerformanceOf(std::string_view value);

/// The Performer value of a TMCL pair: the musician, then " (instrument)"
/// when an instrument is named.
std::string PerformerValue(std::string_view instrument, std::string_view musician);

}  // namespace tagforge::tags::id3v2
