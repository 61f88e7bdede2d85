// SPDX-License-Identifier: MIT
#include "formats/flac/flac_properties.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/container.h"
#include "io/endian.h"

namespace tagforge::formats::flac {
namespace {

constexpr uint64_t kTailSearch = uint64_t{1} << 20;
constexpr uint64_t kLargestTailSearch = uint64_t{16} << 20;
constexpr size_t kCandidates = 256;

constexpr uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
constexpr uint32_t kSampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};

uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// The UTF-8-like coded number at the start of `bytes` (up to 36 bits in 7
// bytes) and its length; nullopt for a malformed one.
std::optional<std::pair<uint64_t, size_t>> CodedNumber(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return std::pair(uint64_t{lead}, size_t{1});
  size_t length = 0;
  uint64_t value = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4, value = lead & 0x07;
  } else if (lead >= 0xF8 && lead < 0xFC) {
    length = 5, value = lead & 0x03;
  } else if (lead >= 0xFC && lead < 0xFE) {
    length = 6, value = lead & 0x01;
  } else if (lead == 0xFE) {
    length = 7, value = 0;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (bytes[i] & 0x3F);
  }
  return std::pair(value, length);
}

// CRC-16 (polynomial 0x8005) of a frame; over a whole frame, its own CRC
// included, it is 0.
uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

}  // namespace

std::optional<StreamInfo> ParseStreamInfo(std::span<const uint8_t> c) {
  if (c.size() < 18) return std::nullopt;
  StreamInfo info;
  info.min_block = io::LoadU16Be(c.data());
  info.max_block = io::LoadU16Be(c.data() + 2);
  info.max_frame = io::LoadU24Be(c.data() + 7);
  info.sample_rate = io::LoadU24Be(c.data() + 10) >> 4;
  info.channels = ((c[12] >> 1) & 7u) + 1u;
  info.bits_per_sample = ((c[12] & 1u) << 4 | c[13] >> 4u) + 1u;
  info.total_samples = uint64_t{c[13] & 0x0Fu} << 32 | io::LoadU32Be(c.data() + 14);
  return info;
}

