// SPDX-License-Identifier: MIT
// Musepack properties: the corpus against ffmpeg (and the lengths the
// headers state where ffmpeg plays the last frame whole), then headers built
// in code: SV7's frames and gapless last frame, SV8's sample count less its
// beginning silence, and the faults with their texts.
#include "formats/mpc/mpc_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "io/endian.h"
#include "support/byte_builders.h"
#include "support/properties_cases.h"

namespace tagforge::formats::mpc {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::PropertiesOf;
using testing::PropertiesOutcome;
using testing::Text;

TEST(MpcProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kMpc}); }

// SV7, 44.1 kHz, with the gapless word: its top bit and the last frame's
// length in the 11 bits below.
Bytes Sv7(uint32_t frames, bool gapless, uint32_t last, uint8_t version = 0x17) {
  Bytes h = Cat({Text("MP+"), {version}, Bytes(24, 0)});
  io::StoreU32Le(h.data() + 4, frames);
  io::StoreU32Le(h.data() + 20, (gapless ? 0x80000000u : 0) | last << 20);
  return Cat({h, Bytes(500, 0x66)});
}

// Variable-length SV8 sizes: 7 bits a byte, high bit on all but the last.
Bytes Varint(uint64_t v) {
  Bytes out = {static_cast<uint8_t>(v & 0x7F)};
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

// SV8 with its stream header packet: rate index 0 (44.1 kHz) unless given.
Bytes Sv8(uint64_t samples, uint64_t silence, uint8_t channels, uint8_t rate_index = 0) {
  const Bytes payload = Cat({{0, 0, 0, 0, 8},
                             Varint(samples),
                             Varint(silence),
                             {static_cast<uint8_t>(rate_index << 5 | 20), static_cast<uint8_t>((channels - 1) << 4)}});
  const Bytes sh = Cat({Text("SH"), Varint(payload.size() + 3), payload});
  return Cat({Text("MPCK"), sh, Text("AP"), {3}, Bytes(500, 0x66), Text("SE"), {3}});
}

TEST(MpcProperties, TheHeadersStateTheSampleCount) {
  struct Case {
    const char* name;
    Bytes file;
    std::string codec;
    uint64_t samples;
    uint32_t channels;
  };
  const Case cases[] = {
      {"SV7 gapless: the last frame's length", Sv7(11, true, 576), "Musepack SV7", 10 * 1152 + 576, 2},
      {"SV7 not gapless: whole frames", Sv7(11, false, 576), "Musepack SV7", 11 * 1152, 2},
      {"SV7 gapless with no last length: whole frames", Sv7(11, true, 0), "Musepack SV7", 11 * 1152, 2},
      {"SV7 with no frames", Sv7(0, true, 576), "Musepack SV7", 0, 2},
      {"SV8", Sv8(13001, 0, 2), "Musepack SV8", 13001, 2},
      {"SV8 less its beginning silence", Sv8(300000, 481, 1), "Musepack SV8", 300000 - 481, 1},
      {"SV8 silence past the count", Sv8(100, 481, 16), "Musepack SV8", 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = PropertiesOf(FileType::kMpc, c.file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->codec, c.codec);
    EXPECT_EQ(p->samples, c.samples);
    EXPECT_TRUE(p->exact);
    EXPECT_FALSE(p->lossless);
    EXPECT_EQ(p->sample_rate, 44100u);
    EXPECT_EQ(p->channels, c.channels);
    EXPECT_DOUBLE_EQ(p->duration_ms, static_cast<double>(c.samples) * 1000 / 44100);
  }
}

TEST(MpcProperties, FaultsGiveTheTextsOfReadingTags) {
  Bytes cut = Sv7(11, true, 576);
  cut.resize(20);
  struct Case {
    const char* name;
    Bytes file;
    std::string outcome;
  };
  const Case cases[] = {
      {"SV8 rate index past the table", Sv8(1000, 0, 2, 5), "Mpc: \"Invalid sample rate\""},
      {"SV7 marker of another version", Sv7(11, true, 576, 0x16), "Mpc: \"Expected stream version 7\""},
      {"SV7 cut inside the header", cut, "Mpc: \"Truncated stream header\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(FileType::kMpc, c.file)), c.outcome);
  }
}

}  // namespace
}  // namespace tagforge::formats::mpc
