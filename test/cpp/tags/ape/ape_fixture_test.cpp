// SPDX-License-Identifier: MIT
// APE tags written by real encoders and taggers: the tag sliced out of each
// fixture reads as its manifest says, and saving it back writes the same
// items byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "io/endian.h"
#include "tags/ape/ape_tag.h"

namespace tagforge::tags::ape {
namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixtureCase {
  std::string file;
  bool id3v1;
  size_t offset, length;  // the whole APE tag, header included
  uint32_t item_count;
  std::map<std::string, std::string> texts;  // manifest fields, by stored key
};

// Offsets, lengths and fields as manifest.json lists them.
const FixtureCase kFixtures[] = {
    {"mp3_ape_id3v1.mp3", true, 576, 231, 7,
     {{"Track", "7"}, {"Year", "2020"}, {"Genre", "Jazz"}, {"Artist", "Mara Quinlan"},
      {"Album", "Harbour Lights"}, {"Title", "No Version Two"}, {"Comment", "APE and ID3v1 only"}}},
    {"mp3_id3v2_id3v1_ape.mp3", true, 1698, 202, 6,
     {{"Year", "2019"}, {"Genre", "Folk"}, {"Track", "6/12"}, {"Artist", "Mara Quinlan"},
      {"Album", "Harbour Lights"}, {"Title", "Three Tags (APE)"}}},
    {"ape_synthetic_ape_id3v1.ape", true, 140, 239, 7,
     {{"Year", "2019"}, {"Genre", "Folk"}, {"Track", "3/12"}, {"Artist", "Mara Quinlan"},
      {"Title", "Silent Monkey"}, {"Album", "Harbour Lights"}, {"Comment", "Synthetic Monkey's Audio"}}},
    {"wavpack_ape.wv", false, 2396, 658, 10,
     {{"Title", "Shoreline"}, {"Artist", "Mara Quinlan"}, {"Album", "Harbour Lights"},
      {"Album Artist", "The Quay Ensemble"}, {"Year", "2019"}, {"Genre", "Folk"}, {"Track", "3/12"},
      {"Disc", "1/2"}, {"Comment", "Recorded at the pier"}}},
    {"wavpack_ape_id3v1.wv", true, 2396, 159, 4,
     {{"Title", "Ape and One"}, {"Artist", "Mara Quinlan"}, {"Album", "Harbour Lights"}, {"Track", "2"}}},
    {"mpc_sv8_ape.mpc", false, 1289, 236, 7,
     {{"Year", "2019"}, {"Track", "3/12"}, {"Genre", "Folk"}, {"Artist", "Mara Quinlan"},
      {"Title", "Channel Marker"}, {"Album", "Harbour Lights"}, {"Comment", "Recorded at the pier"}}},
};

TEST(ApeFixtures, ReadAsTheManifestSaysAndRoundTrip) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = ReadFixture(c.file);
    const size_t end = file.size() - (c.id3v1 ? 128 : 0);
    ASSERT_GE(end, 32u);
    auto footer = ParseFooter(std::span(file).subspan(end - 32, 32));
    ASSERT_TRUE(footer.has_value()) << footer.error().Text();
    // These writers mark the footer with bit 31 only and the header with
    // bits 31 and 29.
    EXPECT_EQ(footer->flags, 0x80000000u);
    EXPECT_EQ(footer->version, 2000u);
    EXPECT_EQ(footer->item_count, c.item_count);
    ASSERT_TRUE(CheckTagFits(*footer, end).has_value());
    EXPECT_EQ(end - footer->TotalSize(), c.offset);
    EXPECT_EQ(footer->TotalSize(), c.length);
    auto header = ParseFooter(std::span(file).subspan(c.offset, 32));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->flags, 0xA0000000u);

    const auto region = std::span(file).subspan(end - footer->size, footer->ItemsSize());
    auto items = ParseItems(region, *footer);
    ASSERT_TRUE(items.has_value()) << items.error().Text();
    std::map<std::string, std::string> texts;
    for (const RawItem& i : *items)
      if (i.kind() == kItemText) texts[i.key] = std::string(i.value.begin(), i.value.end());
    EXPECT_EQ(texts, c.texts);

    // Every key here is the one saving writes, so the items come back as
    // they were; only the tag flags change to the ones this system writes.
    auto rendered = RenderTag(ToGeneric(*items), {});
    ASSERT_TRUE(rendered.has_value());
    ASSERT_EQ(rendered->size(), c.length);
    EXPECT_TRUE(std::equal(region.begin(), region.end(), rendered->begin() + 32));
    EXPECT_EQ(io::LoadU32Le(rendered->data() + 20), 0xE0000000u);
    EXPECT_EQ(io::LoadU32Le(rendered->data() + rendered->size() - 12), 0xC0000000u);
  }
}

TEST(ApeFixtures, CoverArtItemOfWavPackIsAFrontCover) {
  const std::vector<uint8_t> file = ReadFixture("wavpack_ape.wv");
  const std::vector<uint8_t> jpeg = ReadFixture("images/baseline.jpg");
  auto footer = *ParseFooter(std::span(file).last(32));
  auto items = *ParseItems(std::span(file).subspan(file.size() - footer.size, footer.ItemsSize()), footer);
  GenericTag tag = ToGeneric(items);
  ASSERT_EQ(tag.pictures().size(), 1u);
  const Picture& p = tag.pictures()[0];
  EXPECT_EQ(p.type_code, picture_type::kCoverFront);
  EXPECT_EQ(p.mime.kind, MimeKind::kJpeg);
  EXPECT_EQ(p.description, "Cover Art (Front).jpg");
  EXPECT_EQ(p.data, jpeg);
}

}  // namespace
}  // namespace tagforge::tags::ape
