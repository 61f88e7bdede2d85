// SPDX-License-Identifier: MIT
// AIFF properties: the corpus against ffmpeg and ffprobe, the 80-bit rate,
// the AIFF-C compression types, and the COMM values no stream can have.
#include "formats/aiff/aiff_properties.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "io/byte_writer.h"
#include "support/properties_cases.h"
#include "support/riff_bytes.h"

namespace tagforge::formats::aiff {
namespace {

using testing::BeChunk;
using testing::Bytes;
using testing::Cat;
using testing::Form;
using testing::PropertiesOf;
using testing::PropertiesOutcome;
using testing::Text;

TEST(AiffProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kAiff}); }

// Packs an 80-bit extended float in big-endian order: two bytes of sign and exponent, then a
// 64-bit mantissa whose top bit is the explicit integer bit. The value is mantissa / 2^63 *
// 2^(exponent - 16383), so 0x400E with 0xAC44 on top gives 0xAC44 / 0x8000 * 2^15 = 44100.
std::array<uint8_t, 10> Extended(uint16_t sign_exponent, uint64_t mantissa) {
  std::array<uint8_t, 10> b{};
  b[0] = static_cast<uint8_t>(sign_exponent >> 8);
  b[1] = static_cast<uint8_t>(sign_exponent);
  io::StoreU64Be(b.data() + 2, mantissa);
  return b;
}

TEST(AiffProperties, TheRateIsAnExtendedFloat) {
  struct Case {
    const char* name;
    std::array<uint8_t, 10> bytes;
    std::optional<double> rate;
  };
  // Zero parses to 0 and is no failure here; refusing 0 Hz is left to the reading of COMM, tested
  // below. The negative row is 44100 with the sign bit set.
  const Case cases[] = {
      {"44100", Extended(0x400E, 0xAC44000000000000), 44100},
      {"8000", Extended(0x400B, 0xFA00000000000000), 8000},
      {"a fraction: 22254.5454...", Extended(0x400D, 0xADDD1745D145D000), 22254.545454545456},
      {"zero", Extended(0, 0), 0},
      {"negative", Extended(0xC00E, 0xAC44000000000000), std::nullopt},
      {"infinite", Extended(0x7FFF, 0x8000000000000000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<double> rate = ParseExtended(c.bytes);
    // Must stop the case on a mismatch, since the comparison below dereferences both optionals
    // after testing only one.
    ASSERT_EQ(rate.has_value(), c.rate.has_value());
    if (rate) {
      // The mantissa of the fraction row is about 5e-9 off the decimal value, too far for
      // EXPECT_DOUBLE_EQ.
      EXPECT_NEAR(*rate, *c.rate, 1e-6);
    }
  }
}

// COMM of `channels`, `frames`, 16 bits and `rate`, with AIFF-C's
// compression type when it has one.
Bytes Comm(uint16_t channels, uint32_t frames, std::array<uint8_t, 10> rate, std::string_view type = {}) {
  io::ByteWriter w;
  w.WriteU16Be(channels);
  w.WriteU32Be(frames);
  w.WriteU16Be(16);
  w.WriteBytes(rate);
  if (!type.empty()) {
    w.WriteText(type);
    w.WriteBytes(Bytes{0, 0});  // an empty name
  }
  return BeChunk("COMM", std::move(w).Take());
}

// The eight zero bytes are SSND's offset and block size fields, which come before the samples.
Bytes Ssnd(size_t samples_bytes) { return BeChunk("SSND", Cat({Bytes(8, 0), Bytes(samples_bytes, 0x21)})); }

const std::array<uint8_t, 10> k8000 = Extended(0x400B, 0xFA00000000000000);

TEST(AiffProperties, AiffCNamesItsCodecByTheCompressionType) {
  struct Case {
    std::string_view type;
    std::string codec;
    bool lossless;
    uint64_t samples;
  };
  // COMM counts packets for ima4, each of 64 samples, so 800 becomes 51200. An unknown type such
  // as ACE2 is no error: it becomes the codec name and counts as lossy.
  const Case cases[] = {
      {"NONE", "PCM", true, 800},
      {"sowt", "PCM", true, 800},
      {"fl32", "IEEE float", true, 800},
      {"ulaw", "mu-law", false, 800},
      {"ima4", "IMA ADPCM", false, 800 * 64},
      {"ACE2", "ACE2", false, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    auto p = PropertiesOf(FileType::kAiff, Form(Cat({Comm(1, 800, k8000, c.type), Ssnd(1600)}), "AIFC"));
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->codec, c.codec);
    EXPECT_EQ(p->lossless, c.lossless);
    EXPECT_EQ(p->samples, c.samples);
    // 8000 Hz is 8 samples per millisecond, so 800 samples last 100 ms.
    EXPECT_DOUBLE_EQ(p->duration_ms, static_cast<double>(c.samples) / 8);
  }
  // Plain AIFF has no compression type: what follows the rate is not read.
  auto plain = PropertiesOf(FileType::kAiff, Form(Cat({Comm(1, 800, k8000, "fl32"), Ssnd(1600)})));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->codec, "PCM");
  // 12800 bits over 100 ms are 128 kbit/s; SSND's own eight leading bytes are not counted.
  EXPECT_DOUBLE_EQ(plain->bitrate, 1600 * 8 / 100.0);
}

TEST(AiffProperties, ACommNoStreamCanHaveIsADecodingError) {
  const std::string invalid = "Aiff: \"Invalid channel count or sample rate\"";
  struct Case {
    const char* name;
    Bytes comm;
  };
  // The channel count is signed, so 0x8000 is negative and not 32768. Exponent 0x3FFE gives 0.5
  // Hz, and 0x401F gives 2^32, one more than 32 bits can hold.
  const Case cases[] = {
      {"no channels", Comm(0, 800, k8000)},
      {"a negative channel count", Comm(0x8000, 800, k8000)},
      {"0 Hz", Comm(1, 800, Extended(0, 0))},
      {"under 1 Hz", Comm(1, 800, Extended(0x3FFE, 0x8000000000000000))},
      {"2^32 Hz", Comm(1, 800, Extended(0x401F, 0x8000000000000000))},
      {"infinite", Comm(1, 800, Extended(0x7FFF, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(FileType::kAiff, Form(Cat({c.comm, Ssnd(16)})))), invalid);
  }
}

}  // namespace
}  // namespace tagforge::formats::aiff
