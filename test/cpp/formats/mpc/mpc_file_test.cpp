// SPDX-License-Identifier: MIT
// Musepack files: recognition of "MP+" and "MPCK", reading the real fixtures
// and inputs built in code, and the ID3v2 and APE saves.
#include "formats/mpc/mpc_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "io/memory_stream.h"
#include "support/recognise_cases.h"
#include "support/saves.h"

namespace tagforge::formats::mpc {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::ApeTag;
using testing::Bytes;
using testing::Cat;
using testing::SaveInto;
using testing::Sv7Header;
using testing::Sv8Stream;
using testing::Text;
using testing::TitleTag;

Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); }

TEST(MpcRecognise, StreamMarkersAreMusepack) {
  const Bytes tag = testing::Id3v24Title("t");
  testing::ExpectRecognised({
      {"two bytes of M", Text("MP"), std::nullopt},
      {"MPCK", Text("MPCKSH"), FileType::kMpc},
      {"MP+", Text("MP+\x17"), FileType::kMpc},
      {"ID3v2 then MP+", Cat({tag, Text("MP+\x07")}), FileType::kMpc},
      {"ID3v2 then MPCK", Cat({tag, Text("MPCK")}), FileType::kMpc},
  });
}

TEST(MpcRead, EveryFixtureMatchesItsManifest) { testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kMpc); }

TEST(MpcRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"mpc_sv8_ape.mpc", "mpc_sv7_synthetic.mpc"});
}

TEST(MpcRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes sv7 = Sv7Header(0x17);
  testing::ExpectReads({
      {"Musepack SV7", Cat({sv7, ape_end}), "ok", {TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"Musepack SV7 of another version", Sv7Header(0x16), "Mpc: \"Expected stream version 7\""},
      {"Musepack SV7 cut short", Cut(sv7, 20), "Mpc: \"Truncated stream header\""},
      {"Musepack SV8 behind ID3v2", Cat({id3, Sv8Stream(8), v1}), "ok", {TagFormat::kId3v2, TagFormat::kId3v1}},
      {"Musepack SV8 of another version", Sv8Stream(9), "Mpc: \"Expected stream version 8\""},
      {"Musepack SV8 without a stream header", Cat({Text("MPCKSE"), {3}}), "Mpc: \"Missing stream header packet\""},
  });
}

// The last 128 bytes of a short Musepack file may begin "TAG" inside its
// stream header: reading takes no ID3v1 tag from there, and neither does a
// save, so the APE tag goes behind the header, not into it.
TEST(MpcSave, NoEndTagIsTakenFromInsideTheStreamHeader) {
  Bytes body = Sv7Header(0x17);
  body[20] = 'T', body[21] = 'A', body[22] = 'G';
  body.resize(148, 0x5A);  // the last 128 bytes start at 20
  {
    io::MemoryStream stream(body);
    auto read = formats::Read(stream, FileType::kMpc);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_TRUE(read->tags.empty());
  }
  Bytes file = body;
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kApe, "A"), file).has_value());
  EXPECT_EQ(file, Cat({body, ApeTag({{"Title", "A"}})}));
  io::MemoryStream saved(file);
  auto again = formats::Read(saved, FileType::kMpc);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  ASSERT_EQ(again->tags.size(), 1u);
  EXPECT_EQ(again->tags[0].FirstText(ItemKey::kTitle), "A");
}

TEST(MpcSave, RefusesId3v2WithFramesAndRemovesAnEmptyOne) {
  const Bytes mpc = Sv8Stream(8);
  const Bytes original = Cat({testing::ForeignId3v2(), mpc});

  Bytes file = original;
  io::Status refused = SaveInto(TitleTag(TagFormat::kId3v2), file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "Attempted to write a tag to a format that does not support it");
  EXPECT_EQ(file, original);

  // A tag whose only item makes no frame counts as empty.
  GenericTag no_frames = testing::TagWith(
      TagFormat::kId3v2,
      {Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}}});
  ASSERT_TRUE(SaveInto(no_frames, file).has_value());
  EXPECT_EQ(file, mpc);
}

}  // namespace
}  // namespace tagforge::formats::mpc
