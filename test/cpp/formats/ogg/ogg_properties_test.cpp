// SPDX-License-Identifier: MIT
// Ogg properties: the encoder-made corpus against ffmpeg and ffprobe (and
// the lengths the streams state where ffmpeg plays a last frame whole), what
// the headers state, chained and multiplexed files, and streams built in
// code for the search for the last page: pages it must pass over, files cut
// short, and the bound of the search.
#include "formats/ogg/ogg_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/ogg/ogg_page.h"
#include "io/endian.h"
#include "io/file_stream.h"
#include "support/ogg_builders.h"
#include "support/properties_cases.h"

namespace tagforge::formats::ogg {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::PropertiesOf;
using testing::PropertiesOutcome;
using testing::Text;

TEST(OggProperties, TheCorpusMatchesFfmpeg) {
  testing::ExpectCorpusProperties("expected-b.json", {FileType::kVorbis, FileType::kOpus, FileType::kSpeex});
}

io::Result<AudioProperties> FixtureProperties(std::string_view name) {
  auto stream = io::FileStream::Open(testing::FixturePath(name), io::OpenMode::kRead);
  if (!stream) return std::move(stream).error();
  auto type = Recognise(*stream);
  if (!type || !*type) return io::Error::UnrecognisedFormat();
  TF_TRY(stream->SeekTo(0));
  return ContainerOf(**type).properties(*stream);
}

TEST(OggProperties, TheHeadersStateRatesModesAndTheEncoder) {
  struct Case {
    const char* file;
    std::optional<double> nominal;
    std::optional<std::string> mode;
    std::optional<uint32_t> delay;
    std::string encoder_start;
  };
  const Case cases[] = {
      {"properties/vorbis_q0_44k_stereo.ogg", 64, "VBR", std::nullopt, "Xiph.Org libVorbis"},
      {"properties/opus_stereo.opus", std::nullopt, std::nullopt, 312, "libopus"},
      {"properties/speex_narrowband.spx", std::nullopt, "CBR", std::nullopt, "Encoded with Speex"},
      {"properties/speex_wideband_vbr.spx", std::nullopt, "VBR", std::nullopt, "Encoded with Speex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto p = FixtureProperties(c.file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->nominal_bitrate, c.nominal);
    EXPECT_EQ(p->bitrate_mode, c.mode);
    EXPECT_EQ(p->encoder_delay, c.delay);
    ASSERT_TRUE(p->encoder.has_value());
    EXPECT_EQ(p->encoder->substr(0, c.encoder_start.size()), c.encoder_start);
    EXPECT_FALSE(p->lossless);
  }
}

// A chain is read for its first stream, the one whose tags are read: the
// chained file is that stream followed by a second one of another serial.
TEST(OggProperties, AChainedFileHasItsFirstStreamsLength) {
  auto chained = FixtureProperties("properties/vorbis_chained.ogg");
  auto first = FixtureProperties("properties/vorbis_managed_22k_mono.ogg");
  ASSERT_TRUE(chained.has_value() && first.has_value());
  EXPECT_EQ(chained->samples, 66151u);
  EXPECT_EQ(chained->samples, first->samples);
  EXPECT_EQ(chained->sample_rate, 22050u);
}

// Opus (serial 0) multiplexed with Vorbis (serial 1), whose page ends the
// file: the Opus stream's own last page counts. ffmpeg decodes 72000 samples.
TEST(OggProperties, AMultiplexedStreamHasItsOwnLength) {
  auto p = FixtureProperties("ogg_multiplexed_opus_vorbis.ogg");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(p->file_type, FileType::kOpus);
  EXPECT_EQ(p->samples, 72000u);
  EXPECT_DOUBLE_EQ(p->duration_ms, 1500);
}

constexpr uint32_t kSerial = 7;
constexpr uint64_t kNoGranule = ~uint64_t{0};

// The two header pages of an Opus stream (pre-skip 312).
Bytes OpusHeaders(const Bytes& head = testing::ogg::OpusHead()) {
  uint32_t sequence = 0;
  return testing::ogg::Pages({head, Cat({Text("OpusTags"), testing::ogg::CommentList("vendor x", {})})}, kSerial,
                             sequence, true);
}

Bytes AudioPage(uint64_t granule, uint32_t sequence, uint32_t serial = kSerial, size_t size = 200, uint8_t flags = 0) {
  return testing::ogg::Page({flags, granule, serial, sequence, testing::ogg::Lacing(size), Bytes(size, 0x42)});
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

Bytes Damaged(Bytes b, size_t at) {
  b[at] ^= 0xFF;
  return b;
}

// Pages of another stream, `bytes` or a little more.
Bytes OtherPages(size_t bytes) {
  Bytes out;
  for (uint32_t seq = 0; out.size() < bytes; ++seq) {
    const Bytes page = AudioPage(seq * 960, seq, 99, 60000);
    out.insert(out.end(), page.begin(), page.end());
  }
  return out;
}

TEST(OggProperties, TheLastSoundPageOfTheStreamGivesTheLength) {
  const Bytes headers = OpusHeaders();
  const Bytes first = AudioPage(9600, 2);
  const Bytes last = AudioPage(48312, 3, kSerial, 200, kEndOfStream);
  const Bytes whole = Cat({headers, first, last});
  struct Case {
    const char* name;
    Bytes file;
    uint64_t samples;
  };
  const Case cases[] = {
      {"the last page, less the pre-skip", whole, 48000},
      {"a last page whose checksum is wrong is passed over", Damaged(whole, whole.size() - 10), 9600 - 312},
      {"a file cut inside its last page", Cut(whole, whole.size() - 50), 9600 - 312},
      {"a page on which no packet ends states no length", Cat({headers, first, AudioPage(kNoGranule, 3)}), 9600 - 312},
      {"pages of another stream behind ours, more than a first window",
       Cat({headers, first, last, OtherPages(200 << 10)}), 48000},
      {"a capture pattern inside a page's body", Cat({headers, first, AudioPage(20000, 3, kSerial, 40), last}), 48000},
      {"headers alone", headers, 0},
      {"a granule short of the pre-skip", Cat({headers, AudioPage(100, 2)}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = PropertiesOf(FileType::kOpus, c.file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->samples, c.samples);
    EXPECT_TRUE(p->exact);
    EXPECT_DOUBLE_EQ(p->duration_ms, static_cast<double>(c.samples) / 48.0);
    EXPECT_EQ(p->sample_rate, 48000u);
    EXPECT_EQ(p->encoder, "vendor x");
  }
}

TEST(OggProperties, BadStreamsGiveTheErrorsOfReadingTags) {
  const std::string missing = "Opus: \"OGG: Missing the last page of the stream\"";
  const Bytes headers = OpusHeaders();
  Bytes no_channels = testing::ogg::OpusHead();
  no_channels[9] = 0;
  Bytes vorbis_id = testing::ogg::VorbisId();
  io::StoreU32Le(vorbis_id.data() + 12, 0);  // 0 Hz
  uint32_t sequence = 0;
  const Bytes vorbis_0hz = testing::ogg::Pages(
      {vorbis_id, Cat({Text("\x03vorbis"), testing::ogg::CommentList("v", {}), {1}}), testing::ogg::VorbisSetup()},
      kSerial, sequence, true);
  struct Case {
    const char* name;
    FileType type;
    Bytes file;
    std::string outcome;
  };
  const Case cases[] = {
      {"audio with no page of the stream", FileType::kOpus, Cat({headers, Bytes(5000, 0x33)}), missing},
      {"the only audio page damaged", FileType::kOpus, Damaged(Cat({headers, AudioPage(960, 2)}), headers.size() + 40),
       missing},
      // The search is bounded: our last page is further back than it goes.
      {"the stream's last page beyond the search", FileType::kOpus,
       Cat({headers, AudioPage(960, 2), OtherPages(kMaxSearch + (1 << 20))}), missing},
      {"no channels", FileType::kOpus, OpusHeaders(no_channels), "Opus: \"Invalid channel count\""},
      {"0 Hz", FileType::kVorbis, vorbis_0hz, "Vorbis: \"Invalid channel count or sample rate\""},
      {"cut inside the identification header", FileType::kOpus, Cut(headers, 40),
       "Too little data is available for the expected read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(c.type, c.file)), c.outcome);
  }
}

}  // namespace
}  // namespace tagforge::formats::ogg
