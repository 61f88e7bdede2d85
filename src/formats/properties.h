// SPDX-License-Identifier: MIT
// What a file's audio stream is: its codec, length, rate, channels and bit
// rate, as its container's headers state them or let them be counted. Each
// container's folder computes them from the layout it locates anyway, reading
// only stream headers (and, where a length must be counted, frame or page
// headers through a bounded walk); no audio is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/file_types.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats {

struct AudioProperties {
  FileType file_type = FileType::kMpeg;
  std::string codec;  ///< "MP3", "AAC LC", "FLAC", "Opus", "PCM", ...
  bool lossless = false;
  /// The playback length in milliseconds: encoder delay and padding, the
  /// Opus pre-skip and an MP4 edit list already taken off.
  double duration_ms = 0;
  /// The per-channel sample count behind duration_ms, when the file gives
  /// it or lets it be counted.
  std::optional<uint64_t> samples;
  /// Whether duration_ms is counted (true) or estimated from a bit rate.
  bool exact = false;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  std::optional<uint32_t> bits_per_sample;
  /// kbit/s over the audio bytes and duration_ms.
  double bitrate = 0;
  /// kbit/s as the stream states it (Vorbis, a CBR MP3's first frame).
  std::optional<double> nominal_bitrate;
  std::optional<std::string> bitrate_mode;  ///< "CBR", "VBR", "ABR"
  std::optional<uint32_t> encoder_delay;    ///< samples taken off the start
  std::optional<uint32_t> encoder_padding;  ///< samples taken off the end
  std::optional<std::string> encoder;       ///< as the stream names it
};

/// The length of `samples` at `rate` Hz in milliseconds; 0 without a rate.
constexpr double DurationMsOf(uint64_t samples, uint32_t rate) {
  return rate == 0 ? 0 : static_cast<double>(samples) * 1000.0 / rate;
}

/// kbit/s of `bytes` over `duration_ms`; 0 without a duration.
constexpr double BitrateOf(uint64_t bytes, double duration_ms) {
  return duration_ms > 0 ? static_cast<double>(bytes) * 8.0 / duration_ms : 0;
}

/// Reads the properties of a stream of the container's type from its
/// position. Errors: the container's decoding errors, as reading tags gives
/// them; a header stating values no stream can have (0 Hz, no channels).
using PropertiesFn = io::Result<AudioProperties> (*)(io::Stream& stream);

}  // namespace tagforge::formats
