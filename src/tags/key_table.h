// SPDX-License-Identifier: MIT
// The key table: for every generic key, the key under which each tag format
// stores it, with lookups in both directions.
//
// Stored keys are texts. ID3v2: a four-character frame identifier, or a
// longer text that is the description of a TXXX frame. MP4: a four-byte atom
// name with each byte shown as the character of the same code (0xA9 is "©",
// so the text is UTF-8), or "----:" mean ":" name for a free-form atom.
#pragma once

#include <optional>
#include <string_view>

#include "tags/generic_tag.h"
#include "tags/item_key.h"

namespace tagforge::tags {

/// The mean string of every free-form MP4 key.
inline constexpr std::string_view kMp4FreeformMean = "com.apple.iTunes";

/// The name of a generic key ("Title", "Track artist", ...).
std::string_view ItemKeyName(ItemKey key);

/// The stored key that saving writes for `key` in `format` (the first key
/// listed), or nullopt when the format has none. ID3v1 and AIFF text chunks
/// answer with their field names ("title", "NAME", ...).
std::optional<std::string_view> StoredKeyFor(ItemKey key, TagFormat format);

/// Reading: the generic key of a stored key, ASCII case-insensitive,
/// including the extra keys that reading accepts; where two generic keys
/// share a stored key, the later row. nullopt when unlisted.
std::optional<ItemKey> ItemKeyForStored(std::string_view stored, TagFormat format);

/// ItemKeyForStored, or an "other" key holding `stored`.
Key KeyFromStored(std::string_view stored, TagFormat format);

/// The acceptance rule's question: does `format` hold `key`?
bool FormatAcceptsKey(TagFormat format, ItemKey key);

}  // namespace tagforge::tags
