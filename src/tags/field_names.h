// SPDX-License-Identifier: MIT
// The names by which callers name generic keys: each key table name in
// camelCase ("Track number" -> trackNumber, "ISRC" -> isrc), made by one
// rule so that a new row of the table gets its name without more code, and
// the names of the tag formats as messages give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tags/generic_tag.h"
#include "tags/item_key.h"

namespace tagforge::tags {

/// The camelCase name of a generic key: the words of ItemKeyName, a word of
/// capitals and digits only as a capital and lower case ("ISRC" -> "Isrc",
/// "R128" -> "R128"), any other word as it is with its first letter upper-
/// cased ("id" -> "Id", "MusicBrainz" stays), then the first word with its
/// first letter lower-cased, or wholly lower-cased when it was all capitals
/// ("DJ mixer" -> "djMixer", "MusicBrainz recording id" ->
/// "musicBrainzRecordingId").
std::string ItemKeyFieldName(ItemKey key);

/// The same rule on any key table name.
std::string FieldNameOf(std::string_view key_name);

/// The generic key of a camelCase name, matched exactly; nullopt for a name
/// that no key has.
std::optional<ItemKey> ItemKeyOfFieldName(std::string_view name);

/// The tag format as messages name it: "APE", "ID3v1", "ID3v2",
/// "MP4 item list", "Vorbis comments", "RIFF INFO", "AIFF text chunks".
std::string_view TagFormatName(TagFormat format);

}  // namespace tagforge::tags
