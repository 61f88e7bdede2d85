// SPDX-License-Identifier: MIT
// ID3v2 tags: parsing versions 2.2 to 2.4 into a generic tag, merging later
// tags into the first, rendering a generic tag as ID3v2.4.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"

namespace tagforge::tags::id3v2 {

inline constexpr size_t kHeaderSize = 10;

struct Header {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t flags = 0;
  uint32_t size = 0;  ///< synchsafe size: everything after the header, footer excluded
  bool has_footer() const { return major == 4 && (flags & 0x10) != 0; }
  /// Header, body and footer.
  uint64_t TotalSize() const { return kHeaderSize + uint64_t{size} + (has_footer() ? 10 : 0); }
};

/// Parses the 10-byte header ("ID3", version, flags, synchsafe size). Fails
/// with kFakeTag when the bytes are no ID3v2 header, with the ID3v2 version
/// error for a major version other than 2, 3, 4, with the compressed-2.2
/// error for a 2.2 header with its compression flag.
io::Result<Header> ParseHeader(std::span<const uint8_t> bytes);

/// Parses one or more consecutive tags (each the whole tag: header, body and
/// footer) into one generic tag; frames of later tags replace equivalent
/// frames of the first.
io::Result<GenericTag> ParseTags(const std::vector<std::span<const uint8_t>>& tags);

/// Renders an ID3v2.4 tag with UTF-8 text and 1024 bytes of padding; an
/// empty vector for a tag that yields no frames. Fails with kTooMuchData.
io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag);

}  // namespace tagforge::tags::id3v2
