// SPDX-License-Identifier: MIT
// Reading AAC audio in ADTS frames: leading ID3v2 tags, the first ADTS frame,
// ID3v1 at the end.
#pragma once

#include "io/result.h"
#include "io/stream.h"
#include "tags/tagged_file.h"

namespace tagforge::formats::aac {

/// Reads the stream from its position. Fails with the decoding error of
/// `Aac` when no ADTS frame is found, and with the errors of the tags it reads.
io::Result<tags::TaggedFile> Read(io::Stream& stream);

}  // namespace tagforge::formats::aac
