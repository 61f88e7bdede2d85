// SPDX-License-Identifier: MIT
// Monkey's Audio properties: the corpus against ffmpeg, then headers built
// in code: the sample count of both layouts (the frame size the old one
// leaves to its version and level, its sample size flags), the audio bytes
// behind the bit rate, and the headers no stream can have.
#include "formats/ape/ape_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "io/byte_writer.h"
#include "support/byte_builders.h"
#include "support/properties_cases.h"

namespace tagforge::formats::ape {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::PropertiesOf;
using testing::PropertiesOutcome;

TEST(ApeProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kApe}); }

// The defaults describe one frame, which is also the last one, so its 3200 blocks are the whole
// stream: about 72.56 ms at 44100 Hz. Cases change single fields from here.
struct Header {
  uint32_t blocks_per_frame = 294912;
  uint32_t final_frame_blocks = 3200;
  uint32_t frames = 1;
  uint16_t bits = 16;
  uint16_t channels = 2;
  uint32_t rate = 44100;
};

// Descriptor (3.99) and header.
Bytes NewLayout(const Header& h) {
  io::ByteWriter w;
  w.WriteText("MAC ");
  w.WriteU16Le(3990);
  w.WriteU16Le(0);
  w.WriteU32Le(52);
  w.WriteU32Le(24);
  // 16 bytes are written so far; the zeros fill the descriptor up to the 52 it declares, so that
  // the header starts where the reader looks for it.
  w.WriteZeros(52 - 16);
  w.WriteU16Le(2000);
  w.WriteU16Le(0);
  w.WriteU32Le(h.blocks_per_frame);
  w.WriteU32Le(h.final_frame_blocks);
  w.WriteU32Le(h.frames);
  w.WriteU16Le(h.bits);
  w.WriteU16Le(h.channels);
  w.WriteU32Le(h.rate);
  return std::move(w).Take();
}

// This layout has no field for blocks per frame or bits per sample, so `version`, `compression`
// and `flags` decide both.
Bytes OldLayout(uint16_t version, uint16_t compression, uint16_t flags, uint32_t frames, uint32_t final_blocks) {
  io::ByteWriter w;
  w.WriteText("MAC ");
  w.WriteU16Le(version);
  w.WriteU16Le(compression);
  w.WriteU16Le(flags);
  w.WriteU16Le(2);  // channels
  w.WriteU32Le(44100);
  w.WriteU32Le(0);  // header bytes
  w.WriteU32Le(0);  // terminating bytes
  w.WriteU32Le(frames);
  w.WriteU32Le(final_blocks);
  return std::move(w).Take();
}

TEST(ApeProperties, BothLayoutsCountWholeFramesAndTheLastOne) {
  struct Case {
    const char* name;
    Bytes header;
    uint64_t samples;
    uint32_t bits;
  };
  // Samples are (frames - 1) * blocks per frame + final blocks, so three frames of 73728 with 10
  // in the last give 147466. No frames must give 0, as frames - 1 would wrap around. Flag 0x1
  // means 8 bits, 0x8 means 24 and neither 16. At version 3810 the level decides the frame size:
  // 73728 at 4000, 9216 at 2000.
  const Case cases[] = {
      {"3.99: one frame", NewLayout({}), 3200, 16},
      {"3.99: three frames", NewLayout({73728, 10, 3, 24, 2, 44100}), 2 * 73728 + 10, 24},
      {"3.99: no frames", NewLayout({73728, 0, 0, 16, 2, 44100}), 0, 16},
      {"3.97: frames of 294912, 8 bits", OldLayout(3970, 2000, 0x1, 2, 5), 294912 + 5, 8},
      {"3.92: frames of 73728, 24 bits", OldLayout(3920, 2000, 0x8, 2, 5), 73728 + 5, 24},
      {"3.81 extra high: frames of 73728", OldLayout(3810, 4000, 0, 2, 5), 73728 + 5, 16},
      {"3.81 normal: frames of 9216", OldLayout(3810, 2000, 0, 2, 5), 9216 + 5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Cat({c.header, Bytes(1000, 0x55)});
    auto p = PropertiesOf(FileType::kApe, file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->samples, c.samples);
    EXPECT_TRUE(p->exact);
    EXPECT_TRUE(p->lossless);
    EXPECT_EQ(p->bits_per_sample, c.bits);
    EXPECT_EQ(p->sample_rate, 44100u);
    EXPECT_EQ(p->channels, 2u);
    const double ms = static_cast<double>(c.samples) * 1000 / 44100;
    EXPECT_DOUBLE_EQ(p->duration_ms, ms);
    // The audio bytes: from the descriptor to the end of the stream.
    if (ms > 0) {
      // Bits per millisecond are kbit/s. For the first case 76 + 1000 bytes are 8608 bits, and
      // over 72.56 ms that is about 118.6. The case without frames has no duration to divide by,
      // so its bit rate is not compared.
      EXPECT_DOUBLE_EQ(p->bitrate, static_cast<double>(file.size()) * 8 / ms);
    }
  }
}

TEST(ApeProperties, TheEndTagsAreNoAudio) {
  const Bytes audio = Cat({NewLayout({}), Bytes(1000, 0x55)});
  auto p = PropertiesOf(FileType::kApe, Cat({audio, testing::ApeTag({{"Title", "t"}}), testing::Id3v1Tag("t")}));
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  // Only the 1076 bytes in front of the tags count; the 128 bytes of the ID3v1 tag alone would
  // raise the rate from about 118.6 to 132.7.
  EXPECT_DOUBLE_EQ(p->bitrate, static_cast<double>(audio.size()) * 8 / (3200 * 1000.0 / 44100));
}

TEST(ApeProperties, AHeaderNoStreamCanHaveIsADecodingError) {
  const std::string invalid = "Ape: \"Invalid header\"";
  // Each of these headers differs from the valid default in one field, so nothing else can cause
  // the error.
  Header no_channels;
  no_channels.channels = 0;
  Header no_rate;
  no_rate.rate = 0;
  Header many_channels;
  many_channels.channels = 0xFFFF;
  Bytes cut = NewLayout({});
  // Keeps the 52-byte descriptor and 8 bytes of the header.
  cut.resize(60);
  struct Case {
    const char* name;
    Bytes file;
    std::string outcome;
  };
  // The last frame may not hold more blocks than a full one: 9217 is one over 9216.
  const Case cases[] = {
      {"a last frame larger than a frame", NewLayout({9216, 9217, 2, 16, 2, 44100}), invalid},
      {"no channels", NewLayout(no_channels), invalid},
      {"65535 channels", NewLayout(many_channels), invalid},
      {"0 Hz", NewLayout(no_rate), invalid},
      {"cut inside the header", cut, "Ape: \"Truncated header\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(FileType::kApe, c.file)), c.outcome);
  }
}

}  // namespace
}  // namespace tagforge::formats::ape
