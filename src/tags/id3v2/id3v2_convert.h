// SPDX-License-Identifier: MIT
// ID3v2 frames to and from the generic tag, and the rendering of ID3v2.4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/id3v2/id3v2_frame.h"

namespace tagforge::tags::id3v2 {

/// Marks a TXXX description of four characters in the key table.
inline constexpr std::string_view kDescriptionMark = "TXXX:";

/// The MusicBrainz owner of a UFID frame whose identifier is a recording id.
inline constexpr std::string_view kMusicBrainzOwner = "http://musicbrainz.org";

/// Merged frames (ID3v2.4 identifiers, in tag order) to a generic tag. Frames
/// without a generic form, and frames whose content cannot be decoded, are
/// set aside as RawUnit{id, body, raw flags}. A MusicBrainz UFID gives a
/// recording-id item; TIPL gives an item per pair of a known role and TMCL a
/// Performer item per pair, the pairs left over set aside as a TIPL frame
/// of their own (the frame as stored when no pair was taken).
GenericTag FramesToGeneric(const std::vector<Frame>& frames);

/// A frame as saving writes it.
struct OutFrame {
  std::string id;
  std::vector<uint8_t> body;
  uint8_t flags = 0;  ///< format flags; non-zero only for frames kept as stored
  bool operator==(const OutFrame&) const = default;
};

/// The frames that saving writes for `tag`, in this order: TRCK and TPOS;
/// the frames of the items in item order (items that share a text frame,
/// a TXXX/WXXX description or a COMM/USLT language and description join into
/// the frame of the first, values separated by NUL; role and Performer items
/// join as pairs into one TIPL and one TMCL frame, which take the set-aside
/// pairs of their list at their end); the set-aside frames that no item
/// frame replaces; one APIC per picture.
std::vector<OutFrame> GenericToFrames(const GenericTag& tag);

/// An ID3v2.4 tag of `frames` with 1024 bytes of padding; empty for none.
io::Result<std::vector<uint8_t>> RenderFrames(const std::vector<OutFrame>& frames);

/// The same bytes as RenderFrames(GenericToFrames(tag)), with each picture
/// copied once, straight into the tag.
io::Result<std::vector<uint8_t>> RenderGeneric(const GenericTag& tag);

/// A time stamp normalised to YYYY[-MM[-DDTHH[:MM[:SS]]]], or nullopt when it
/// does not parse or a part is out of range.
std::optional<std::string> NormaliseTimestamp(std::string_view text);

/// The genres of a TCON text (names for numbers below 192, "Remix", "Cover").
std::vector<std::string> SplitGenres(std::string_view text);

}  // namespace tagforge::tags::id3v2