std::optional<FrameHeader> ParseFrameHeader(std::span<const uint8_t> b, const StreamInfo& info) {
  if (b.size() < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return std::nullopt;
  const uint8_t block_code = b[2] >> 4;
  const uint8_t rate_code = b[2] & 0x0F;
  const uint8_t channel_code = b[3] >> 4;
  const uint8_t size_code = (b[3] >> 1) & 7;
  if (block_code == 0 || rate_code == 15 || channel_code > 10 || size_code == 3 || (b[3] & 1) != 0)
    return std::nullopt;
  const uint32_t channels = channel_code < 8 ? channel_code + 1u : 2u;
  if (channels != info.channels) return std::nullopt;
  if (size_code != 0 && kSampleSizes[size_code] != info.bits_per_sample) return std::nullopt;
  if (rate_code >= 1 && rate_code <= 11 && kRates[rate_code] != info.sample_rate) return std::nullopt;

  FrameHeader h;
  h.variable = (b[1] & 1) != 0;
  auto number = CodedNumber(b.subspan(4));
  // A frame number has at most 31 bits, in 6 bytes.
  if (!number || (!h.variable && number->second > 6)) return std::nullopt;
  h.number = number->first;
  size_t at = 4 + number->second;
  auto take = [&](size_t n) -> std::optional<uint32_t> {
    if (b.size() - at < n) return std::nullopt;
    const uint32_t v = n == 1 ? b[at] : io::LoadU16Be(b.data() + at);
    at += n;
    return v;
  };
  if (block_code == 1) {
    h.block = 192;
  } else if (block_code <= 5) {
    h.block = 576u << (block_code - 2);
  } else if (block_code <= 7) {
    auto v = take(block_code == 6 ? 1 : 2);
    if (!v) return std::nullopt;
    h.block = *v + 1;
  } else {
    h.block = 256u << (block_code - 8);
  }
  if (rate_code >= 12) {
    auto v = take(rate_code == 12 ? 1 : 2);
    if (!v) return std::nullopt;
    const uint32_t rate = rate_code == 12 ? *v * 1000 : rate_code == 13 ? *v : *v * 10;
    if (rate != info.sample_rate) return std::nullopt;
  }
  if (at >= b.size() || Crc8(b.first(at)) != b[at]) return std::nullopt;
  h.size = at + 1;
  return h;
}

io::Result<std::optional<uint64_t>> CountFromLastFrame(io::Stream& stream, uint64_t first, uint64_t end,
                                                       const StreamInfo& info) {
  using Found = std::optional<uint64_t>;
  if (end <= first) return Found();
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, ReadRegion(stream, Region{first, std::min<uint64_t>(end - first, 16)}));
  const std::optional<FrameHeader> first_frame = ParseFrameHeader(head, info);
  if (!first_frame) return Found();

  const uint64_t reach =
      std::min(std::max(kTailSearch, std::min(uint64_t{info.max_frame} * 2 + 64, kLargestTailSearch)), end - first);
  const uint64_t from = end - reach;
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> tail, ReadRegion(stream, Region{from, reach}));
  const std::span<const uint8_t> t(tail);

  // The last frame headers of the tail, no more than kCandidates of them:
  // the last frame and the one before it are among them in any real stream,
  // and a tail of false syncs costs no more memory than a few.
  struct Candidate {
    uint64_t offset;
    FrameHeader header;
  };
  std::array<Candidate, kCandidates> ring{};
  size_t seen = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != 0xFF || (t[i + 1] & 0xFE) != 0xF8) continue;
    std::optional<FrameHeader> h = ParseFrameHeader(t.subspan(i, std::min<size_t>(16, t.size() - i)), info);
    if (!h || h->variable != first_frame->variable) continue;
    ring[seen % kCandidates] = {from + i, *h};
    ++seen;
  }
  const size_t kept = std::min(seen, kCandidates);
  auto candidate = [&](size_t back) -> const Candidate& { return ring[(seen - 1 - back) % kCandidates]; };
  // Where a frame's stream goes on: the number the frame after it carries.
  auto next_number = [](const FrameHeader& h) { return h.variable ? h.number + h.block : h.number + 1; };
  // The samples in front of a frame. Fixed blocks: every frame before the
  // last has the first one's size.
  auto before = [&](const FrameHeader& h) { return h.variable ? h.number : h.number * first_frame->block; };
  // A last frame counts whole when its CRC-16 holds up to the end of the
  // stream, or up to an ID3v1 tag there; else it was cut or damaged, and a
  // decoder drops it.
  const bool id3v1 = t.size() >= 128 && t[t.size() - 128] == 'T' && t[t.size() - 127] == 'A' &&
                     t[t.size() - 126] == 'G';
  auto whole = [&](uint64_t offset) {
    const size_t at = static_cast<size_t>(offset - from);
    return Crc16(t.subspan(at)) == 0 ||
           (id3v1 && at < t.size() - 128 && Crc16(t.subspan(at, t.size() - 128 - at)) == 0);
  };
  for (size_t back = 0; back < kept; ++back) {
    const Candidate& c = candidate(back);
    bool confirmed = c.offset == first;
    for (size_t earlier = back + 1; earlier < kept && !confirmed; ++earlier)
      confirmed = next_number(candidate(earlier).header) == c.header.number;
    if (!confirmed) continue;
    return Found(whole(c.offset) ? before(c.header) + c.header.block : before(c.header));
  }
  return Found();
}

io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout) {
  const Region content{layout.stream_info.region.offset + kBlockHeaderSize, 18};
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadRegion(stream, content));
  const std::optional<StreamInfo> info = ParseStreamInfo(bytes);
  if (!info || info->sample_rate == 0) return DecodingError(FileType::kFlac, "Found a STREAMINFO block with no sample rate");

  AudioProperties p;
  p.file_type = FileType::kFlac;
  p.codec = "FLAC";
  p.lossless = true;
  p.sample_rate = info->sample_rate;
  p.channels = info->channels;
  p.bits_per_sample = info->bits_per_sample;
  const uint64_t audio_bytes = layout.length > layout.audio ? layout.length - layout.audio : 0;
  std::optional<uint64_t> samples;
  if (info->total_samples > 0) {
    samples = info->total_samples;
  } else {
    TF_ASSIGN_OR_RETURN(samples, CountFromLastFrame(stream, layout.audio, layout.length, *info));
  }
  p.exact = samples.has_value();
  p.samples = samples;
  p.duration_ms = DurationMsOf(samples.value_or(0), p.sample_rate);
  p.bitrate = BitrateOf(audio_bytes, p.duration_ms);
  return p;
}

}  // namespace tagforge::formats::flac
