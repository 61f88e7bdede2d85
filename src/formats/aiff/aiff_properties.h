// SPDX-License-Identifier: MIT
// The audio properties of an AIFF or AIFF-C file, from its COMM chunk: the
// channel count, the sample frame count, the sample size and the rate as an
// 80-bit extended float; in AIFF-C also the compression type, which names
// the codec ("NONE", "twos", "sowt", "in24", "in32", "raw " are PCM; "fl32",
// "fl64" IEEE float; "alaw", "ulaw" A-law and mu-law; "ima4" IMA ADPCM of 64
// samples per frame; any other is named by its four characters). The audio
// bytes are those of the SSND chunk after its offset and block size fields.
#pragma once

#include <optional>
#include <span>

#include "formats/aiff/aiff_file.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::aiff {

/// An 80-bit IEEE 754 extended float, big-endian, as COMM stores its rate;
/// nullopt for a negative, infinite or not-a-number value.
std::optional<double> ParseExtended(std::span<const uint8_t, 10> bytes);

/// The properties of a located AIFF stream. Errors (decoding, `Aiff`):
/// "Invalid channel count or sample rate" for no channels or a rate under
/// 1 Hz or of 2^32 Hz and more; an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout);

}  // namespace tagforge::formats::aiff
