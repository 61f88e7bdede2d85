// SPDX-License-Identifier: MIT
// Reading Monkey's Audio files: an optional ID3v2 tag, the "MAC " descriptor
// and header (an APE tag may stand in front of them), ID3v1 and APE at the end.
#pragma once

#include <cstdint>
#include <span>

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::ape {

/// The stream properties of the descriptor and header.
struct StreamHeader {
  uint16_t version = 0;  ///< times 1000: 3990 is 3.99
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t total_frames = 0;
  /// Bytes from "MAC " to the end of the header, as the descriptor declares
  /// them (the reader checks them against the stream).
  uint64_t size = 0;
  uint32_t blocks_per_frame = 0;    ///< samples per channel in each frame
  uint32_t final_frame_blocks = 0;  ///< samples per channel in the last frame
  uint16_t bits = 0;
};

/// Parses the descriptor and header from bytes beginning "MAC ". Errors:
/// decoding errors of `Ape` for a missing marker, cut-short bytes or
/// impossible values.
io::Result<StreamHeader> ParseStreamHeader(std::span<const uint8_t> bytes);

/// Locates the tags from the stream's position and validates the descriptor
/// and header behind the leading tags. Errors: decoding errors of `Ape`, the
/// errors of locating the tags.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream);

}  // namespace tagforge::formats::ape
