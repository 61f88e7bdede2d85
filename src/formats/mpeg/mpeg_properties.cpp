// SPDX-License-Identifier: MIT
// The audio properties of MPEG audio. The first frame may be an information
// frame instead of audio: a Xing ("Xing" for VBR, "Info" for CBR) or VBRI
// header with the stream's frame count, and behind a Xing header the LAME
// tag with the encoder's name, its delay and its padding. A plausible frame
// count gives the length at once; otherwise every frame header is walked.
#include "formats/mpeg/mpeg_properties.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/container.h"
#include "formats/mpeg/mpeg_file.h"
#include "formats/mpeg/mpeg_frame.h"
#include "io/endian.h"

namespace tagforge::formats::mpeg {
namespace {

// The samples a layer III decoder puts out before the first of the stream;
// the padding the LAME tag states includes them.
constexpr uint64_t kDecoderDelay = 529;

bool Has(std::span<const uint8_t> bytes, size_t at, std::string_view magic) { return HasAt(bytes, at, magic); }

// Where a Xing header stands in a layer III frame: behind the header and
// the side information.
size_t XingOffset(const FrameHeader& h) {
  if (h.mpeg1) return 4 + (h.channels == 1 ? 17 : 32);
  return 4 + (h.channels == 1 ? 9 : 17);
}

// The shortest frame this stream's version and layer can have: a bound on
// how many frames the audio can hold.
uint64_t ShortestFrame(const FrameHeader& h) {
  // 8 kbit/s is the lowest rate of MPEG-2 layers II and III, 32 kbit/s of
  // the others.
  const uint64_t rate = (!h.mpeg1 && h.layer != 1) ? 8000 : 32000;
  const uint64_t factor = h.layer == 1 ? 48 : (h.layer == 3 && !h.mpeg1) ? 72 : 144;
  return std::max<uint64_t>(1, factor * rate / h.sample_rate);
}

const char* CodecOf(const FrameHeader& h) { return h.layer == 1 ? "MP1" : h.layer == 2 ? "MP2" : "MP3"; }

}  // namespace

InfoFrame ParseInfoFrame(std::span<const uint8_t> frame, const FrameHeader& h) {
  InfoFrame info;
  if (h.layer == 3) {
    const size_t at = XingOffset(h);
    const bool xing = Has(frame, at, "Xing");
    if (xing || Has(frame, at, "Info")) {
      info.found = true;
      info.cbr = !xing;
      size_t p = at + 8;
      if (frame.size() < p) return info;
      const uint32_t flags = io::LoadU32Be(frame.data() + at + 4);
      auto field = [&](uint32_t flag, size_t size) -> std::optional<size_t> {
        if ((flags & flag) == 0) return std::nullopt;
        if (frame.size() - p < size) {
          p = frame.size();
          return std::nullopt;
        }
        const size_t here = p;
        p += size;
        return here;
      };
      if (auto f = field(1, 4)) info.frames = io::LoadU32Be(frame.data() + *f);
      if (auto f = field(2, 4)) info.bytes = io::LoadU32Be(frame.data() + *f);
      static_cast<void>(field(4, 100));  // the seek table
      static_cast<void>(field(8, 4));    // the quality
      // The LAME tag: 9 bytes of encoder name, then the fields up to the
      // delay and padding (12 bits each) at 21.
      if (frame.size() - p >= 24) {
        const std::span<const uint8_t> lame = frame.subspan(p, 24);
        std::string name;
        for (size_t i = 0; i < 9; ++i) {
          const uint8_t c = lame[i];
          if (c == 0) break;
          name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.starts_with("LAME") || name.starts_with("L3.99") || name.starts_with("Lavc") ||
            name.starts_with("Lavf")) {
          info.encoder = name;
          const uint8_t method = lame[9] & 0x0F;
          // 0 (and what no encoder writes) says nothing; "Xing" or "Info" then does.
          if (method == 1 || method == 8) info.mode = "CBR";
          if (method == 2 || method == 9) info.mode = "ABR";
          if (method >= 3 && method <= 6) info.mode = "VBR";
          if (method == 2 || method == 9) info.abr_rate = lame[20];
          info.gapless = true;
          info.delay = static_cast<uint32_t>(lame[21]) << 4 | lame[22] >> 4;
          info.padding = static_cast<uint32_t>(lame[22] & 0x0F) << 8 | lame[23];
        }
      }
      return info;
    }
  }
  // VBRI: 32 bytes behind the header, in any layer III frame.
  if (Has(frame, 36, "VBRI") && frame.size() >= 36 + 18) {
    info.found = true;
    info.bytes = io::LoadU32Be(frame.data() + 36 + 10);
    info.frames = io::LoadU32Be(frame.data() + 36 + 14);
  }
  return info;
}

io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout) {
  const mpeg_family::EndTags& end = layout.end;
  const uint64_t audio_end = std::max(layout.audio_start, end.ape ? end.ape->whole.offset : end.ape_end);
  const Region audio{layout.audio_start, audio_end - layout.audio_start};
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> first,
                      ReadRegion(stream, Region{audio.offset, std::min<uint64_t>(audio.size, 4)}));
  const std::optional<FrameHeader> h = ParseFrameHeader(first);
  if (!h) return DecodingError(FileType::kMpeg, "Failed to find an MPEG frame");

  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> frame,
                      ReadRegion(stream, Region{audio.offset, std::min<uint64_t>(audio.size, h->length)}));
  const InfoFrame info = ParseInfoFrame(frame, *h);
  // An information frame holds no audio.
  const Region frames_region = info.found && h->length <= audio.size
                                   ? Region{audio.offset + h->length, audio.size - h->length}
                                   : audio;

  AudioProperties p;
  p.file_type = FileType::kMpeg;
  p.codec = CodecOf(*h);
  p.sample_rate = h->sample_rate;
  p.channels = h->channels;

  // A count that more frames than the audio can hold would need is not the
  // stream's: the frames are counted instead.
  // Nor is one of a stream shorter than the bytes it states: the file was
  // cut, and its frames are counted instead.
  const bool cut = info.bytes > audio.size;
  const bool count_plausible = info.frames > 0 && info.frames <= frames_region.size / ShortestFrame(*h) + 1 && !cut;
  uint64_t samples = 0;
  uint64_t bytes = frames_region.size;
  bool exact = true;
  if (count_plausible) {
    samples = uint64_t{info.frames} * h->samples;
    if (info.bytes > 0 && info.bytes <= audio.size) bytes = std::min<uint64_t>(bytes, info.bytes);
    p.bitrate_mode = info.mode ? *info.mode : info.cbr ? "CBR" : "VBR";
    if (*p.bitrate_mode == "CBR") p.nominal_bitrate = h->bit_rate / 1000.0;
  } else {
    TF_ASSIGN_OR_RETURN(FrameWalk walk, WalkFrames(stream, FileType::kMpeg, frames_region));
    if (walk.frames == 0) return DecodingError(FileType::kMpeg, "Failed to find an MPEG frame");
    samples = walk.samples;
    bytes = walk.bytes;
    exact = walk.complete;
    if (!walk.complete) {
      // The frames behind the damage are estimated from the bit rate of
      // those counted.
      samples = static_cast<uint64_t>(static_cast<double>(frames_region.size) / static_cast<double>(walk.bytes) * static_cast<double>(walk.samples));
      bytes = frames_region.size;
    }
    p.bitrate_mode = info.mode ? *info.mode : walk.constant_bit_rate ? "CBR" : "VBR";
    if (walk.constant_bit_rate) p.nominal_bitrate = walk.first_bit_rate / 1000.0;
  }
  if (info.abr_rate > 0 && p.bitrate_mode == "ABR") p.nominal_bitrate = info.abr_rate;
  if (info.gapless && !cut) {
    p.encoder_delay = info.delay;
    p.encoder_padding = info.padding;
    const uint64_t trimmed = uint64_t{info.delay} + info.padding;
    samples = samples > trimmed ? samples - trimmed : 0;
  } else if (info.gapless) {
    // The padding went with the end. The decoder's own delay, which the
    // stated padding allows for, is still there at the start.
    p.encoder_delay = info.delay;
    const uint64_t trimmed = uint64_t{info.delay} + kDecoderDelay;
    samples = samples > trimmed ? samples - trimmed : 0;
  }
  p.encoder = info.encoder;
  p.exact = exact;
  if (exact) p.samples = samples;
  p.duration_ms = DurationMsOf(samples, p.sample_rate);
  p.bitrate = BitrateOf(bytes, p.duration_ms);
  return p;
}

}  // namespace tagforge::formats::mpeg
