// SPDX-License-Identifier: MIT
// The audio properties of AAC in ADTS frames.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::aac {

/// The properties of the located stream, its frames counted. Errors: the
/// decoding error of `Aac` when no frame is found or the first states no
/// channel configuration; input/output.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout);

}  // namespace tagforge::formats::aac
