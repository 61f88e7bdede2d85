// SPDX-License-Identifier: MIT
// Where the MPEG family's tags go when a tag is saved: ID3v2 at the start,
// ID3v1 in the last 128 bytes, APE in front of ID3v1 and Lyrics3 v2. Each
// writer adds the edits of its save over the layout that the container
// located, the same one reading used; it refuses before adding anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/container.h"
#include "formats/edits.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::formats::mpeg_family {

/// Replaces every consecutive ID3v2 tag at the start of the stream by
/// `new_tag` (a rendered tag). An empty one removes them, and with them the
/// bytes up to the audio that reading validated (layout.audio_start: a gap
/// of zeros, junk, a leading APE tag), which only a leading tag made
/// readers step over. Errors, before anything is planned: the ID3v2 version,
/// compressed-2.2 or extended-header error of a tag to be removed; "failed to
/// fill whole buffer" when a tag claims more bytes than the stream holds;
/// otherwise input/output errors.
io::Status ReplaceId3v2AtStart(std::vector<uint8_t> new_tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// Writes `new_tag` over the ID3v1 tag located at the end or appends it;
/// nullopt cuts a located ID3v1 tag off and otherwise changes nothing.
io::Status ReplaceId3v1AtEnd(const std::optional<std::array<uint8_t, tags::id3v1::kTagSize>>& new_tag,
                             const Layout& layout, Edits& edits);

/// Replaces the APE tag at the end of the stream (in front of ID3v1 and
/// Lyrics3 v2), or inserts one there, rendered from `tag` plus the old end
/// tag's read-only items; a tag that renders to nothing removes the old one.
/// A leading APE tag is removed: the tag lives at the end from then on.
/// Errors, before anything is planned: the errors of the old tag's items;
/// kTooMuchData; input/output errors.
io::Status ReplaceApeAtEnd(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

// The writers of the containers' rows, one per place a format can go.

/// Renders an ID3v2.4 tag and puts it at the start: padded to exactly the
/// bytes the leading tags took when it fits there (tags::id3v2::PadToRoom),
/// else with the standard padding, the audio moving by the difference.
io::Status SaveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);
/// Remove only: whatever the tag holds, the leading ID3v2 tags are taken out.
io::Status RemoveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);
/// A tag with frames is refused with the unsupported-tag error; one without
/// frames removes the leading ID3v2 tags.
io::Status RemoveEmptyId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);
/// Renders an ID3v1 tag (or none) into the last 128 bytes.
io::Status SaveId3v1AtEnd(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);
/// Renders an APE tag and puts it at the end.
io::Status SaveApeAtEnd(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

// The rows' places, the same for every container of the family; each
// container reads over the layout its own Locate finds.
inline constexpr FormatPlace kId3v2AtStart{tags::TagFormat::kId3v2, WriteWith<Layout, SaveId3v2AtStart>};
inline constexpr FormatPlace kId3v2RemoveOnly{tags::TagFormat::kId3v2, WriteWith<Layout, RemoveId3v2AtStart>};
inline constexpr FormatPlace kId3v2RemoveIfEmpty{tags::TagFormat::kId3v2, WriteWith<Layout, RemoveEmptyId3v2AtStart>};
inline constexpr FormatPlace kId3v1AtEnd{tags::TagFormat::kId3v1, WriteWith<Layout, SaveId3v1AtEnd>};
inline constexpr FormatPlace kApeAtEnd{tags::TagFormat::kApe, WriteWith<Layout, SaveApeAtEnd>};
template <LocateFn<Layout> Locate>
inline constexpr ReadFn kReadAfter = ReadWith<Layout, Locate, ReadTags>;

}  // namespace tagforge::formats::mpeg_family
