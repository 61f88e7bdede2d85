// SPDX-License-Identifier: MIT
// The audio properties of a Monkey's Audio file, from its header (behind the
// descriptor from version 3.98 on, alone before it): every frame but the
// last holds blocks_per_frame samples per channel, the last one
// final_frame_blocks. Headers before 3.98 leave the frame size to the
// version (9216, 73728 from 3.90 or from 3.80 at the extra high level,
// 294912 from 3.95) and the sample size to their flags.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::ape {

/// The properties of a located stream. Errors: the header's decoding errors
/// (ParseStreamHeader), "Invalid header" (decoding, `Ape`) for a last frame
/// larger than a frame; an input/output error.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout);

}  // namespace tagforge::formats::ape
