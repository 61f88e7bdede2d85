// SPDX-License-Identifier: MIT
// AIFF and AIFF-C files: "FORM" and "AIFF" or "AIFC", then chunks with
// big-endian sizes. "COMM" (at least 18 bytes) and "SSND" must be there; the
// text chunks NAME, AUTH, "(c) ", ANNO and COMT make the AIFF text tag; every
// "ID3 " or "id3 " chunk holds an ID3v2 tag (later ones merged into the
// first). Saving regroups the text chunks (COMT stays where it is) and moves
// the ID3v2 tag into one "ID3 " chunk at the end.
#pragma once

#include <optional>
#include <vector>

#include "formats/edits.h"
#include "formats/riff/riff_chunk.h"
#include "formats/tagged_file.h"
#include "formats/read_options.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"

namespace tagforge::formats::aiff {

struct Layout {
  riff::Head head;
  riff::Walk walk;
  riff::Chunk first;               ///< the chunk after the FORM header
  std::vector<riff::Chunk> text;   ///< every text chunk (COMT too), in stream order
  std::vector<riff::Chunk> id3;    ///< every ID3v2 chunk, in stream order
  uint64_t sound_end = 0;          ///< where the last SSND chunk ends
  riff::Chunk comm;                ///< the first COMM chunk
  riff::Chunk ssnd;                ///< the first SSND chunk
};

/// Walks the chunks from the position. Errors: kUnrecognisedFormat when the
/// stream does not begin with "FORM" and "AIFF" or "AIFC"; decoding errors of
/// `Aiff` for a missing or short COMM chunk and a missing SSND chunk; the
/// walk's "failed to fill whole buffer".
io::Result<Layout> Locate(io::Stream& stream);

/// The AIFF text and ID3v2 tags of a located stream.
io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

/// Adds the save of an AIFF text tag: NAME, AUTH, "(c) " and ANNO chunks
/// are removed and the new ones put where the first of them behind the
/// sound data stood, else where the first of them stood, or after the first
/// chunk: text behind SSND is never brought in front of it. COMT chunks
/// stay, and their comments are not written again as ANNO. Errors: kTooMuchData; a COMT chunk that does not parse.
io::Status WriteText(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// Adds the save of an ID3v2 tag as the WAV writer does, with big-endian
/// sizes. Errors: kSizeMismatch when the stream is shorter than the FORM
/// size says and the text chunks saved before it change nothing (when they
/// change, the size past the stream counts as the stream's end);
/// kTooMuchData; the renderer's.
io::Status WriteId3v2(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// The FORM size for all the chunks saved (riff::Finish).
io::Status Finish(io::Stream& stream, const Layout& layout, Edits& edits);

}  // namespace tagforge::formats::aiff
