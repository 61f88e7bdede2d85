// SPDX-License-Identifier: MIT
// The audio properties of MP4 files, from the first sound track's headers
// and sample tables, with its edit list applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/mp4/mp4_file.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mp4 {

/// An MPEG-4 AudioSpecificConfig, as far as naming the codec needs it.
struct AudioSpecificConfig {
  uint32_t object_type = 0;  ///< 2 LC, 5 SBR (HE-AAC), 29 PS (HE-AAC v2), ...
  uint32_t sample_rate = 0;  ///< the output rate (with SBR, the extension's)
  uint32_t channel_config = 0;
  bool sbr = false;
  bool ps = false;
};
std::optional<AudioSpecificConfig> ParseAudioSpecificConfig(std::span<const uint8_t> bytes);

/// What an "esds" body (version and flags first) says of its stream.
struct EsdsConfig {
  uint8_t object_type = 0;  ///< 0x40 MPEG-4 audio, 0x69/0x6B MPEG audio
  uint32_t avg_bitrate = 0;
  std::optional<AudioSpecificConfig> asc;
};
std::optional<EsdsConfig> ParseEsds(std::span<const uint8_t> body);

/// The properties of the located file's first sound track. Errors (decoding
/// errors of `Mp4`): no "moov", no track with samples, a sample entry with
/// no rate or channels, a sample table or edit list that runs past its atom;
/// the bad-atom error; input/output.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout);

}  // namespace tagforge::formats::mp4
