// SPDX-License-Identifier: MIT
// MP4 files: "ftyp" first, then top-level atoms of which "moov" holds the
// tracks and, under "udta"/"meta", the item list "ilst". Locating reads atom
// headers only (and the few fields that validate a track or say where chunk
// offsets sit), through one window of the stream, and skips everything else,
// "mdat" included.
//
// Saving plans the new "ilst" into "meta" (creating "udta"/"meta"/"hdlr" when
// missing), lets "free" atoms next to it absorb size changes, and when the
// bytes under "moov" change in length rewrites the enclosing sizes and moves
// every chunk offset behind the change: "stco"/"co64" entries, "tfhd" base
// offsets and the "tfra" entries of a fragmented file's index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/edits.h"
#include "formats/tagged_file.h"
#include "formats/read_options.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "tags/mp4/mp4_atom.h"

namespace tagforge::formats::mp4 {

/// An atom where it stands in the stream.
struct Atom {
  uint64_t offset = 0;  ///< of its header
  uint64_t size = 0;    ///< the whole atom, header included
  tags::mp4::AtomHeader header;
  uint64_t body() const { return offset + header.header_size; }
  uint64_t end() const { return offset + size; }
  bool extended() const { return header.header_size == 16; }
};

/// A "stco", "co64" or "tfra" atom and what its entries look like.
struct OffsetTable {
  Atom atom;
  uint32_t count = 0;
};

struct Layout {
  uint64_t length = 0;
  std::optional<Atom> moov;
  std::optional<Atom> udta;  ///< the first "udta" child of "moov"
  std::optional<Atom> meta;  ///< the first "meta" child of "udta"
  /// Where the children of "meta" begin: after its version and flags, or
  /// right after its header in the older form without them.
  uint64_t meta_children = 0;
  std::vector<Atom> meta_children_list;
  std::optional<size_t> ilst;  ///< index of the first "ilst" in meta_children_list
  /// The first "free" atom after "meta" among the children of "udta", after
  /// "udta" among those of "moov", and the top-level atom right after
  /// "moov" when it is "free": room an item list that grows can take
  /// without moving what follows.
  std::optional<Atom> free_after_meta;
  std::optional<Atom> free_after_udta;
  std::optional<Atom> free_after_moov;
  /// Tracks whose sample table describes at least one sample entry.
  uint32_t tracks = 0;
  std::vector<OffsetTable> chunk_offsets;  ///< every "stco" and "co64" of the tracks
  std::vector<Atom> base_offsets;          ///< "tfhd" atoms with a base data offset
  std::vector<OffsetTable> fragment_index;  ///< "tfra" atoms under "mfra"
};

/// Locates the atoms of an MP4 stream from its position. Errors: the
/// unrecognised-format error when the first atom is no "ftyp"; `Mp4`
/// file decoding `"ftyp" atom too short`; the bad-atom errors for a major
/// brand that is not UTF-8 and for sizes that do not fit where they stand;
/// `Mp4` file decoding for an offset table whose count runs past its atom.
/// Leaves the stream at its end, or where locating began when it fails.
io::Result<Layout> Locate(io::Stream& stream);

/// Reads the located item list. Errors: `Mp4` file decoding without
/// "moov" or without a track; the errors of the item list parser.
io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

/// Adds the save of an MP4 item list tag.
io::Status WriteIlst(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

}  // namespace tagforge::formats::mp4
