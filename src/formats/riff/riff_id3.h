// SPDX-License-Identifier: MIT
// The ID3v2 chunk that WAV and AIFF share: read from every "ID3 " or "id3 "
// chunk, saved as one "ID3 " chunk at the end of the container.
#pragma once

#include <optional>
#include <span>

#include "formats/edits.h"
#include "formats/riff/riff_chunk.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::formats::riff {

/// Whether a chunk holds an ID3v2 tag.
inline bool IsId3Chunk(const Chunk& chunk) { return chunk.Is("ID3 ") || chunk.Is("id3 "); }

/// The tags of the ID3v2 chunks as one, later ones merged into the first;
/// nullopt when no chunk holds a tag (chunks shorter than a tag header hold
/// none). A chunk may be longer than its tag. Errors: the ID3v2 parser's.
/// With Pictures::kSkip the tag has no pictures, and the bytes of picture
/// frames are not read.
io::Result<std::optional<tags::GenericTag>> ReadId3v2Chunks(io::Stream& stream, std::span<const Chunk> chunks,
                                                            tags::Pictures pictures = tags::Pictures::kRead);

/// Adds the save of `tag` over the ID3v2 chunks `chunks`. When the first of
/// them has other chunks behind it and the new tag fits in its body, the tag
/// is written there as a chunk of the same size (padded to it) and the
/// others are removed; otherwise every one is removed and, unless `tag`
/// renders to nothing, a chunk is appended after the last walked chunk. The
/// chunk of a WAV file keeps the name of the first old one ("ID3 " or
/// "id3 "); AIFF, and a file that had none, get "ID3 ". The container finishes the size. Errors: kTooMuchData, the renderer's.
io::Status AddId3v2(const tags::GenericTag& tag, const Head& head, const Walk& walk, std::span<const Chunk> chunks,
                    Edits& edits);

}  // namespace tagforge::formats::riff
