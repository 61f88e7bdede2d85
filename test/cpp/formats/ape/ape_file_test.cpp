// SPDX-License-Identifier: MIT
// Monkey's Audio files: recognition of "MAC ", reading the real fixtures and
// inputs built in code, and the remove-only ID3v2 save.
#include "formats/ape/ape_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "support/recognise_cases.h"
#include "support/saves.h"

namespace tagforge::formats::ape {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::MacHeader;
using testing::Text;
using testing::Zeros;

Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); }

TEST(ApeRecognise, TheMarkerIsMonkeysAudio) {
  testing::ExpectRecognised({
      {"MAC", Text("MAC "), FileType::kApe},
      {"ID3v2 then MAC", Cat({testing::Id3v24Title("t"), Text("MAC ")}), FileType::kApe},
  });
}

TEST(ApeRead, EveryFixtureMatchesItsManifest) { testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kApe); }

TEST(ApeRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"ape_synthetic_id3v2.ape", "ape_synthetic_ape_id3v1.ape"});
}

TEST(ApeRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes ape_lead = testing::ForeignApeTag({{"Title", "leading"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes mac = MacHeader();
  testing::ExpectReads({
      {"APE file behind ID3v2", Cat({id3, MacHeader(), ape_end, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      // Recognition does not look past an APE tag, so these are read as the type.
      {"APE file with an APE tag in front of the descriptor", Cat({id3, ape_lead, mac}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "leading"}}, FileType::kApe},
      {"APE file: other bytes where the descriptor belongs", Cat({id3, ape_lead, Text("MAC?"), Zeros(80)}),
       "Ape: \"Missing \\\"MAC \\\" descriptor\"", {}, {}, FileType::kApe},
      {"APE file: truncated descriptor", Cut(mac, 60), "Ape: \"Truncated header\""},
      {"APE file: no channels", MacHeader(0), "Ape: \"Invalid header\""},
  });
}

TEST(ApeSave, Id3v2IsRemoveOnly) {
  const Bytes body = MacHeader();
  Bytes file = Cat({testing::ForeignId3v2(), testing::Id3v2Tag(4, testing::Id3v24TextFrame("TALB", "Second")), body});
  ASSERT_TRUE(testing::SaveInto(testing::TitleTag(TagFormat::kId3v2), file).has_value());
  EXPECT_EQ(file, body);
}

}  // namespace
}  // namespace tagforge::formats::ape
