// SPDX-License-Identifier: MIT
// The audio properties of a Musepack file. SV7 counts frames of 1152
// samples, the last one shorter when the header marks the stream gapless;
// SV8's stream header states the sample count and the silence at the start
// that a player skips.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mpc {

/// The properties of a located stream. Errors: the stream header's decoding
/// errors (ParseStreamHeader); an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout);

}  // namespace tagforge::formats::mpc
