// SPDX-License-Identifier: MIT
// The audio properties of AAC in ADTS frames, counted by walking the frame
// headers: each gives its length and its raw data blocks of 1024 samples.
// ADTS names the profile but not an implicit SBR or PS extension, which
// only the audio shows: such a stream reads as its core, "AAC LC" at the
// rate in its headers (half of what a decoder with SBR plays).
#include "formats/aac/aac_properties.h"

#include <algorithm>

#include "formats/container.h"
#include "formats/mpeg/mpeg_frame.h"

namespace tagforge::formats::aac {
namespace {

// By the profile field: the MPEG-4 audio object type less one.
constexpr const char* kCodecs[4] = {"AAC Main", "AAC LC", "AAC SSR", "AAC LTP"};

}  // namespace

io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout) {
  const mpeg_family::EndTags& end = layout.end;
  const uint64_t audio_end = std::max(layout.audio_start, end.id3v1 ? end.id3v1->offset : end.length);
  const Region audio{layout.audio_start, audio_end - layout.audio_start};
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> first,
                      ReadRegion(stream, Region{audio.offset, std::min<uint64_t>(audio.size, 7)}));
  const std::optional<mpeg::FrameHeader> h = mpeg::ParseAdtsHeader(first);
  if (!h) return DecodingError(FileType::kAac, "Failed to find an ADTS frame");
  // Channel configuration 0 leaves the layout to a program element inside
  // the audio, which is not read here.
  if (h->channels == 0) return DecodingError(FileType::kAac, "Found an ADTS stream without a channel configuration");

  TF_ASSIGN_OR_RETURN(mpeg::FrameWalk walk, mpeg::WalkFrames(stream, FileType::kAac, audio));
  if (walk.frames == 0) return DecodingError(FileType::kAac, "Failed to find an ADTS frame");

  AudioProperties p;
  p.file_type = FileType::kAac;
  p.codec = kCodecs[h->layer & 3];
  p.sample_rate = h->sample_rate;
  p.channels = h->channels == 7 ? 8 : h->channels;
  p.exact = walk.complete;
  uint64_t samples = walk.samples;
  // The bit rate is over all of the stream's bytes, a last frame that the
  // end cut off (and does not decode) among them.
  const uint64_t bytes = audio.size;
  if (!walk.complete) {
    samples = static_cast<uint64_t>(static_cast<double>(audio.size) / static_cast<double>(walk.bytes) *
                                    static_cast<double>(walk.samples));
  } else {
    p.samples = samples;
  }
  p.duration_ms = DurationMsOf(samples, p.sample_rate);
  p.bitrate = BitrateOf(bytes, p.duration_ms);
  return p;
}

}  // namespace tagforge::formats::aac
