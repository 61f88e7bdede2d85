// SPDX-License-Identifier: MIT
// The audio properties of FLAC: STREAMINFO's rate, channels, sample size and
// total; when that total is 0 (a stream written where it could not go back
// to fill it in), the length is the position of the last frame, whose
// header is looked for near the end of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/flac/flac_file.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::flac {

/// What STREAMINFO states.
struct StreamInfo {
  uint32_t min_block = 0;
  uint32_t max_block = 0;
  uint32_t max_frame = 0;  ///< bytes; 0: not known
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t bits_per_sample = 0;
  uint64_t total_samples = 0;  ///< 0: not known
};

/// STREAMINFO from its content (at least 18 bytes).
std::optional<StreamInfo> ParseStreamInfo(std::span<const uint8_t> content);

/// A frame header, as far as counting needs it.
struct FrameHeader {
  bool variable = false;  ///< variable block size: `number` is a sample number
  uint64_t number = 0;    ///< the frame number, or the first sample's number
  uint32_t block = 0;     ///< samples per channel in the frame
  size_t size = 0;        ///< the header's bytes, CRC-8 included
};

/// The frame header at the start of `bytes`, when one is there whose CRC-8
/// holds and whose rate, channels and sample size agree with `info`.
std::optional<FrameHeader> ParseFrameHeader(std::span<const uint8_t> bytes, const StreamInfo& info);

/// The samples per channel of the frames from `first` (the first frame's
/// offset) to the end of the stream, from the last frame found within the
/// last bytes of the stream: one whose header holds and that a frame before
/// it confirms (numbers that run on into it), or the first frame itself;
/// counted whole when its CRC-16 holds up to the end (or an ID3v1 tag there),
/// else as far as its first sample.
/// nullopt when none is found. Reads at most the last 1 MiB, or twice the
/// largest frame STREAMINFO states when that is more. Errors: input/output.
io::Result<std::optional<uint64_t>> CountFromLastFrame(io::Stream& stream, uint64_t first, uint64_t end,
                                                       const StreamInfo& info);

/// The properties of the located stream. Errors: the decoding error of
/// `Flac` for a STREAMINFO with no rate or no channels; input/output.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout);

}  // namespace tagforge::formats::flac
