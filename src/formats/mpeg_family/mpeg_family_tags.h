// SPDX-License-Identifier: MIT
// Where the tags of the MPEG family (MPEG audio, ADTS, Monkey's Audio,
// Musepack, WavPack) sit: the chain of ID3v2 tags at the start of a stream
// (leading_id3v2.h),
// an APE tag that follows them, and at the end an ID3v1 tag, a Lyrics3 v2
// block in front of it and an APE tag in front of both. Each container of
// the family locates them into one Layout, which its reader reads and its
// writers save over, so reading and saving always agree on which bytes a tag
// occupies. Offsets are absolute stream positions; the functions leave the
// stream position wherever their last read put it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/file_types.h"
#include "formats/leading_id3v2.h"
#include "formats/read_options.h"
#include "formats/region.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/ape/ape_tag.h"
#include "tags/generic_tag.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::mpeg_family {

/// An APE tag and the parts of it that readers and writers need.
struct ApeRegion {
  Region whole;   ///< header (when present, flagged or not), items and footer
  Region items;   ///< the items between header and footer
  tags::ape::Footer footer;  ///< the footer, or the header for a tag located by it
};

/// Locates an APE tag that begins at `offset` with a 32-byte "APETAGEX"
/// header (an APE tag among the leading tags). nullopt when the bytes there
/// are no APE header. Errors: a decoding error of `Ape` when the tag's size
/// is under 32 or runs past the end of the stream; an input/output error.
io::Result<std::optional<ApeRegion>> LocateApeAt(io::Stream& stream, uint64_t offset);

/// The tags at the end of a stream.
struct EndTags {
  uint64_t length = 0;             ///< the stream length
  std::optional<Region> id3v1;     ///< the last 128 bytes when they begin "TAG"
  std::optional<Region> lyrics3;   ///< "LYRICSBEGIN" ... 6-digit size "LYRICS200"
  /// Where an APE tag's footer ends (or a new APE tag belongs): in front of
  /// the Lyrics3 v2 block, else in front of the ID3v1 tag, else the length.
  uint64_t ape_end = 0;
  std::optional<ApeRegion> ape;    ///< an APE tag whose footer ends at ape_end
};

/// Locates ID3v1, Lyrics3 v2 and APE at the end of the stream. An APE tag may
/// reach back to `floor` but not before it (pass the end of the leading tags
/// to keep the two apart). Errors, as decoding errors of `Ape`: "APE tag has
/// an invalid size (< 32)" for a footer size under 32, "File has a tag with an
/// invalid size" when the tag reaches before `floor`; an input/output error. A damaged Lyrics3 v2 block
/// is not one: the bytes are then left as they are.
io::Result<EndTags> LocateEndTags(io::Stream& stream, uint64_t floor = 0);


/// Where a container of the family keeps its tags, as its Locate found them.
struct Layout {
  formats::FileType type = formats::FileType::kMpeg;
  /// The ID3v2 tags at the start (none for a type without them).
  LeadingId3v2 leading;
  /// An APE tag right behind them, where the type allows one there.
  std::optional<ApeRegion> leading_ape;
  /// Where the audio structure that reading validated begins: the first
  /// frame, the descriptor, the stream header or the first block. Bytes
  /// between the leading tags and it belong to no one.
  uint64_t audio_start = 0;
  EndTags end;

  /// The APE tag that reading takes: the one at the end (the one saves
  /// rewrite), else the leading one.
  const std::optional<ApeRegion>& ape() const { return end.ape ? end.ape : leading_ape; }
};

/// The tags of the family alone, without the audio: the ID3v2 chain from the
/// stream's position, an APE tag behind it when `leading_ape`, and the end
/// tags above the end of both. audio_start is where the leading tags end.
/// Containers refine it once they have validated their audio.
io::Result<Layout> LocateTags(io::Stream& stream, formats::FileType type, bool leading_ape);

/// The items of a located APE tag as a generic tag; with Pictures::kSkip
/// without the picture items.
io::Result<tags::GenericTag> ReadApeTag(io::Stream& stream, const ApeRegion& ape,
                                        tags::Pictures pictures = tags::Pictures::kRead);

/// The ID3v1 tag of `region` (128 bytes) as a generic tag.
io::Result<tags::GenericTag> ReadId3v1Tag(io::Stream& stream, Region region);

/// Reads the tags of a layout (those of the formats its type carries) into a
/// tagged file.
io::Result<formats::TaggedFile> ReadTags(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

}  // namespace tagforge::formats::mpeg_family
