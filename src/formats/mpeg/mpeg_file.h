// SPDX-License-Identifier: MIT
// MPEG audio files: leading ID3v2 tags (and an APE tag among them), the first
// frame, ID3v1 and APE at the end.
#pragma once

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mpeg {

/// Locates the tags from the stream's position and validates the audio: the
/// first frame must follow the leading tags (within the frame search).
/// Errors: the decoding error of `Mpeg` when no frame is found, the errors
/// of locating the tags.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream);

}  // namespace tagforge::formats::mpeg
