// SPDX-License-Identifier: MIT
// Reading WavPack files: the first "wvpk" block header, ID3v1 and APE at the
// end. WavPack files carry no ID3v2 tag.
#pragma once

#include <cstdint>
#include <span>

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::wavpack {

inline constexpr size_t kBlockHeaderSize = 32;

struct BlockHeader {
  uint64_t block_size = 0;  ///< the whole block, header included
  uint16_t version = 0;
  uint32_t flags = 0;
  uint32_t sample_rate = 0;  ///< 0 when the block stores a rate of its own
};

/// Parses a 32-byte block header. Errors: decoding errors of `WavPack`.
io::Result<BlockHeader> ParseBlockHeader(std::span<const uint8_t> bytes);

/// Locates the end tags and validates the first block header. Errors:
/// decoding errors of `WavPack`, the errors of locating the tags.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream);

}  // namespace tagforge::formats::wavpack
