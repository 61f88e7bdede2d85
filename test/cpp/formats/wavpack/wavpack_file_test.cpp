// SPDX-License-Identifier: MIT
// WavPack files: recognition of "wvpk" (at the start only: WavPack carries
// no ID3v2 tag), the block header (its fields and the faults with their
// texts), Locate (the first block, which must end before the end tags, and
// the end tags above its header), and reading the real fixtures and inputs
// built in code.
#include "formats/wavpack/wavpack_file.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/container.h"
#include "io/endian.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "support/recognise_cases.h"

namespace tagforge::formats::wavpack {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::WavPackBlock;
using testing::Zeros;

// The flags follow 24 bytes of other fields: marker 4, size 4, version 2, two single bytes, then
// total, block index and sample count at 4 each.
constexpr size_t kFlagsAt = 24;

// Takes the block by value, so the caller's copy keeps its flags. Only the four bytes at 24 to 27
// change, and the block must be at least 28 bytes long, since the store goes through a raw
// pointer.
Bytes WithFlags(Bytes block, uint32_t flags) {
  io::StoreU32Le(block.data() + kFlagsAt, flags);
  return block;
}

TEST(WavPackProbe, ClaimsTheMarkerAtTheStartOnly) {
  // The four marker bytes alone are enough for a strong claim: the probe needs no whole header
  // behind them.
  EXPECT_EQ(ContainerOf(FileType::kWavPack).probe(Text("wvpk"), ProbeAt::kStart), Claim::kStrong);
  // The block here is a valid one, so the refusal comes from the position alone.
  EXPECT_EQ(ContainerOf(FileType::kWavPack).probe(WavPackBlock(0x410), ProbeAt::kBehindId3v2), Claim::kNone);
  // Empty input, a marker one byte short, the wrong case, and a marker four bytes in: none of them
  // is claimed, and the first two must not be read past their end.
  for (const Bytes& other : {Bytes{}, Text("wvp"), Text("WVPK"), Cat({Zeros(4), Text("wvpk")})})
    EXPECT_EQ(ContainerOf(FileType::kWavPack).probe(other, ProbeAt::kStart), Claim::kNone);
}

// The whole recognition has to agree with the probe: with an ID3v2 tag in front the answer is no
// format at all, not WavPack.
TEST(WavPackRecognise, TheMarkerIsWavPackUnlessAnId3v2TagStandsInFront) {
  testing::ExpectRecognised({
      {"wvpk", Text("wvpk"), FileType::kWavPack},
      {"ID3v2 then wvpk", Cat({testing::Id3v24Title("t"), WavPackBlock(0x410)}), std::nullopt},
  });
}

TEST(WavPackBlockHeader, GivesTheBlockSizeVersionFlagsAndRate) {
  struct Case {
    const char* name;
    Bytes bytes;
    BlockHeader expected;
  };
  // The size field leaves out the marker and itself, so block_size is the stored value plus 8: 24
  // gives 32, the bare header. 0xFFFFFFFF gives 4294967303, which needs 64 bits. The rate is an
  // index in bits 23 to 26 of the flags: 1 (in 0x10BC1805) is 8000 Hz, 9 is 44100 Hz, and 15 means
  // the header has no rate, reported as 0.
  const Case cases[] = {
      {"version 4.16, 8 kHz", WavPackBlock(0x410), {72, 0x410, 0x10BC1805u, 8000}},
      {"the oldest version", WavPackBlock(0x402), {72, 0x402, 0x10BC1805u, 8000}},
      {"a block of its header alone", WavPackBlock(0x410, 24), {32, 0x410, 0x10BC1805u, 8000}},
      {"a block size near 2^32 does not wrap", WavPackBlock(0x410, 0xFFFFFFFFu),
       {uint64_t{0xFFFFFFFFu} + 8, 0x410, 0x10BC1805u, 8000}},
      {"44.1 kHz", WithFlags(WavPackBlock(0x410), 9u << 23), {72, 0x410, 9u << 23, 44100}},
      {"a rate of its own", WithFlags(WavPackBlock(0x410), 15u << 23), {72, 0x410, 15u << 23, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseBlockHeader(c.bytes);
    // A failed ASSERT leaves the whole test, so later cases do not run. It has to come first,
    // because the lines below read through the result.
    ASSERT_TRUE(header.has_value()) << header.error().Text();
    EXPECT_EQ(header->block_size, c.expected.block_size);
    EXPECT_EQ(header->version, c.expected.version);
    EXPECT_EQ(header->flags, c.expected.flags);
    EXPECT_EQ(header->sample_rate, c.expected.sample_rate);
  }
}

TEST(WavPackBlockHeader, FaultsGiveTheirTexts) {
  const Bytes block = WavPackBlock(0x410);
  const std::string unsupported = "WavPack: \"Unsupported stream version\"";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // The order of the checks shows here: empty input is a missing marker, and only input that
  // starts with the marker can be a truncated header. A stored size of 23 makes a block of 31
  // bytes, one less than its header. Versions 0x401 and 0x411 lie just outside 0x402 and 0x410,
  // which the test above accepts.
  const Case cases[] = {
      {"no marker", Cat({Text("wvpK"), Bytes(block.data() + 4, block.data() + block.size())}),
       "WavPack: \"Missing \\\"wvpk\\\" block marker\""},
      {"nothing", {}, "WavPack: \"Missing \\\"wvpk\\\" block marker\""},
      {"one byte short of the header", Bytes(block.data(), block.data() + kBlockHeaderSize - 1),
       "WavPack: \"Truncated block header\""},
      {"a block size under the header", WavPackBlock(0x410, 23), "WavPack: \"Invalid block size\""},
      {"version 0x401", WavPackBlock(0x401), unsupported},
      {"version 0x411", WavPackBlock(0x411), unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseBlockHeader(c.bytes);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().Text(), c.error);
  }
}

TEST(WavPackLocate, TheFirstBlockStartsTheStreamAndEndsBeforeTheEndTags) {
  const Bytes block = WavPackBlock(0x410);
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  {
    // The stream is the 72-byte block, the APE tag, then the 128 bytes of ID3v1, so the regions
    // expected below follow from the sizes of the parts before them.
    io::MemoryStream stream(Cat({block, ape_end, v1}));
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    EXPECT_EQ(layout->type, FileType::kWavPack);
    EXPECT_TRUE(layout->leading.tags.empty());
    EXPECT_EQ(layout->audio_start, 0u);
    ASSERT_TRUE(layout->end.ape.has_value());
    // The parentheses around Region keep the macro from splitting its argument at the comma inside
    // the braces.
    EXPECT_EQ(layout->end.ape->whole, (Region{block.size(), ape_end.size()}));
    EXPECT_EQ(layout->end.id3v1, (Region{block.size() + ape_end.size(), 128}));
  }
  // A block of its 32-byte header alone: a footer-only APE tag may reach back
  // to the end of that header, not into it.
  const Bytes short_block = WavPackBlock(0x410, 24);
  // The second argument of WavPackBlock sets only the size field: the block still has 72 bytes, 40
  // of them behind the header. With the 32-byte footer the file is 104 bytes long, so a tag of 40
  // + 32 = 72 starts at offset 32, just where the header ends.
  io::MemoryStream reaches(Cat({short_block, testing::ApeFooterBytes(72 - 32 + 32, 0, 0)}));
  auto layout = Locate(reaches);
  ASSERT_TRUE(layout.has_value()) << layout.error().Text();
  ASSERT_TRUE(layout->end.ape.has_value());
  EXPECT_EQ(layout->end.ape->whole, (Region{32, 72 - 32 + 32}));
  // One byte more and the tag would start at 31, inside the header. That is the APE tag's fault,
  // so the error names Ape and not WavPack.
  io::MemoryStream into(Cat({short_block, testing::ApeFooterBytes(72 - 32 + 32 + 1, 0, 0)}));
  EXPECT_EQ(testing::ReadOutcome(formats::Read(into, FileType::kWavPack)),
            "Ape: \"File has a tag with an invalid size\"");
}

TEST(WavPackLocate, EveryFixtureHasItsTagsWhereTheManifestSaysAndItsBlockFirst) {
  testing::ExpectFamilyFixturesLocatedAsListed(FileType::kWavPack, Locate);
  for (const auto& [entry, bytes] : testing::FixturesOf(FileType::kWavPack)) {
    SCOPED_TRACE((*entry)["file"].text);
    // Parsing from byte 0 of the file shows that the first block stands at the very start.
    auto header = ParseBlockHeader(bytes);
    ASSERT_TRUE(header.has_value()) << header.error().Text();
    // A header with rate index 15 would give 0 here, so this comparison holds only for fixtures
    // whose rate is one the index can express.
    EXPECT_EQ(header->sample_rate, static_cast<uint32_t>((*entry)["ffprobe"]["sample_rate"].number));
  }
}

TEST(WavPackRead, EveryFixtureMatchesItsManifest) {
  testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kWavPack);
}

TEST(WavPackRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"wavpack_ape_id3v1.wv"});
}

TEST(WavPackRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  // A stored size of 5000 claims 5008 bytes where the file has 72. In the last case the block
  // claims 73 bytes: the file is long enough, but the 73rd byte belongs to the APE tag, so the
  // block still counts as truncated. In the first case ID3v1 is listed before APE although it
  // stands behind it in the file.
  testing::ExpectReads({
      {"WavPack with APE and ID3v1", Cat({WavPackBlock(0x410), ape_end, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"WavPack of an unknown version", WavPackBlock(0x300), "WavPack: \"Unsupported stream version\""},
      {"WavPack block longer than the file", WavPackBlock(0x410, 5000), "WavPack: \"Truncated block\""},
      {"WavPack block running into the APE tag", Cat({WavPackBlock(0x410, 64 + 1), ape_end}),
       "WavPack: \"Truncated block\""},
  });
}

}  // namespace
}  // namespace tagforge::formats::wavpack
