// SPDX-License-Identifier: MIT
// The chain of ID3v2 tags that may stand at the start of a stream before
// the audio: MPEG audio and the rest of its family, and FLAC, carry one.
// Locating steps over every tag that follows the one before it; reading
// merges them into one tag, later ones over the first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/region.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::formats {

/// The ID3v2 tags that follow each other from a start position.
struct LeadingId3v2 {
  /// Each tag whole (header, body, footer when flagged), in stream order. The
  /// last one may claim more bytes than the stream holds: callers that need
  /// its bytes check end() against the stream length.
  std::vector<Region> tags;
  /// The position after the last tag; the start position when there is none.
  uint64_t end = 0;
};

/// Locates consecutive ID3v2 tags from `start`. The chain ends at the first
/// position that does not hold a usable ID3v2 header, or at the end of the
/// stream. Errors: the ID3v2 version or compressed-2.2 error of the first tag
/// (a tag that cannot be read must not be silently skipped or removed); an
/// input/output error. A later header with such a fault just ends the chain.
io::Result<LeadingId3v2> LocateLeadingId3v2(io::Stream& stream, uint64_t start = 0);

/// The ID3v2 tag stored at `region` (header first) as bytes that parse
/// like it without pictures (tags::id3v2::TagWithoutPictures): its picture
/// frames are not read, nor needed from a stream of a Buffer's parts. A tag
/// whose frames cannot be told apart that way is read whole. Errors: a
/// region past the end of the stream ("failed to fill whole buffer"), the
/// header errors of the ID3v2 parser, input/output.
io::Result<std::vector<uint8_t>> Id3v2TagWithoutPictures(io::Stream& stream, Region region);

/// The located ID3v2 tags as one generic tag, later tags merged into the
/// first; nullopt when there are none. Errors: a tag that runs past the end
/// of the stream, the errors of the ID3v2 parser. With Pictures::kSkip the
/// tag has no pictures, and the bytes of picture frames are not read.
io::Result<std::optional<tags::GenericTag>> ReadId3v2Tags(io::Stream& stream, const LeadingId3v2& leading,
                                                          tags::Pictures pictures = tags::Pictures::kRead);

}  // namespace tagforge::formats
