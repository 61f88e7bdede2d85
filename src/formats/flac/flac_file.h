// SPDX-License-Identifier: MIT
// FLAC files: an optional leading ID3v2 tag, the "fLaC" marker and the
// metadata blocks, STREAMINFO first. The VORBIS_COMMENT block holds the
// Vorbis comments and every PICTURE block a picture of that tag. Locating
// walks the block headers and seeks past their contents; the audio frames
// after the last block are never read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/edits.h"
#include "formats/leading_id3v2.h"
#include "formats/region.h"
#include "formats/tagged_file.h"
#include "formats/read_options.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"

namespace tagforge::formats::flac {

inline constexpr uint8_t kStreamInfo = 0;
inline constexpr uint8_t kPadding = 1;
inline constexpr uint8_t kVorbisComment = 4;
inline constexpr uint8_t kPicture = 6;
/// The last-block flag of a block header's first byte.
inline constexpr uint8_t kLastFlag = 0x80;
inline constexpr uint64_t kBlockHeaderSize = 4;
/// The largest block content a 24-bit length can declare.
inline constexpr uint64_t kMaxBlockSize = 0xFFFFFF;

/// A metadata block, or a run of consecutive blocks of one type (never of
/// VORBIS_COMMENT, never the last block), header included.
struct Block {
  uint8_t header = 0;  ///< the first header byte: last-block flag and type
  Region region;
  uint8_t type() const { return header & 0x7F; }
  bool is_last() const { return (header & kLastFlag) != 0; }
  bool operator==(const Block&) const = default;
};

struct Layout {
  LeadingId3v2 id3v2;  ///< the ID3v2 tags in front of "fLaC" (maybe none)
  uint64_t marker = 0;      ///< where "fLaC" stands
  Block stream_info;        ///< STREAMINFO, the first block
  /// The blocks after STREAMINFO up to and including the one flagged last;
  /// runs of blocks of one type that only stay or go together are joined,
  /// so a flood of tiny blocks costs one entry.
  std::vector<Block> blocks;
  std::optional<Region> comments;  ///< the VORBIS_COMMENT block
  /// The PICTURE blocks long enough to hold a picture, in file order.
  std::vector<Region> pictures;
  uint64_t audio = 0;   ///< the first byte after the metadata blocks
  uint64_t length = 0;  ///< the stream length
};

/// Locates the tags from the stream's position. Errors (decoding errors of
/// `Flac`): no "fLaC" after the leading ID3v2 tags, STREAMINFO not first or
/// under 18 bytes, a second VORBIS_COMMENT block, a block running past the
/// end of the stream; the errors of a leading ID3v2 header; input/output.
io::Result<Layout> Locate(io::Stream& stream);

/// The leading ID3v2 tag and the Vorbis-comments tag. The latter exists when
/// the file has a VORBIS_COMMENT block or any PICTURE block; a PICTURE block
/// that holds no readable picture is left out. Errors: a comment block whose
/// list runs past it; the errors of the ID3v2 parser; input/output.
io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

/// Adds the save of a Vorbis-comments tag: old comment and picture blocks
/// and every PADDING block but a last one go; the new VORBIS_COMMENT (when
/// there is a comment to write) and PICTURE blocks take the place of the
/// first of them, or follow STREAMINFO. The last PADDING block grows or
/// shrinks by the change so that the audio frames stay, unless that leaves
/// it short or over 1 MiB: then it gets 1024 bytes and the frames move.
/// Without one, a change that would move the frames adds a last PADDING
/// block: of the bytes freed when the metadata shrinks by 4 bytes or more
/// (up to 1 MiB), else of 1024 bytes. Errors: kTooMuchData
/// for a block over 0xFFFFFF bytes or a comment over the 32-bit range;
/// "failed to fill whole buffer" for an old comment block shorter than its
/// vendor length says; input/output.
io::Status WriteVorbisComments(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// Adds the removal of the leading ID3v2 tags, whatever `tag` holds.
io::Status RemoveId3v2(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

}  // namespace tagforge::formats::flac
