// SPDX-License-Identifier: MIT
// AAC audio in ADTS frames: leading ID3v2 tags, the first ADTS frame, ID3v1
// at the end.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::aac {

/// Locates the tags from the stream's position and the first ADTS frame
/// behind them. Errors: the decoding error of `Aac` when no frame is found,
/// the errors of locating the tags.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream);

}  // namespace tagforge::formats::aac
