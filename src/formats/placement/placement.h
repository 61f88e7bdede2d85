// SPDX-License-Identifier: MIT
// Where the MPEG family's tags go when a tag is saved: ID3v2 at the start,
// ID3v1 in the last 128 bytes, APE in front of ID3v1 and Lyrics3 v2. Each
// writer reads what must stay, refuses before anything is cut, and then
// rewrites the stream from the first byte that changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/end_tags.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::formats::placement {

/// Replaces every consecutive ID3v2 tag at the start of the stream by
/// `new_tag` (a rendered tag; empty removes them, together with zero bytes
/// that stand between them and a frame sync). Errors, before anything is
/// written: the ID3v2 version, compressed-2.2 or extended-header error of a
/// tag to be removed; "failed to fill whole buffer" when a tag claims more
/// bytes than the stream holds; otherwise input/output errors.
io::Status PlaceId3v2AtStart(std::span<const uint8_t> new_tag, io::Stream& stream);

/// Writes `new_tag` over the ID3v1 tag in the last 128 bytes or appends it;
/// nullopt cuts an existing ID3v1 tag off and otherwise changes nothing.
io::Status PlaceId3v1AtEnd(const std::optional<std::array<uint8_t, tags::id3v1::kTagSize>>& new_tag,
                           io::Stream& stream);

/// Replaces the APE tag at the end of the stream (in front of ID3v1 and
/// Lyrics3 v2), or inserts one there, rendered from `tag` plus the existing
/// tag's read-only items; a tag that renders to nothing removes the old one.
/// Errors, before anything is written: the `Ape` decoding errors of the old
/// tag (size under 32, reaching before the end of the leading ID3v2 tags,
/// bad items); kTooMuchData; input/output errors.
io::Status PlaceApeAtEnd(const tags::GenericTag& tag, io::Stream& stream);

/// Puts `replacement` where `old` was: overwritten in place when the sizes
/// match (nothing is written when the bytes are equal), otherwise the stream
/// is cut at old.offset and the replacement and the old tail are written.
/// `old` must lie within the stream.
io::Status ReplaceRegion(io::Stream& stream, Region old, std::span<const uint8_t> replacement);

// The savers of the containers' rows, one per place a format can go.

/// Renders an ID3v2.4 tag and puts it at the start.
io::Status SaveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream);
/// Remove only: whatever the tag holds, the leading ID3v2 tags are taken out.
io::Status RemoveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream);
/// A tag with frames is refused with the unsupported-tag error; one without
/// frames removes the leading ID3v2 tags.
io::Status RemoveEmptyId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream);
/// Renders an ID3v1 tag (or none) into the last 128 bytes.
io::Status SaveId3v1AtEnd(const tags::GenericTag& tag, io::Stream& stream);

}  // namespace tagforge::formats::placement
