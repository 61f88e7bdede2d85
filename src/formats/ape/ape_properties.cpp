// SPDX-License-Identifier: MIT
#include "formats/ape/ape_properties.h"

#include "formats/ape/ape_file.h"

namespace tagforge::formats::ape {
namespace {

// As Locate reads it: the descriptor and header with room to spare.
constexpr uint64_t kHeaderRead = 4096;

}  // namespace

// Derives the sample count, duration and average bitrate from the header at the start of the audio
// and the tag positions in the layout, without decoding a frame.
io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout) {
  TF_TRY(stream.SeekTo(layout.audio_start));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kHeaderRead));
  TF_ASSIGN_OR_RETURN(StreamHeader h, ParseStreamHeader(head));
  // A stream without frames passes whatever its last-frame size, which the sample count then
  // ignores.
  if (h.total_frames != 0 && h.final_frame_blocks > h.blocks_per_frame)
    return DecodingError(FileType::kApe, "Invalid header");

  AudioProperties p;
  p.file_type = FileType::kApe;
  p.codec = "Monkey's Audio";
  p.lossless = true;
  p.sample_rate = h.sample_rate;
  p.channels = h.channels;
  p.bits_per_sample = h.bits;
  // Zero frames are handled apart because total_frames - 1 would wrap. Three frames of 73728 with
  // a last one of 1000 give 2 * 73728 + 1000 = 148456.
  const uint64_t samples =
      h.total_frames == 0 ? 0 : uint64_t{h.total_frames - 1} * h.blocks_per_frame + h.final_frame_blocks;
  p.samples = samples;
  p.exact = true;
  p.duration_ms = static_cast<double>(samples) * 1000.0 / h.sample_rate;
  const mpeg_family::EndTags& end = layout.end;
  const uint64_t audio_end = end.ape ? end.ape->whole.offset : end.ape_end;
  // An end before the start counts as no bytes, since the unsigned difference would wrap.
  const uint64_t bytes = audio_end > layout.audio_start ? audio_end - layout.audio_start : 0;
  // Bits per millisecond equal kilobits per second: 1,000,000 bytes over 200,000 ms give 40.
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  // The version in thousandths: 3990 is 3.99.
  p.encoder = "Monkey's Audio " + std::to_string(h.version / 1000) + "." + std::to_string(h.version % 1000 / 10);
  return p;
}

}  // namespace tagforge::formats::ape
