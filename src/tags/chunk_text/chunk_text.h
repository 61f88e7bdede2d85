// SPDX-License-Identifier: MIT
// Text values of RIFF INFO items and AIFF text chunks. Neither format names
// an encoding: values are taken as UTF-8 when they are valid UTF-8 and as
// ISO-8859-1 otherwise, never with replacement characters. These formats are
// never primary, so every save writes back what was read; a value that was
// not UTF-8 keeps its stored bytes beside the item (a set-aside unit of the
// tag: id = the stored key, data = the bytes) so that it is written back as
// it was read. The unit's flags hold the index of its item, so that two
// items of one key and text, read in different encodings, keep theirs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tags/generic_tag.h"

namespace tagforge::tags::chunk_text {

/// The value without its trailing NUL bytes (terminators and padding).
std::span<const uint8_t> TrimNuls(std::span<const uint8_t> bytes);

/// The text of stored bytes: the bytes when they are UTF-8, else each byte
/// as the code point of the same number.
std::string Decode(std::span<const uint8_t> bytes);

/// Appends the text item of `stored_key` (looked up in the tag's format)
/// holding `bytes` (trailing NULs already removed), and its stored bytes when
/// they are not UTF-8.
void PushValue(GenericTag& tag, std::string_view stored_key, std::span<const uint8_t> bytes);

/// The bytes that saving stores for the item at `index` of `tag`: the bytes
/// it was read from when they were not UTF-8 and still spell its text under
/// its key, else its UTF-8.
std::vector<uint8_t> Encode(const GenericTag& tag, size_t index);

}  // namespace tagforge::tags::chunk_text
