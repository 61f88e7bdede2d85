// SPDX-License-Identifier: MIT
// Ogg Vorbis, Opus and Speex: the header packets of the first page's
// logical stream (identification, comment, and for Vorbis setup) read from
// the pages that hold them, and nothing after them: no page of audio is
// read. Saving re-pages the header packets and keeps every later page,
// renumbered by a rewrite of the kept bytes when the count of header pages
// changes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/edits.h"
#include "formats/file_types.h"
#include "formats/region.h"
#include "formats/tagged_file.h"
#include "formats/read_options.h"
#include "io/buffer_pool.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"

namespace tagforge::formats::ogg {

/// One page between the first page and the last header page.
struct HeaderPage {
  Region region;
  bool ours = false;  ///< of the stream's serial number (others belong to streams multiplexed with it)
};

struct Layout {
  formats::FileType type = formats::FileType::kVorbis;
  uint64_t length = 0;  ///< the stream length
  uint32_t serial = 0;  ///< the first page's serial number
  /// Every page from the first to the last one that holds header packets.
  std::vector<HeaderPage> pages;
  uint32_t last_sequence = 0;  ///< of the last header page of the stream
  /// Identification, comment and (Vorbis) setup header, whole. A comment
  /// header with a cover is as large as the cover: its buffer goes back to
  /// the pool, for the next read to take its pages again.
  std::vector<io::PooledBuffer> packets;
  /// What follows the last header packet on its page (the start of the
  /// audio): its lacing values and bytes, and that page's granule position.
  std::vector<uint8_t> carried_lacing;
  std::vector<uint8_t> carried_body;
  uint64_t carried_granule = 0;
  bool ends_stream = false;  ///< the last header page is flagged as the end of the stream

  /// The position after the last header page.
  uint64_t end() const { return pages.empty() ? 0 : pages.back().region.end(); }
  /// The comment header after its signature.
  std::span<const uint8_t> comment_list() const;
};

/// Locates the header packets of a stream of `type` from the stream's
/// position. Errors: the Ogg page errors of the pages read; "OGG: Expected
/// metadata packet" (decoding, no type) when the pages end before the
/// comment header; "File missing magic signature" (decoding, `Vorbis`) for
/// a comment header without its signature; decoding errors of `type` for a
/// bad identification or setup header or a page whose checksum is wrong.
io::Result<Layout> Locate(io::Stream& stream, formats::FileType type);

template <formats::FileType kType>
io::Result<Layout> LocateAs(io::Stream& stream) {
  return Locate(stream, kType);
}

/// The comment header as the tagged file's Vorbis comments.
io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

/// Adds the save of `tag` as the comment header. Errors: those of
/// rendering the comment list (too much data), "failed to fill whole
/// buffer" for an old comment header shorter than its vendor length says,
/// an input/output error.
io::Status Write(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

}  // namespace tagforge::formats::ogg
