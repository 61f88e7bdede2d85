// SPDX-License-Identifier: MIT
// Musepack files: recognition of "MP+" and "MPCK" (weakly at the start, where
// an MP4 box goes first), the SV7 and SV8 stream headers (their stream
// properties and the faults with their texts), Locate (the stream header
// right behind the leading tags, the end tags above it), reading the real
// fixtures and inputs built in code, and the ID3v2 and APE saves.
#include "formats/mpc/mpc_file.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/container.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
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
using testing::Zeros;

// The first `n` bytes as a copy. `n` must not exceed the size, since the range is taken by pointer
// and nothing checks it.
Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); }

// "MPCK", the packet given, then a stream header: SV8, 32 kHz, 64 samples,
// `channels_byte` (channels less one in its high four bits).
Bytes Sv8After(const Bytes& packet, uint8_t channels_byte = 0x00) {
  // An SV8 packet size counts the two key bytes and the size byte as well as the payload: 2 + 1 +
  // 9 = 12 for the stream header, and 3 for the empty "SE" packet. The sample rate index sits in
  // the high three bits of its byte, so 0x60 gives index 3, 32 kHz.
  return Cat({Text("MPCK"), packet, Text("SH"), {12, 0, 0, 0, 0, 8, 0x40, 0x00, 0x60, channels_byte}, Text("SE"), {3}});
}

TEST(MpcProbe, ClaimsAStreamHeaderWeaklyAtTheStartAndStronglyBehindId3v2) {
  // The position alone decides between weak and strong. At the start these four bytes could
  // equally be the size field of an MP4 box, while behind an ID3v2 tag the marker is enough.
  for (const Bytes& marker : {Text("MPCK"), Text("MP+\x17")}) {
    EXPECT_EQ(ContainerOf(FileType::kMpc).probe(marker, ProbeAt::kStart), Claim::kWeak);
    EXPECT_EQ(ContainerOf(FileType::kMpc).probe(marker, ProbeAt::kBehindId3v2), Claim::kStrong);
  }
  // Near misses: no bytes, a marker cut after two bytes, another format's marker, and one sharing
  // three bytes with "MPCK". Standing behind an ID3v2 tag must not turn these into a claim.
  for (const Bytes& other : {Bytes{}, Text("MP"), Text("MAC "), Text("MPC+")}) {
    EXPECT_EQ(ContainerOf(FileType::kMpc).probe(other, ProbeAt::kStart), Claim::kNone);
    EXPECT_EQ(ContainerOf(FileType::kMpc).probe(other, ProbeAt::kBehindId3v2), Claim::kNone);
  }
}

TEST(MpcRecognise, StreamMarkersAreMusepack) {
  const Bytes tag = testing::Id3v24Title("t");
  // In the last case "MP+\x17" doubles as a box size in front of "ftyp". Its literal is split
  // because `f` is a hex digit and would otherwise be read as part of the `\x17` escape.
  testing::ExpectRecognised({
      {"two bytes of M", Text("MP"), std::nullopt},
      {"MPCK", Text("MPCKSH"), FileType::kMpc},
      {"MP+", Text("MP+\x17"), FileType::kMpc},
      {"ID3v2 then MP+", Cat({tag, Text("MP+\x07")}), FileType::kMpc},
      {"ID3v2 then MPCK", Cat({tag, Text("MPCK")}), FileType::kMpc},
      {"an MP4 box at the start goes first", Text("MP+\x17" "ftypM4A "), FileType::kMp4},
  });
}

