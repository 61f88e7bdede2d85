// SPDX-License-Identifier: MIT
#include "formats/wav/wav_properties.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "io/byte_reader.h"

namespace tagforge::formats::wav {
namespace {

constexpr uint16_t kPcm = 0x0001;
constexpr uint16_t kMsAdpcm = 0x0002;
constexpr uint16_t kFloat = 0x0003;
constexpr uint16_t kALaw = 0x0006;
constexpr uint16_t kMuLaw = 0x0007;
constexpr uint16_t kImaAdpcm = 0x0011;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// fmt with the extensible fields; longer bodies hold nothing we read.
constexpr size_t kFmtRead = 40;
constexpr size_t kDs64Read = 28;
// The tail shared by every subformat GUID whose first two bytes are a
// format tag.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Format {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  uint16_t samples_per_block = 0;  ///< IMA ADPCM
};

io::Result<std::vector<uint8_t>> ReadHead(io::Stream& stream, const riff::Chunk& chunk, size_t most) {
  TF_TRY(stream.SeekTo(chunk.body()));
  return stream.ReadUpTo(std::min<uint64_t>(chunk.size, most));
}

Format ParseFormat(std::span<const uint8_t> body) {
  io::ByteReader r(body);
  Format f;
  f.tag = r.ReadU16Le();
  f.channels = r.ReadU16Le();
  f.rate = r.ReadU32Le();
  f.byte_rate = r.ReadU32Le();
  f.block_align = r.ReadU16Le();
  f.bits = r.ReadU16Le();
  const uint16_t extra = r.ReadU16Le();
  if (!r.ok() || extra == 0) return f;
  if (f.tag == kImaAdpcm && extra >= 2) f.samples_per_block = r.ReadU16Le();
  if (f.tag == kExtensible && extra >= 22 && r.Has(22)) {
    r.Skip(2 + 4);  // valid bits, channel mask
    const uint16_t sub = r.ReadU16Le();
    std::span<const uint8_t> tail = r.ReadBytes(kGuidTail.size());
    if (std::equal(tail.begin(), tail.end(), kGuidTail.begin())) f.tag = sub;
  }
  return f;
}

std::string CodecOf(uint16_t tag) {
  switch (tag) {
    case kPcm:
      return "PCM";
    case kFloat:
      return "IEEE float";
    case kALaw:
      return "A-law";
    case kMuLaw:
      return "mu-law";
    case kMsAdpcm:
      return "MS ADPCM";
    case kImaAdpcm:
      return "IMA ADPCM";
    default: {
      char name[32];
      std::snprintf(name, sizeof name, "WAVE format 0x%04X", static_cast<unsigned>(tag));
      return name;
    }
  }
}

// Formats of a fixed size per sample frame: the data size counts them.
bool IsFramed(uint16_t tag) { return tag == kPcm || tag == kFloat || tag == kALaw || tag == kMuLaw; }

// The samples of IMA ADPCM blocks: each holds samples_per_block, a last
// short one 1 for its header and 2 per byte of a channel after it.
std::optional<uint64_t> ImaSamples(const Format& f, uint64_t bytes) {
  if (f.samples_per_block == 0) return std::nullopt;
  const uint64_t header = uint64_t{4} * f.channels;
  uint64_t samples = bytes / f.block_align * f.samples_per_block;
  const uint64_t rest = bytes % f.block_align;
  if (rest >= header) samples += 1 + (rest - header) * 2 / f.channels;
  return samples;
}

}  // namespace

io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> fmt_body, ReadHead(stream, layout.fmt, kFmtRead));
  const Format f = ParseFormat(fmt_body);
  if (f.channels == 0 || f.rate == 0 || f.block_align == 0)
    return DecodingError(FileType::kWav, "Invalid channel count or sample rate");

  // 64-bit sizes of an RF64 file: data size, then sample count.
  std::optional<uint64_t> ds64_data;
  std::optional<uint64_t> ds64_samples;
  if (layout.ds64) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> ds64, ReadHead(stream, *layout.ds64, kDs64Read));
    io::ByteReader r(ds64);
    r.Skip(8);  // the RIFF size
    const uint64_t data = r.ReadU64Le();
    const uint64_t samples = r.ReadU64Le();
    if (r.ok()) {
      ds64_data = data;
      ds64_samples = samples;
    }
  }
  uint64_t bytes = 0;
  if (layout.data) {
    TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
    const riff::Chunk& data = *layout.data;
    bytes = data.size == kUnknownSize && ds64_data ? *ds64_data : data.size;
    bytes = std::min(bytes, length > data.body() ? length - data.body() : 0);
  }
  std::optional<uint64_t> fact;
  if (layout.fact && !IsFramed(f.tag)) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> body, ReadHead(stream, *layout.fact, 4));
    if (body.size() == 4) fact = io::LoadU32Le(body.data());
    if (fact == kUnknownSize) fact = ds64_samples;
    // Some writers leave the count at 0 while the data holds audio.
    if (fact == 0 && bytes > 0) fact.reset();
  }

  AudioProperties p;
  p.file_type = FileType::kWav;
  p.codec = CodecOf(f.tag);
  p.lossless = f.tag == kPcm || f.tag == kFloat;
  p.sample_rate = f.rate;
  p.channels = f.channels;
  if (f.bits != 0) p.bits_per_sample = f.bits;
  std::optional<uint64_t> samples;
  if (IsFramed(f.tag)) {
    samples = bytes / f.block_align;
  } else if (fact) {
    samples = fact;
  } else if (f.tag == kImaAdpcm) {
    samples = ImaSamples(f, bytes);
  }
  if (samples) {
    p.samples = samples;
    p.exact = true;
    p.duration_ms = static_cast<double>(*samples) * 1000.0 / f.rate;
  } else if (f.byte_rate != 0) {
    p.duration_ms = static_cast<double>(bytes) * 1000.0 / f.byte_rate;
  }
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  return p;
}

}  // namespace tagforge::formats::wav
