// SPDX-License-Identifier: MIT
// WAV properties: the encoder-made corpus against ffmpeg and ffprobe, then
// files built in code for what the corpus cannot show: how each kind of
// format is counted (data over block align, fact, IMA ADPCM blocks, an
// estimate from the byte rate), the subformat of an extensible format, and
// the formats no stream can have.
#include "formats/wav/wav_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "io/byte_writer.h"
#include "support/properties_cases.h"
#include "support/riff_bytes.h"

namespace tagforge::formats::wav {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::LeChunk;
using testing::PropertiesOf;
using testing::PropertiesOutcome;
using testing::Riff;

// A "fmt " chunk; `extra` follows its size field when there is one.
Bytes FmtOf(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 8000, uint32_t byte_rate = 16000,
            uint16_t align = 2, uint16_t bits = 16, const Bytes& extra = {}) {
  io::ByteWriter w;
  w.WriteU16Le(tag);
  w.WriteU16Le(channels);
  w.WriteU32Le(rate);
  w.WriteU32Le(byte_rate);
  w.WriteU16Le(align);
  w.WriteU16Le(bits);
  if (!extra.empty()) {
    w.WriteU16Le(static_cast<uint16_t>(extra.size()));
    w.WriteBytes(extra);
  }
  return LeChunk("fmt ", std::move(w).Take());
}

Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes U32(uint32_t v) { return Cat({U16(static_cast<uint16_t>(v)), U16(static_cast<uint16_t>(v >> 16))}); }
Bytes Fact(uint32_t samples) { return LeChunk("fact", U32(samples)); }
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
Bytes Data(size_t n) { return LeChunk("data", Bytes(n, 0x11)); }

// An extensible format's extra bytes: valid bits, channel mask, subformat.
Bytes Extensible(uint16_t sub, bool standard_tail = true) {
  Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  if (!standard_tail) tail[13] = 0x72;
  return Cat({U16(24), U32(4), U16(sub), tail});
}

TEST(WavProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kWav}); }

TEST(WavProperties, EachFormatIsCountedItsOwnWay) {
  const Bytes ima = FmtOf(0x11, 1, 8000, 4055, 256, 4, U16(505));
  struct Case {
    const char* name;
    Bytes file;
    std::string codec;
    bool exact;
    double duration_ms;
    bool lossless;
  };
  const Case cases[] = {
      {"PCM: data over block align", Riff(Cat({FmtOf(), Data(1000)})), "PCM", true, 62.5, true},
      {"PCM: a fact chunk does not count", Riff(Cat({FmtOf(), Fact(99), Data(1000)})), "PCM", true, 62.5, true},
      {"PCM: a data size not a multiple of the block align", Riff(Cat({FmtOf(), Data(1001)})), "PCM", true, 62.5, true},
      {"no data chunk", Riff(FmtOf()), "PCM", true, 0, true},
      {"IMA ADPCM: fact", Riff(Cat({ima, Fact(1234), Data(1024)})), "IMA ADPCM", true, 154.25, false},
      // Two whole blocks, then one of 100 bytes: its header sample and two
      // per byte after the 4-byte header.
      {"IMA ADPCM: no fact, by its blocks", Riff(Cat({ima, Data(612)})), "IMA ADPCM", true,
       (2 * 505 + 1 + 96 * 2) / 8.0, false},
      {"IMA ADPCM: a fact of 0 is no count", Riff(Cat({ima, Fact(0), Data(512)})), "IMA ADPCM", true, 1010 / 8.0,
       false},
      {"an unknown format: from the byte rate", Riff(Cat({FmtOf(0x55, 1, 8000, 2000, 1, 0), Data(1000)})),
       "WAVE format 0x0055", false, 500, false},
      {"extensible float", Riff(Cat({FmtOf(0xFFFE, 1, 8000, 32000, 4, 32, Extensible(3)), Data(800)})), "IEEE float",
       true, 25, true},
      {"extensible with a foreign GUID",
       Riff(Cat({FmtOf(0xFFFE, 1, 8000, 32000, 4, 32, Extensible(3, false)), Data(800)})), "WAVE format 0xFFFE", false,
       25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = PropertiesOf(FileType::kWav, c.file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->codec, c.codec);
    EXPECT_EQ(p->exact, c.exact);
    EXPECT_EQ(p->samples.has_value(), c.exact);
    EXPECT_DOUBLE_EQ(p->duration_ms, c.duration_ms);
    EXPECT_EQ(p->lossless, c.lossless);
  }
}

TEST(WavProperties, AFormatNoStreamCanHaveIsADecodingError) {
  const std::string invalid = "Wav: \"Invalid channel count or sample rate\"";
  struct Case {
    const char* name;
    Bytes file;
    std::string outcome;
  };
  const Case cases[] = {
      {"no channels", Riff(Cat({FmtOf(1, 0), Data(10)})), invalid},
      {"0 Hz", Riff(Cat({FmtOf(1, 1, 0), Data(10)})), invalid},
      {"no block align", Riff(Cat({FmtOf(1, 1, 8000, 16000, 0), Data(10)})), invalid},
      {"cut short in fmt: as reading tags", Cut(Riff(FmtOf()), 30), "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(FileType::kWav, c.file)), c.outcome);
  }
}

}  // namespace
}  // namespace tagforge::formats::wav
