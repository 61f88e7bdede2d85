// SPDX-License-Identifier: MIT
// AAC in ADTS frames: recognition of the first frame sync (at the start, or
// behind ID3v2 tags), Locate (the first ADTS frame behind the leading tags,
// the audio bounded by an ID3v1 tag alone), reading the real fixture and
// inputs built in code, and the ID3v2 save.
#include "formats/aac/aac_file.h"

#include <gtest/gtest.h>

#include "formats/container.h"
#include "formats/mpeg/mpeg_frame.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "support/recognise_cases.h"
#include "support/saves.h"

namespace tagforge::formats::aac {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;

// One ADTS header (AAC-LC, 16 kHz, mono, 32 bytes, no CRC), as it starts
// every frame of testing::AdtsFrames.
const Bytes kAdtsHeader = {0xFF, 0xF1, 0x60, 0x40, 0x04, 0x1F, 0xFC};

TEST(AacProbe, ClaimsAnAdtsSyncAtTheStartStronglyAndBehindId3v2Weakly) {
  struct Case {
    const char* name;
    Bytes bytes;
    ProbeAt at;
    Claim claim;
  };
  const Case cases[] = {
      {"ADTS sync at the start", {0xFF, 0xF1}, ProbeAt::kStart, Claim::kStrong},
      {"MPEG sync at the start", {0xFF, 0xFB}, ProbeAt::kStart, Claim::kNone},
      {"a sync with layer bits is MPEG's", {0xFF, 0xF7}, ProbeAt::kStart, Claim::kNone},
      {"one byte", {0xFF}, ProbeAt::kStart, Claim::kNone},
      {"ADTS sync at the start behind ID3v2", testing::AdtsFrames(1), ProbeAt::kBehindId3v2, Claim::kWeak},
      {"ADTS sync after zeros behind ID3v2", Cat({Zeros(1000), kAdtsHeader}), ProbeAt::kBehindId3v2, Claim::kWeak},
      {"ADTS sync past the search behind ID3v2", Cat({Zeros(1024), kAdtsHeader}), ProbeAt::kBehindId3v2,
       Claim::kNone},
      {"the first sync behind ID3v2 is MPEG's", Cat({testing::MpegFrames(1), kAdtsHeader}), ProbeAt::kBehindId3v2,
       Claim::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContainerOf(FileType::kAac).probe(c.bytes, c.at), c.claim);
  }
}

TEST(AacRecognise, AdtsFirstBytesAreAac) {
  testing::ExpectRecognised({
      {"FF F1 is ADTS", {0xFF, 0xF1}, FileType::kAac},
      {"FF F9 is ADTS", {0xFF, 0xF9, 0x50}, FileType::kAac},
      {"ID3v2 then ADTS", Cat({testing::Id3v24Title("t"), testing::AdtsFrames(2)}), FileType::kAac},
  });
}

TEST(AacLocate, TheAudioStartsAtTheFirstFrameBehindTheLeadingTags) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes v1 = testing::Id3v1Tag("one");
  io::MemoryStream stream(Cat({id3, Zeros(100), testing::AdtsFrames(4), v1}));
  auto layout = Locate(stream);
  ASSERT_TRUE(layout.has_value()) << layout.error().Text();
  EXPECT_EQ(layout->type, FileType::kAac);
  EXPECT_EQ(layout->leading.tags, (std::vector<Region>{{0, id3.size()}}));
  EXPECT_EQ(layout->audio_start, id3.size() + 100);
  EXPECT_EQ(layout->end.id3v1, (Region{id3.size() + 100 + 4 * testing::kAdtsFrameSize, 128}));
}

TEST(AacLocate, NoFrameInTheAudioIsTheDecodingError) {
  const Bytes id3 = testing::Id3v24Title("lead");
  // An ADTS header inside the ID3v1 tag's title: the tag bounds the audio,
  // so the frame search does not look into it.
  const Bytes v1_with_a_header = testing::Id3v1Tag(std::string_view(reinterpret_cast<const char*>(kAdtsHeader.data()),
                                                                     kAdtsHeader.size()));
  const Bytes cases[] = {
      Cat({id3, Zeros(200)}),
      Cat({id3, testing::MpegFrames(4)}),
      Cat({id3, Zeros(16), v1_with_a_header}),
  };
  for (const Bytes& bytes : cases) {
    io::MemoryStream stream(bytes);
    auto layout = Locate(stream);
    ASSERT_FALSE(layout.has_value());
    EXPECT_EQ(layout.error().Text(), "Aac: \"Failed to find an ADTS frame\"");
  }
  // Without the ID3v1 tag around it the same header is the last frame.
  io::MemoryStream stream(Cat({id3, Zeros(16), kAdtsHeader}));
  auto layout = Locate(stream);
  ASSERT_TRUE(layout.has_value()) << layout.error().Text();
  EXPECT_EQ(layout->audio_start, id3.size() + 16);
}

TEST(AacLocate, TheFixtureHasItsTagWhereTheManifestSaysAndItsAudioBehindIt) {
  testing::ExpectFamilyFixturesLocatedAsListed(FileType::kAac, Locate);
  testing::ExpectStreamHeaderAtAudioStart(FileType::kAac, Locate, mpeg::ParseAdtsHeader);
}

TEST(AacRead, EveryFixtureMatchesItsManifest) { testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kAac); }

TEST(AacRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"aac_adts_id3v24.aac"});
}

TEST(AacRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes adts = testing::AdtsFrames(4);
  const Bytes v1 = testing::Id3v1Tag("one");
  Bytes adts_bad_rate = adts;
  for (size_t f = 0; f < adts.size(); f += testing::kAdtsFrameSize) adts_bad_rate[f + 2] = 0x74;  // index 13
  testing::ExpectReads({
      {"ADTS with both tags", Cat({id3, adts, v1}), "ok", {TagFormat::kId3v2, TagFormat::kId3v1},
       {{TagFormat::kId3v1, "one"}}},
      {"ADTS with a reserved sampling index", Cat({id3, adts_bad_rate}), "Aac: \"Failed to find an ADTS frame\""},
  });
}

TEST(AacSave, Id3v2ReplacesTheLeadingTags) {
  const Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0xDE, 0x02, 0x00};
  const Bytes old = Cat({testing::ForeignId3v2(), testing::Id3v2Tag(4, testing::Id3v24TextFrame("TPE1", "Second"))});
  Bytes file = Cat({old, adts});
  ASSERT_TRUE(testing::SaveInto(testing::TitleTag(TagFormat::kId3v2, "T"), file).has_value());
  // One tag in the room of both, so the frames stay where they were.
  EXPECT_EQ(file, Cat({testing::Id3v24TitleTagIn("T", old.size()), adts}));
}

}  // namespace
}  // namespace tagforge::formats::aac
