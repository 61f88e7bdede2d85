// SPDX-License-Identifier: MIT
// The decoder configuration of AAC in MP4, which names the codec: the
// AudioSpecificConfig of LC, of explicit SBR and PS (whose output rate
// follows the core's), escaped object types and rates; and the "esds"
// descriptors around it, with their optional fields and lengths.
#include "formats/mp4/mp4_properties.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"

namespace tagforge::formats::mp4 {
namespace {

using testing::Bytes;

TEST(AudioSpecificConfig, GivesTheObjectTypeAndTheOutputRate) {
  struct {
    const char* name;
    Bytes bytes;
    std::optional<AudioSpecificConfig> want;
  } cases[] = {
      // 5 bits type, 4 bits rate index, 4 bits channels.
      {"LC, 44.1 kHz, stereo", {0x12, 0x10}, AudioSpecificConfig{2, 44100, 2, false, false}},
      {"LC, 16 kHz, mono", {0x14, 0x08}, AudioSpecificConfig{2, 16000, 1, false, false}},
      {"SBR: 22.05 kHz core, 44.1 kHz out", {0x2B, 0x92, 0x08, 0x00}, AudioSpecificConfig{5, 44100, 2, true, false}},
      {"PS: 24 kHz core, 48 kHz out, mono core", {0xEB, 0x09, 0x88, 0x00}, AudioSpecificConfig{29, 48000, 1, true, true}},
      {"an escaped rate of 8 kHz", {0x17, 0x80, 0x0F, 0xA0, 0x08}, AudioSpecificConfig{2, 8000, 1, false, false}},
      {"an escaped object type (42)", {0xF9, 0x48, 0x40}, AudioSpecificConfig{42, 44100, 2, false, false}},
      {"cut in the rate", {0x12}, std::nullopt},
      {"no bytes", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseAudioSpecificConfig(c.bytes);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->object_type, c.want->object_type);
    EXPECT_EQ(got->sample_rate, c.want->sample_rate);
    EXPECT_EQ(got->channel_config, c.want->channel_config);
    EXPECT_EQ(got->sbr, c.want->sbr);
    EXPECT_EQ(got->ps, c.want->ps);
  }
}

// An "esds" body: version and flags, an ES descriptor (with `flags` and the
// fields they announce) holding a decoder configuration with `asc`.
Bytes Esds(uint8_t es_flags, const Bytes& asc, bool long_lengths = false) {
  auto length = [&](size_t n) {
    return long_lengths ? Bytes{0x80, 0x80, 0x80, static_cast<uint8_t>(n)} : Bytes{static_cast<uint8_t>(n)};
  };
  Bytes dsi = testing::Cat({{0x05}, length(asc.size()), asc});
  Bytes config = testing::Cat({{0x40, 0x15, 0, 0, 0}, testing::U32Be(128000), testing::U32Be(96000), dsi});
  config = testing::Cat({{0x04}, length(config.size()), config});
  Bytes extra;
  if (es_flags & 0x80) extra = testing::Cat({extra, {0, 1}});
  if (es_flags & 0x40) extra = testing::Cat({extra, {3, 'a', 'b', 'c'}});
  if (es_flags & 0x20) extra = testing::Cat({extra, {0, 2}});
  Bytes es = testing::Cat({{0, 1, es_flags}, extra, config});
  return testing::Cat({{0, 0, 0, 0}, {0x03}, length(es.size()), es});
}

TEST(Esds, FindsTheDecoderConfigurationBehindTheOptionalFields) {
  const Bytes lc = {0x12, 0x10};
  const Bytes plain = Esds(0, lc);
  struct {
    const char* name;
    Bytes body;
    bool ok;
  } cases[] = {
      {"plain", Esds(0, lc), true},
      {"with a dependency, a URL and an OCR stream", Esds(0xE0, lc), true},
      {"lengths in four bytes", Esds(0, lc, true), true},
      {"cut inside the decoder configuration", Bytes(plain.begin(), plain.begin() + 12), false},
      {"no ES descriptor", {0, 0, 0, 0, 0x04, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseEsds(c.body);
    ASSERT_EQ(got.has_value(), c.ok);
    if (!got) continue;
    EXPECT_EQ(got->object_type, 0x40);
    EXPECT_EQ(got->avg_bitrate, 96000u);
    ASSERT_TRUE(got->asc.has_value());
    EXPECT_EQ(got->asc->object_type, 2u);
    EXPECT_EQ(got->asc->sample_rate, 44100u);
  }
}

}  // namespace
}  // namespace tagforge::formats::mp4
