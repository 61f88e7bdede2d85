// SPDX-License-Identifier: MIT
// The audio properties of a WavPack file, from its block headers: the total
// sample count of the first block, or, when the encoder did not know it (a
// stream written to a pipe), the samples of every block counted by a walk
// over the block headers that seeks over their bodies; the rate from the
// header's index or, for a rate of its own, the first block's sample-rate
// sub-block; the channels from its channel-info sub-block, else by adding
// up the blocks of the first frame (one per mono or stereo pair); the
// sample size from the bytes stored per sample.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::wavpack {

/// The properties of a located stream. Errors: the block header's decoding
/// errors (ParseBlockHeader); "Invalid sample rate" (decoding, `WavPack`)
/// for a rate of its own that no sub-block gives; an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout);

}  // namespace tagforge::formats::wavpack
