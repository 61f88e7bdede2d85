// SPDX-License-Identifier: MIT
#include "formats/aiff/aiff_properties.h"

#include <cmath>
#include <string>
#include <string_view>

#include "io/byte_reader.h"

namespace tagforge::formats::aiff {
namespace {

// Channels, frames, sample size, rate, and in AIFF-C the compression type.
constexpr size_t kCommRead = 22;

struct Codec {
  std::string_view type;
  std::string_view name;
  bool lossless;
};

// Types are compared byte for byte, so a spelling in the other case needs its own entry.
constexpr Codec kCodecs[] = {
    {"NONE", "PCM", true},        {"twos", "PCM", true},        {"sowt", "PCM", true},
    {"in24", "PCM", true},        {"in32", "PCM", true},        {"raw ", "PCM", true},
    {"fl32", "IEEE float", true}, {"FL32", "IEEE float", true}, {"fl64", "IEEE float", true},
    {"FL64", "IEEE float", true}, {"alaw", "A-law", false},     {"ALAW", "A-law", false},
    {"ulaw", "mu-law", false},    {"ULAW", "mu-law", false},    {"ima4", "IMA ADPCM", false},
};

// An IMA ADPCM frame of AIFF-C ("ima4") is a 34-byte packet of 64 samples.
constexpr uint64_t kIma4Samples = 64;

}  // namespace

// The mantissa is a 64-bit integer whose top bit is the units digit, hence the extra 63 taken from
// the exponent after its bias of 16383. For 44100 Hz the bytes 40 0E AC 44 and six zeros give
// exponent 16398 and a scale of 2^-48, which brings the mantissa down to 0xAC44 = 44100. The sign
// is tested before the zero mantissa, so negative zero gives nullopt too.
std::optional<double> ParseExtended(std::span<const uint8_t, 10> b) {
  const bool negative = (b[0] & 0x80) != 0;
  const int exponent = ((b[0] & 0x7F) << 8) | b[1];
  const uint64_t mantissa = io::LoadU64Be(b.data() + 2);
  if (negative || exponent == 0x7FFF) return std::nullopt;
  if (mantissa == 0) return 0.0;
  return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout) {
  TF_TRY(stream.SeekTo(layout.comm.body()));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> comm, stream.ReadUpTo(std::min<uint64_t>(layout.comm.size, kCommRead)));
  io::ByteReader r(comm);
  const uint16_t channels = r.ReadU16Be();
  const uint32_t frames = r.ReadU32Be();
  const uint16_t bits = r.ReadU16Be();
  std::span<const uint8_t> rate_bytes = r.ReadBytes(10);
  // Locate has checked that COMM holds these 18 bytes.
  const std::optional<double> rate = rate_bytes.size() == 10 ? ParseExtended(rate_bytes.first<10>()) : std::nullopt;
  // A signed 16-bit count in the file.
  if (channels == 0 || channels > 0x7FFF || !rate || *rate < 1 || *rate > 4294967295.0)
    return DecodingError(FileType::kAiff, "Invalid channel count or sample rate");

  AudioProperties p;
  p.file_type = FileType::kAiff;
  p.codec = "PCM";
  p.lossless = true;
  uint64_t samples = frames;
  // An AIFF-C COMM chunk too short to hold a compression type keeps the PCM defaults set above.
  if (std::string_view(layout.head.type.data(), layout.head.type.size()) == "AIFC" && r.Has(4)) {
    std::span<const uint8_t> type = r.ReadBytes(4);
    const std::string_view name(reinterpret_cast<const char*>(type.data()), type.size());
    const Codec* codec = nullptr;
    for (const Codec& c : kCodecs)
      if (c.type == name) codec = &c;
    // An unlisted type is shown by its own four characters and counted as lossy.
    p.codec = codec != nullptr ? std::string(codec->name) : std::string(name);
    p.lossless = codec != nullptr && codec->lossless;
    // COMM counts packets here: 10 frames are 640 samples.
    if (name == "ima4") samples = uint64_t{frames} * kIma4Samples;
  }
  p.sample_rate = static_cast<uint32_t>(std::lround(*rate));
  p.channels = channels;
  if (bits != 0) p.bits_per_sample = bits;
  p.samples = samples;
  p.exact = true;
  // Divides by the exact rate, not the rounded p.sample_rate, so a fractional rate does not skew
  // the duration.
  p.duration_ms = static_cast<double>(samples) * 1000.0 / *rate;

  // SSND: a 4-byte offset and a 4-byte block size, then the samples.
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  const riff::Chunk& ssnd = layout.ssnd;
  // Counts only the sound bytes the stream holds: a chunk declaring 1008 bytes with 508 left gives
  // 508, and 500 after the two fields. The comparison first keeps the unsigned subtraction from
  // wrapping.
  const uint64_t present = length > ssnd.body() ? std::min<uint64_t>(ssnd.size, length - ssnd.body()) : 0;
  const uint64_t bytes = present > 8 ? present - 8 : 0;
  // Bits per millisecond are kilobits per second: 176400 bytes over 1000 ms give 1411.2. With no
  // samples the bit rate stays unset, avoiding a division by zero.
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  return p;
}

}  // namespace tagforge::formats::aiff
