// SPDX-License-Identifier: MIT
// Between a generic tag and the records of the item calls: every item as a
// text under its generic key or its stored key, ratings and lyrics with what
// their texts leave out, and the checks that a write is one the tag's format
// can hold before anything of it is applied.
#pragma once

#include <optional>
#include <string>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "util/api_records.h"

namespace tagforge::util {

/// The items of the tag, the set-aside frames and atoms that hold texts or
/// ratings included. Never fails.
ApiTagItems TagToItems(const tags::GenericTag& tag);

/// Why `tag` (a file's primary tag) cannot take `change`, or nullopt when it
/// can: the first key its format has no place for ("ID3v2 cannot hold
/// showName"), an "other" key it cannot store or keeps for a generic key, a
/// value it cannot store so that it reads back (a track number that is no
/// number, a rating above 255 in ID3v2, a time stamp that is none), a
/// rating or lyrics detail it does not store. A key that is only deleted,
/// or given the values it has, is never refused.
std::optional<std::string> RefusalOf(const ApiTagItemsChange& change, const tags::GenericTag& tag);

/// Applies a change that RefusalOf accepted for the tag's format to the
/// file's primary tag. Error: kTooMuchData for an MP4 atom past 32 bits.
io::Status ItemsToTag(const ApiTagItemsChange& change, tags::GenericTag& tag);

/// The same for another tag of the file: the generic keys it holds (ratings
/// and lyrics as their texts) take the written values where it can store
/// them, so that no reader that prefers it shows a stale value; "other"
/// keys, which name keys of the primary format, stay out.
void ItemTextsToTag(const ApiTagItemsChange& change, tags::GenericTag& tag);

}  // namespace tagforge::util
