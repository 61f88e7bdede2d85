// SPDX-License-Identifier: MIT
// AAC in ADTS frames: recognition of the first frame sync (at the start, or
// behind ID3v2 tags), reading the real fixture and inputs built in code, and
// the ID3v2 save.
#include "formats/aac/aac_file.h"

#include <gtest/gtest.h>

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
using testing::Zeros;

TEST(AacRecognise, AdtsFirstBytesAreAac) {
  testing::ExpectRecognised({
      {"FF F1 is ADTS", {0xFF, 0xF1}, FileType::kAac},
      {"FF F9 is ADTS", {0xFF, 0xF9, 0x50}, FileType::kAac},
      {"ID3v2 then ADTS", Cat({testing::Id3v24Title("t"), testing::AdtsFrames(2)}), FileType::kAac},
  });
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
  Bytes file = Cat({testing::ForeignId3v2(), testing::Id3v2Tag(4, testing::Id3v24TextFrame("TPE1", "Second")), adts});
  ASSERT_TRUE(testing::SaveInto(testing::TitleTag(TagFormat::kId3v2, "T"), file).has_value());
  EXPECT_EQ(file, Cat({testing::Id3v24TitleTag("T"), adts}));
}

}  // namespace
}  // namespace tagforge::formats::aac
