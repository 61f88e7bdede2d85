// SPDX-License-Identifier: MIT
// The audio properties of a WAV file, from its "fmt " chunk (PCM, IEEE
// float, A-law, mu-law, IMA and MS ADPCM, and WAVE_FORMAT_EXTENSIBLE by its
// subformat) and the length of its "data" chunk. A format of a fixed size
// per sample frame (PCM, float, A-law, mu-law) is counted as the data size
// over the block align; any other from the "fact" chunk's sample count, else
// from its blocks where they hold a known count (IMA ADPCM), else estimated
// from the byte rate. A "ds64" chunk's sizes stand in for 32-bit sizes set
// to 0xFFFFFFFF, and a data chunk that runs past the end of the file counts
// as reaching it.
#pragma once

#include "formats/properties.h"
#include "formats/wav/wav_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::wav {

/// The properties of a located WAV stream. Errors (decoding, `Wav`):
/// "Invalid channel count or sample rate" for a format of no channels, no
/// rate or no block align; an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout);

}  // namespace tagforge::formats::wav
