// SPDX-License-Identifier: MIT
#include "formats/mpeg/mpeg_frame.h"

#include <algorithm>

#include "formats/mpeg_family/mpeg_family_tags.h"
#include "io/window_reader.h"

namespace tagforge::formats::mpeg {
namespace {

// Bit rates in kbit/s by [row][index]: MPEG-1 layers I, II, III, then
// MPEG-2/2.5 layer I and layers II/III. Index 0 (free) and 15 are refused.
constexpr uint16_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};
constexpr uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

// Longest frame of either kind: an ADTS frame length is 13 bits.
constexpr uint64_t kMaxFrame = 8191;
constexpr size_t kMaxHeader = 7;

}  // namespace

std::optional<FrameHeader> ParseFrameHeader(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  uint8_t version = (b[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  uint8_t layer = (b[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
  uint8_t rate_index = b[2] >> 4;
  uint8_t sample_index = (b[2] >> 2) & 3;
  if (version == 1 || layer == 0 || sample_index == 3) return std::nullopt;
  bool mpeg1 = version == 3;
  int row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  uint32_t bit_rate = uint32_t{kBitRates[row][rate_index]} * 1000;
  if (bit_rate == 0) return std::nullopt;
  uint32_t sample_rate = kMpeg1Rates[sample_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  uint32_t padding = (b[2] >> 1) & 1;

  FrameHeader h;
  h.sample_rate = sample_rate;
  h.channels = (b[3] >> 6) == 3 ? 1 : 2;
  if (layer == 3) {
    h.length = (12 * bit_rate / sample_rate + padding) * 4;
  } else {
    uint32_t factor = (layer == 1 && !mpeg1) ? 72 : 144;
    h.length = factor * bit_rate / sample_rate + padding;
  }
  h.stream_key = static_cast<uint32_t>(b[1] & 0x1E) << 8 | sample_index;
  h.bit_rate = bit_rate;
  h.layer = static_cast<uint8_t>(4 - layer);
  h.mpeg1 = mpeg1;
  h.samples = layer == 3 ? 384 : (layer == 1 && !mpeg1) ? 576 : 1152;
  return h;
}

std::optional<FrameHeader> ParseAdtsHeader(std::span<const uint8_t> b) {
  // Sync, then layer bits 0.
  if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  uint8_t sample_index = (b[2] >> 2) & 0xF;
  if (sample_index >= 13) return std::nullopt;
  uint32_t length = uint32_t{b[3] & 3u} << 11 | uint32_t{b[4]} << 3 | b[5] >> 5;
  uint32_t header = (b[1] & 1) ? 7 : 9;  // protection_absent
  if (length < header) return std::nullopt;
  FrameHeader h;
  h.length = length;
  h.sample_rate = kAdtsRates[sample_index];
  h.channels = static_cast<uint8_t>((b[2] & 1) << 2 | b[3] >> 6);
  // MPEG version bit, profile and sampling index.
  h.stream_key = static_cast<uint32_t>(b[1] & 0x08) << 8 | (b[2] & 0xFC);
  h.samples = static_cast<uint16_t>(1024 * ((b[6] & 3) + 1));  // raw data blocks in the frame
  h.layer = static_cast<uint8_t>(b[2] >> 6);
  return h;
}

io::Result<uint64_t> FindFirstFrame(io::Stream& stream, formats::FileType type, Region audio) {
  bool adts = type == formats::FileType::kAac;
  auto none = [&] {
    return DecodingError(type, adts ? "Failed to find an ADTS frame" : "Failed to find an MPEG frame");
  };
  if (audio.size == 0) return none();
  size_t header_size = adts ? 7 : 4;
  auto parse = adts ? ParseAdtsHeader : ParseFrameHeader;
  // Nearly every stream has its first frame right at the start, so a small
  // window is read first and the whole search window only when that fails.
  size_t searched = 0;
  for (uint64_t reach : {uint64_t{4096}, kFrameSearch}) {
    // The window plus room for the frame that confirms a candidate.
    Region window{audio.offset, std::min<uint64_t>(audio.size, reach + kMaxFrame + kMaxHeader)};
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, formats::ReadRegion(stream, window));
    std::span<const uint8_t> b(bytes);
    size_t last = static_cast<size_t>(std::min<uint64_t>(b.size(), reach));
    for (size_t i = searched; i < last; ++i) {
      if (b[i] != 0xFF) continue;
      auto first = parse(b.subspan(i));
      if (!first) continue;
      uint64_t next = i + uint64_t{first->length};
      // A frame that ends the audio has no successor to confirm it.
      if (next + header_size > audio.size) return audio.offset + i;
      if (next + header_size <= b.size()) {
        auto second = parse(b.subspan(static_cast<size_t>(next)));
        if (second && second->stream_key == first->stream_key) return audio.offset + i;
      }
    }
    searched = last;
    if (window.size == audio.size) break;  // all of the audio was looked at
  }
  return none();
}

io::Result<FrameWalk> WalkFrames(io::Stream& stream, formats::FileType type, Region audio) {
  const bool adts = type == formats::FileType::kAac;
  const size_t header_size = adts ? 7 : 4;
  auto parse = adts ? ParseAdtsHeader : ParseFrameHeader;
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  const uint64_t end = std::min(audio.end(), length);
  io::WindowReader reader(stream, length);
  // The header at `at`, when it is one of the stream's (`key`) and its
  // frame fits in the audio.
  auto header_at = [&](uint64_t at, std::optional<uint32_t> key) -> io::Result<std::optional<FrameHeader>> {
    if (at >= end || end - at < header_size) return std::optional<FrameHeader>();
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, reader.At(at, header_size, end));
    std::optional<FrameHeader> h = parse(bytes);
    if (!h || (key && h->stream_key != *key) || h->length > end - at) return std::optional<FrameHeader>();
    return h;
  };
  // The next frame of the stream from `from`, confirmed by the one after it
  // (or by the end of the audio), no further than kFrameSearch bytes on.
  auto resync = [&](uint64_t from, uint32_t key) -> io::Result<std::optional<uint64_t>> {
    const uint64_t last = std::min(end, from + kFrameSearch);
    for (uint64_t at = from; at < last; ++at) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, reader.At(at, 1, end));
      if (b.empty() || b[0] != 0xFF) continue;
      TF_ASSIGN_OR_RETURN(std::optional<FrameHeader> h, header_at(at, key));
      if (!h) continue;
      const uint64_t next = at + h->length;
      if (end - next < header_size) return std::optional(at);
      TF_ASSIGN_OR_RETURN(std::optional<FrameHeader> second, header_at(next, key));
      if (second) return std::optional(at);
    }
    return std::optional<uint64_t>();
  };

  FrameWalk walk;
  std::optional<uint32_t> key;
  uint64_t at = audio.offset;
  for (;;) {
    if (at >= end || end - at < header_size) {
      walk.complete = true;
      break;
    }
    TF_ASSIGN_OR_RETURN(std::optional<FrameHeader> h, header_at(at, key));
    if (!h && key && !adts) {
      // A last MPEG audio frame that the end cuts off still plays, as far
      // as it goes; a cut ADTS frame does not decode.
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, reader.At(at, header_size, end));
      std::optional<FrameHeader> cut = parse(bytes);
      if (cut && cut->stream_key == *key && cut->length > end - at) {
        ++walk.frames;
        walk.samples += cut->samples;
        walk.bytes += end - at;
        walk.complete = true;
        break;
      }
    }
    if (!h) {
      if (!key) break;  // no first frame here
      TF_ASSIGN_OR_RETURN(std::optional<uint64_t> found, resync(at + 1, *key));
      if (!found) {
        // What is left is no part of the stream if it is shorter than the
        // search; else more frames may lie behind it.
        walk.complete = end - at <= kFrameSearch;
        break;
      }
      at = *found;
      continue;
    }
    if (!key) {
      key = h->stream_key;
      walk.first_bit_rate = h->bit_rate;
    }
    if (h->bit_rate != walk.first_bit_rate) walk.constant_bit_rate = false;
    ++walk.frames;
    walk.samples += h->samples;
    walk.bytes += h->length;
    at += h->length;
  }
  return walk;
}

}  // namespace tagforge::formats::mpeg
