// SPDX-License-Identifier: MIT
#include "formats/mpc/mpc_properties.h"

#include "formats/mpc/mpc_file.h"

namespace tagforge::formats::mpc {
namespace {

// As Locate reads it.
constexpr uint64_t kHeaderRead = 4096;
constexpr uint64_t kFrameSamples = 1152;

}  // namespace

// Layout does not carry the stream header, so it is read and parsed again at audio_start, where
// Locate found the marker.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout) {
  TF_TRY(stream.SeekTo(layout.audio_start));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kHeaderRead));
  TF_ASSIGN_OR_RETURN(StreamHeader h, ParseStreamHeader(head));

  AudioProperties p;
  p.file_type = FileType::kMpc;
  p.codec = h.version == 7 ? "Musepack SV7" : "Musepack SV8";
  p.sample_rate = h.sample_rate;
  p.channels = h.channels;
  uint64_t samples = 0;
  if (h.version == 7) {
    // A frame count of 32 bits: the product fits in 64.
    const uint64_t frames = h.frames_or_samples;
    const uint32_t last = h.last_frame_samples;
    // Testing for zero frames first keeps frames - 1 from wrapping. Ten frames with a last length
    // of 500 give 9 * 1152 + 500 = 10868 samples; a last length of 0 or above 1152 counts as a
    // whole frame, giving 11520.
    samples = frames == 0                         ? 0
              : last > 0 && last <= kFrameSamples ? (frames - 1) * kFrameSamples + last
                                                  : frames * kFrameSamples;
  } else {
    // Silence as long as the stream or longer gives 0, where the unsigned subtraction would wrap.
    samples = h.frames_or_samples > h.beginning_silence ? h.frames_or_samples - h.beginning_silence : 0;
  }
  p.samples = samples;
  p.exact = true;
  p.duration_ms = static_cast<double>(samples) * 1000.0 / h.sample_rate;
  const mpeg_family::EndTags& end = layout.end;
  const uint64_t audio_end = end.ape ? end.ape->whole.offset : end.ape_end;
  const uint64_t bytes = audio_end > layout.audio_start ? audio_end - layout.audio_start : 0;
  // Bits per millisecond equal kbit/s: 1000000 bytes over 40000 ms give 200. The stream header's
  // bytes count too.
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  return p;
}

}  // namespace tagforge::formats::mpc
