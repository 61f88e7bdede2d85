// SPDX-License-Identifier: MIT
// Reading MPEG audio files: leading ID3v2 tags (and an APE tag among them),
// the first frame, ID3v1 and APE at the end.
#pragma once

#include "io/result.h"
#include "io/stream.h"
#include "tags/tagged_file.h"

namespace tagforge::formats::mpeg {

/// Reads the stream from its position. Fails with the decoding error of
/// `Mpeg` when no frame is found, and with the errors of the tags it reads.
io::Result<tags::TaggedFile> Read(io::Stream& stream);

}  // namespace tagforge::formats::mpeg
