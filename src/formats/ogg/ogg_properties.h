// SPDX-License-Identifier: MIT
// The audio properties of an Ogg Vorbis, Opus or Speex stream: rate,
// channels and (Vorbis, Speex) the stated bit rates from the identification
// header, the encoder from the comment header's vendor string, and the
// length from the granule position of the last page of the stream's serial
// number, which a search backwards from the end of the file finds (pages of
// streams multiplexed with it are passed over). The search reads windows
// from the end, growing, up to kMaxSearch bytes in all; a page counts only
// when its checksum matches.
//
// A chained file (streams one after another) is taken for its first stream,
// the one whose headers and tags are read: its length, not the chain's.
// (ffmpeg decodes a chain of streams of one codec through; mutagen reports
// the first stream, as here.)
//
// Opus: the rate is 48000 Hz, at which Opus always decodes (the header's
// input rate only says what the encoder was given); the pre-skip is taken
// off the length and reported as the encoder delay.
#pragma once

#include <cstdint>

#include "formats/ogg/ogg_file.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::ogg {

/// How far back from the end of the file the last page of the stream is
/// looked for.
inline constexpr uint64_t kMaxSearch = uint64_t{16} << 20;

/// The properties of a located stream. Errors: "OGG: Missing the last page
/// of the stream" (decoding, of the stream's type) when audio follows the
/// header pages but no page of the stream within kMaxSearch of the end has
/// a granule position and a matching checksum; an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout);

template <formats::FileType kType>
io::Result<AudioProperties> PropertiesAs(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream, kType));
  return Properties(stream, layout);
}

}  // namespace tagforge::formats::ogg
