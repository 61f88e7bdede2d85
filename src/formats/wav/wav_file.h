// SPDX-License-Identifier: MIT
// WAV files: "RIFF" and "WAVE", then chunks with little-endian sizes. The
// "fmt " chunk must be there; the first "LIST" chunk of type "INFO" holds the
// RIFF INFO tag; every "ID3 " or "id3 " chunk holds an ID3v2 tag (later ones
// merged into the first). Saving replaces the INFO list in place (or appends
// it) and moves the ID3v2 tag into one "ID3 " chunk at the end.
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

namespace tagforge::formats::wav {

struct Layout {
  riff::Head head;
  riff::Walk walk;
  std::optional<riff::Chunk> info;  ///< the first LIST chunk of type INFO
  std::vector<riff::Chunk> id3;     ///< every ID3v2 chunk, in stream order
  // The first of each chunk that describes the audio (wav_properties.h).
  riff::Chunk fmt;
  std::optional<riff::Chunk> fact;
  std::optional<riff::Chunk> data;
  std::optional<riff::Chunk> ds64;
};

/// Walks the chunks from the position. Errors, as decoding errors of `Wav`:
/// "WAV file doesn't contain a RIFF chunk", "Found RIFF file, format is not
/// WAVE", `File does not contain a valid "fmt " chunk` (missing, or under 16
/// bytes), "Found a LIST chunk too small for its type" (a size under 4); the
/// walk's "failed to fill whole buffer".
io::Result<Layout> Locate(io::Stream& stream);

/// The RIFF INFO and ID3v2 tags of a located stream. Errors: those of the
/// INFO list and of the ID3v2 parser.
io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options = {});

/// Adds the save of a RIFF INFO tag: the new list takes the place of the
/// first INFO list, or is appended after the last chunk; an empty tag
/// removes the list. Errors: kSizeMismatch when the stream is shorter than
/// the RIFF size says; kTooMuchData.
io::Status WriteInfo(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// Adds the save of an ID3v2 tag: every ID3v2 chunk is removed and, unless
/// the tag renders to nothing, one "ID3 " chunk is appended after the last
/// chunk. Errors: kSizeMismatch as above; kTooMuchData; the renderer's.
io::Status WriteId3v2(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits);

/// The RIFF size for all the chunks saved (riff::Finish).
io::Status Finish(io::Stream& stream, const Layout& layout, Edits& edits);

}  // namespace tagforge::formats::wav
