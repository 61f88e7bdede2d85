// SPDX-License-Identifier: MIT
// Reading Musepack files: an optional ID3v2 tag, the SV7 ("MP+") or SV8
// ("MPCK" and its "SH" packet) stream header, ID3v1 and APE at the end.
#pragma once

#include <cstdint>
#include <span>

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mpc {

struct StreamHeader {
  uint8_t version = 0;  ///< 7 or 8
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
  uint64_t frames_or_samples = 0;  ///< SV7 frame count, SV8 sample count
  /// Bytes from the marker to the end of the stream header.
  uint64_t size = 0;
  /// SV7: the samples of the last frame when the header marks the stream
  /// gapless, else 0 (every frame whole).
  uint32_t last_frame_samples = 0;
  uint64_t beginning_silence = 0;  ///< SV8: samples to skip at the start
};

/// Parses the stream header from bytes beginning "MP+" or "MPCK". Errors:
/// decoding errors of `Mpc` ("Expected stream version 7", ...).
io::Result<StreamHeader> ParseStreamHeader(std::span<const uint8_t> bytes);

/// Locates the tags from the stream's position and validates the stream
/// header right behind the leading tags. Errors: decoding errors of `Mpc`,
/// the errors of locating the tags.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream);

}  // namespace tagforge::formats::mpc
