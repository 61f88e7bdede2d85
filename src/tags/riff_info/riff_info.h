// SPDX-License-Identifier: MIT
// RIFF INFO lists: the sub-chunks of a WAV file's "LIST" chunk of type
// "INFO", each a four-character identifier, a 32-bit little-endian size, the
// value and its terminator, and a pad byte after an odd size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"

namespace tagforge::tags::riff_info {

/// Parses the sub-chunks of an INFO list (the bytes after "INFO") into a
/// RIFF INFO tag, one text item per sub-chunk in list order; values lose
/// their trailing NULs and are decoded as chunk_text says. Errors: the
/// decoding error of `Wav` when a sub-chunk runs past the list (a missing
/// pad byte after the last one is accepted).
io::Result<GenericTag> ParseList(std::span<const uint8_t> items);

/// The whole "LIST" chunk for `tag`: "LIST", its size, "INFO", then one
/// sub-chunk per text item with a non-empty value and a RIFF INFO key, in
/// item order (value, a terminating NUL, one more NUL after a value of even
/// length). Empty when no item is written. Errors: kTooMuchData when the
/// list does not fit in 32 bits.
io::Result<std::vector<uint8_t>> RenderList(const GenericTag& tag);

}  // namespace tagforge::tags::riff_info
