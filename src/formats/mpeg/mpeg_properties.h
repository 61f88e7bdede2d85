// SPDX-License-Identifier: MIT
// The audio properties of MPEG audio: from the information frame's frame
// count and LAME tag when the stream has them, else by walking the frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/mpeg/mpeg_frame.h"
#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/properties.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mpeg {

/// What the first frame says of the stream when it is an information frame.
struct InfoFrame {
  bool found = false;   ///< a Xing, Info or VBRI header
  bool cbr = false;     ///< "Info": written for a constant bit rate
  uint32_t frames = 0;  ///< the frames of audio behind it; 0: not given
  uint32_t bytes = 0;   ///< the bytes of the stream; 0: not given
  /// From the LAME tag: the encoder's name ("LAME3.100"), its bit-rate
  /// mode, the target of an ABR encoding (kbit/s), and the samples it put
  /// in front of the audio and behind it.
  std::optional<std::string> encoder;
  std::optional<std::string> mode;
  uint32_t abr_rate = 0;
  bool gapless = false;  ///< delay and padding were read
  uint32_t delay = 0;
  uint32_t padding = 0;
};

/// The information headers of `frame` (the first frame's bytes, or as many
/// of them as there are), whose header is `h`.
InfoFrame ParseInfoFrame(std::span<const uint8_t> frame, const FrameHeader& h);

/// The properties of the located stream. Errors: the decoding error of
/// `Mpeg` when no frame is found; input/output.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout);

}  // namespace tagforge::formats::mpeg