TEST(MpcStreamHeader, BothVersionsGiveTheirStreamProperties) {
  Bytes sv7_44k = Sv7Header(0x17);
  // Only this byte differs from the first SV7 case, so the rate alone may change between the two.
  sv7_44k[10] = 0xA0;  // sample rate index 0
  struct Case {
    const char* name;
    Bytes bytes;
    StreamHeader expected;
  };
  // The last number is the header's size counted from the marker, so packets skipped on the way
  // are included: 4 + 12 = 16 for plain SV8, and 4 + 4 + 12 = 20 with the four-byte "RG" packet in
  // front. The fourth is a frame count for SV7 and a sample count for SV8. A channels byte of 0x10
  // has 1 in its high four bits, hence 2 channels.
  const Case cases[] = {
      {"SV7", Sv7Header(0x17), {7, 32000, 2, 11, 28}},
      {"SV7 at 44.1 kHz", sv7_44k, {7, 44100, 2, 11, 28}},
      {"SV8", Sv8Stream(8), {8, 32000, 1, 64, 16}},
      {"SV8 with a packet before the stream header, stereo", Sv8After(Cat({Text("RG"), {4, 1}}), 0x10),
       {8, 32000, 2, 64, 4 + 4 + 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseStreamHeader(c.bytes);
    ASSERT_TRUE(header.has_value()) << header.error().Text();
    EXPECT_EQ(header->version, c.expected.version);
    EXPECT_EQ(header->sample_rate, c.expected.sample_rate);
    EXPECT_EQ(header->channels, c.expected.channels);
    EXPECT_EQ(header->frames_or_samples, c.expected.frames_or_samples);
    EXPECT_EQ(header->size, c.expected.size);
  }
}

TEST(MpcStreamHeader, FaultsGiveTheirTexts) {
  const std::string truncated = "Mpc: \"Truncated stream header\"";
  const std::string missing = "Mpc: \"Missing stream header packet\"";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // Packet sizes are stored seven bits to a byte, the high bit announcing another byte. So a lone
  // 0xFF is unfinished, and nine 0x80 bytes plus a tenth make 70 bits, too many for 64. A size of
  // 2 cannot cover the key and its own byte, which take 3. The two truncated "SH" cases differ:
  // one claims 12 bytes where 8 exist, the other is complete at 5 but has no room for the fields.
  const Case cases[] = {
      {"no marker", Text("MPC+\x17"), "Mpc: \"Missing stream marker\""},
      {"SV7 of version 6", Sv7Header(0x16), "Mpc: \"Expected stream version 7\""},
      {"SV7 one byte short", Cut(Sv7Header(0x17), 27), truncated},
      {"SV8 packet key of other bytes", Cat({Text("MPCK"), Text("s\x01"), {3}}), "Mpc: \"Invalid packet key\""},
      {"SV8 packet size cut short", Cat({Text("MPCK"), Text("RG"), {0xFF}}), "Mpc: \"Truncated packet header\""},
      {"SV8 packet size past 64 bits", Cat({Text("MPCK"), Text("RG"), Bytes(9, 0x80), {0}}),
       "Mpc: \"Truncated packet header\""},
      {"SV8 packet size smaller than its header", Cat({Text("MPCK"), Text("RG"), {2}}), "Mpc: \"Invalid packet size\""},
      {"SV8 stream header past the bytes", Cat({Text("MPCK"), Text("SH"), {12, 0, 0, 0, 0, 8}}), truncated},
      {"SV8 stream header too short for its fields", Cat({Text("MPCK"), Text("SH"), {5, 0, 0}}), truncated},
      {"SV8 of version 9", Sv8Stream(9), "Mpc: \"Expected stream version 8\""},
      {"SV8 with a reserved sample rate", Cat({Text("MPCK"), Text("SH"), {12, 0, 0, 0, 0, 8, 0x40, 0x00, 0xE0, 0x00}}),
       "Mpc: \"Invalid sample rate\""},
      {"SV8 ending before a stream header", Cat({Text("MPCKSE"), {3}}), missing},
      {"SV8 audio before a stream header", Cat({Text("MPCKAP"), {3}}), missing},
      {"SV8 of no packets", Text("MPCK"), missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseStreamHeader(c.bytes);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().Text(), c.error);
  }
}

TEST(MpcLocate, TheStreamHeaderFollowsTheLeadingTagsAndTheEndTagsItsEnd) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes sv8 = Sv8Stream(8);  // 19 bytes, the stream header ends at 16
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  {
    // Regions are offset and length. The end tags are stacked, so the APE tag starts right behind
    // the 19 stream bytes and the ID3v1 tag takes the final 128.
    io::MemoryStream stream(Cat({id3, sv8, ape_end, v1}));
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    EXPECT_EQ(layout->type, FileType::kMpc);
    EXPECT_EQ(layout->leading.tags, (std::vector<Region>{{0, id3.size()}}));
    EXPECT_EQ(layout->audio_start, id3.size());
    ASSERT_TRUE(layout->end.ape.has_value());
    EXPECT_EQ(layout->end.ape->whole, (Region{id3.size() + sv8.size(), ape_end.size()}));
    EXPECT_EQ(layout->end.id3v1, (Region{id3.size() + sv8.size() + ape_end.size(), 128}));
  }
  // A footer-only APE tag may reach back to the end of the stream header, not into it.
  io::MemoryStream reaches(Cat({sv8, testing::ApeFooterBytes(3 + 32, 0, 0)}));
  // The size in an APE footer covers the items and the 32-byte footer. The stream is 19 + 32 = 51
  // bytes, so a size of 35 starts the tag at 16, exactly where the stream header ends, with the
  // "SE" packet taken as its items. One byte more would start it at 15, inside the header, and the
  // read fails.
  auto layout = Locate(reaches);
  ASSERT_TRUE(layout.has_value()) << layout.error().Text();
  ASSERT_TRUE(layout->end.ape.has_value());
  EXPECT_EQ(layout->end.ape->whole, (Region{16, 3 + 32}));
  io::MemoryStream into(Cat({sv8, testing::ApeFooterBytes(3 + 32 + 1, 0, 0)}));
  EXPECT_EQ(testing::ReadOutcome(formats::Read(into, FileType::kMpc)), "Ape: \"File has a tag with an invalid size\"");
}

TEST(MpcLocate, EveryFixtureHasItsTagsWhereTheManifestSaysAndItsStreamHeaderFirst) {
  testing::ExpectFamilyFixturesLocatedAsListed(FileType::kMpc, Locate);
  testing::ExpectStreamHeaderAtAudioStart(FileType::kMpc, Locate, ParseStreamHeader);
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
  // Tags are listed in file order, leading ones first. Faults in the stream header fail the whole
  // read with the parser's own text.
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
  // The SV7 header is 28 bytes long, so offset 20 lies inside it. These offsets and the 148 below
  // belong together: 148 - 128 = 20. Change one alone and "TAG" no longer sits where an ID3v1 tag
  // would begin, and the test proves nothing.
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
  // Had the false "TAG" been honoured, the body would not survive byte for byte with the new tag
  // behind all of it.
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
  // A refused save must leave the bytes untouched. The next save relies on that too, as it starts
  // from this same `file` with its foreign ID3v2 tag still in front.
  EXPECT_EQ(file, original);

  // A tag whose only item makes no frame counts as empty.
  GenericTag no_frames = testing::TagWith(
      TagFormat::kId3v2,
      {Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}}});
  // ID3v2 link frames hold Latin-1 text, which cannot express this host name. Saving the resulting
  // empty tag succeeds where the title was refused, and strips the existing ID3v2 tag, leaving the
  // bare stream.
  ASSERT_TRUE(SaveInto(no_frames, file).has_value());
  EXPECT_EQ(file, mpc);
}

}  // namespace
}  // namespace tagforge::formats::mpc
