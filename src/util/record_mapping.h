// SPDX-License-Identifier: MIT
// Between a generic tag and the API's tag record: the field rules of reading
// (first item, year, number, position, list, artists, comment, pictures) and
// the twelve steps of writing with picture replacement.
#pragma once

#include <string>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "util/api_records.h"

namespace tagforge::util {

/// The tag's fields as a record. Never fails.
ApiAudioTags TagToRecord(const tags::GenericTag& tag);
/// The same record from a tag that is no longer needed: its picture bytes
/// move into the record instead of being copied, and it is left without
/// pictures.
ApiAudioTags TagToRecord(tags::GenericTag&& tag);

/// The list rule: every item of the key, split at "," and trimmed.
std::vector<std::string> SplitListField(const std::vector<tags::Item>& items, tags::ItemKey key);
/// The same over every item of a tag, kept runs included.
std::vector<std::string> SplitListField(const tags::GenericTag& tag, tags::ItemKey key);

/// `artists`: the list rule on the Track artists items when the tag holds
/// any; otherwise one element per Track artist item, its text whole.
std::vector<std::string> ArtistsOf(const tags::GenericTag& tag);

/// Applies the present fields of the record to the tag. Never fails.
void RecordToTag(const ApiAudioTags& record, tags::GenericTag& tag);
/// RecordToTag without the pictures: `image` and `allImages` leave the tag's
/// pictures as they are.
void RecordTextToTag(const ApiAudioTags& record, tags::GenericTag& tag);

/// Checks that a tag of `format` can hold the record's numbers, so that a
/// save stores them or is refused, never writing them wrong. Error: the
/// file-encoding error naming the format and the first field that does not
/// fit, in the record's order: `Mp4: "Attempted to write a track.no that
/// cannot fit in 16 bits"` (track and disc numbers and totals of the MP4
/// item list) or `ID3v2: "Attempted to write a year that cannot fit in 4
/// digits"` (an ID3v2 time stamp).
io::Status CheckRecordFits(const ApiAudioTags& record, tags::TagFormat format);

}  // namespace tagforge::util
