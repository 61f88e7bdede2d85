// SPDX-License-Identifier: MIT
// Monkey's Audio files: recognition of "MAC ", the descriptor and header
// (both layouts, their stream properties and the faults with their texts),
// Locate (the descriptor behind the leading tags, an APE tag in front of it,
// and the end tags above the header), reading the real fixtures and inputs
// built in code, and the remove-only ID3v2 save.
#include "formats/ape/ape_file.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/container.h"
#include "io/byte_writer.h"
#include "io/endian.h"
#include "io/memory_stream.h"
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

// Where the header fields of testing::MacHeader() stand: behind the 52-byte
// descriptor.
constexpr size_t kBlocksPerFrameAt = 52 + 4;
// Offsets inside the 24-byte header: two 16-bit fields and three 32-bit ones come first, 2 + 2 + 4
// + 4 + 4 = 16.
constexpr size_t kBitsAt = 52 + 16;
constexpr size_t kChannelsAt = 52 + 18;
constexpr size_t kSampleRateAt = 52 + 20;

// Takes the bytes by value, so a shared header such as `mac` stays intact for the next case.
// Nothing checks `at`: two bytes must exist there.
Bytes WithU16Le(Bytes bytes, size_t at, uint16_t value) {
  io::StoreU16Le(bytes.data() + at, value);
  return bytes;
}
Bytes WithU32Le(Bytes bytes, size_t at, uint32_t value) {
  io::StoreU32Le(bytes.data() + at, value);
  return bytes;
}
// The first `n` bytes; `n` must not exceed the size, because the range is built from raw pointers.
Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); }

// A header of a version before the descriptor: 32 bytes, 44.1 kHz stereo,
// 7 frames.
Bytes OldHeader() {
  io::ByteWriter w;
  w.WriteText("MAC ");
  // The version selects the layout: 3970 is read without a descriptor, 3990 with one.
  w.WriteU16Le(3970);
  w.WriteU16Le(2000);  // compression level
  w.WriteU16Le(0);     // format flags
  // The channel count, at offset 10 (4 + 2 + 2 + 2); the fault cases below overwrite it by that
  // number.
  w.WriteU16Le(2);
  w.WriteU32Le(44100);
  w.WriteU32Le(0);  // header bytes
  w.WriteU32Le(0);  // terminating bytes
  w.WriteU32Le(7);
  w.WriteU32Le(1000);  // final frame blocks
  return std::move(w).Take();
}

TEST(ApeProbe, ClaimsTheMarkerStronglyAtTheStartAndBehindId3v2) {
  // The four marker bytes are enough for a strong claim; no part of the descriptor is needed.
  const Claim start = ContainerOf(FileType::kApe).probe(Text("MAC "), ProbeAt::kStart);
  const Claim behind = ContainerOf(FileType::kApe).probe(Cat({Text("MAC "), Zeros(100)}), ProbeAt::kBehindId3v2);
  EXPECT_EQ(start, Claim::kStrong);
  EXPECT_EQ(behind, Claim::kStrong);
  // Near misses: no bytes, fewer than the marker has, another format's marker, and the marker four
  // bytes late. The last shows that the probe tests only the front of what it is given and does
  // not search.
  for (const Bytes& other : {Bytes{}, Text("MA"), Text("MPCK"), Cat({Zeros(4), Text("MAC ")})}) {
    EXPECT_EQ(ContainerOf(FileType::kApe).probe(other, ProbeAt::kStart), Claim::kNone);
    EXPECT_EQ(ContainerOf(FileType::kApe).probe(other, ProbeAt::kBehindId3v2), Claim::kNone);
  }
}

TEST(ApeRecognise, TheMarkerIsMonkeysAudio) {
  testing::ExpectRecognised({
      {"MAC", Text("MAC "), FileType::kApe},
      {"ID3v2 then MAC", Cat({testing::Id3v24Title("t"), Text("MAC ")}), FileType::kApe},
  });
}

TEST(ApeStreamHeader, BothLayoutsGiveTheirStreamProperties) {
  struct Case {
    const char* name;
    Bytes bytes;
    StreamHeader expected;
  };
  const Bytes mac = MacHeader();
  // The header with all that follows it, split off so that a case can put extra descriptor bytes
  // in between.
  const Bytes header_on = Bytes(mac.data() + 52, mac.data() + mac.size());
  // The last number is the size from the marker to the end of the header. In the longer descriptor
  // case the descriptor declares 60 bytes and eight zeros fill it up, so the header is found at 60
  // only if the declared length is followed; assuming 52 would read the fields from the wrong
  // place.
  const Case cases[] = {
      {"descriptor and header (3.99)", mac, {3990, 1, 8000, 1, 52 + 24}},
      {"stereo", MacHeader(2), {3990, 2, 8000, 1, 52 + 24}},
      {"a longer descriptor", Cat({Cut(MacHeader(1, 60), 52), Zeros(8), header_on}), {3990, 1, 8000, 1, 60 + 24}},
      {"the header alone (3.97)", OldHeader(), {3970, 2, 44100, 7, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseStreamHeader(c.bytes);
    ASSERT_TRUE(header.has_value()) << header.error().Text();
    EXPECT_EQ(header->version, c.expected.version);
    EXPECT_EQ(header->channels, c.expected.channels);
    EXPECT_EQ(header->sample_rate, c.expected.sample_rate);
    EXPECT_EQ(header->total_frames, c.expected.total_frames);
    EXPECT_EQ(header->size, c.expected.size);
  }
}

TEST(ApeStreamHeader, FaultsGiveTheirTexts) {
  const Bytes mac = MacHeader();
  // The message itself contains quotes, and the error text quotes the message, hence the escaped
  // backslashes.
  const std::string missing = "Ape: \"Missing \\\"MAC \\\" descriptor\"";
  const std::string sizes = "Ape: \"Invalid descriptor sizes\"";
  const std::string truncated = "Ape: \"Truncated header\"";
  const std::string invalid = "Ape: \"Invalid header\"";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // The marker is tested first, so empty input lacks a marker and is not called truncated. Lengths
  // under 52 and 24 are invalid sizes, while larger ones that run past the input are a truncated
  // header. A cut at 14 falls inside the header length at offset 12; a cut at 60 leaves the
  // descriptor whole and 8 of the header's 24 bytes.
  const Case cases[] = {
      {"no marker", Cat({Text("MAC?"), Bytes(mac.data() + 4, mac.data() + mac.size())}), missing},
      {"nothing", {}, missing},
      {"cut inside the descriptor sizes", Cut(mac, 14), "Ape: \"Truncated descriptor\""},
      {"descriptor of 51 bytes", MacHeader(1, 51), sizes},
      {"header of 23 bytes", MacHeader(1, 52, 23), sizes},
      {"descriptor longer than the bytes", MacHeader(1, 1000), truncated},
      {"cut inside the header", Cut(mac, 60), truncated},
      {"no blocks per frame", WithU32Le(mac, kBlocksPerFrameAt, 0), invalid},
      {"12 bits per sample", WithU16Le(mac, kBitsAt, 12), invalid},
      {"no channels", MacHeader(0), invalid},
      {"33 channels", MacHeader(33), invalid},
      {"sample rate 0", WithU32Le(mac, kSampleRateAt, 0), invalid},
      {"the header alone, cut short", Cut(OldHeader(), 20), truncated},
      {"the header alone, no channels", WithU16Le(OldHeader(), 10, 0), invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseStreamHeader(c.bytes);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().Text(), c.error);
  }
  // The upper bound from its other side: 32 channels pass where 33 fail above.
  EXPECT_TRUE(ParseStreamHeader(WithU16Le(mac, kChannelsAt, 32)).has_value());
}

TEST(ApeLocate, TheDescriptorFollowsTheLeadingTagsAndAnApeTagInFrontOfIt) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes ape_lead = testing::ForeignApeTag({{"Title", "leading"}});
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes mac = MacHeader();
  io::MemoryStream stream(Cat({id3, ape_lead, mac, ape_end, v1}));
  auto layout = Locate(stream);
  ASSERT_TRUE(layout.has_value()) << layout.error().Text();
  // Both leading tags count towards the position of the descriptor, which is also where the audio
  // starts: the descriptor and header are part of the audio.
  const uint64_t descriptor = id3.size() + ape_lead.size();
  EXPECT_EQ(layout->type, FileType::kApe);
  // Only the ID3v2 tag is listed here; the APE tag in front of the descriptor is kept apart in
  // `leading_ape`, and the one at the end in `end.ape`.
  EXPECT_EQ(layout->leading.tags, (std::vector<Region>{{0, id3.size()}}));
  ASSERT_TRUE(layout->leading_ape.has_value());
  EXPECT_EQ(layout->leading_ape->whole, (Region{id3.size(), ape_lead.size()}));
  EXPECT_EQ(layout->audio_start, descriptor);
  ASSERT_TRUE(layout->end.ape.has_value());
  EXPECT_EQ(layout->end.ape->whole, (Region{descriptor + mac.size(), ape_end.size()}));
  // The ID3v1 tag takes the last 128 bytes, and the APE tag is found in front of it.
  EXPECT_EQ(layout->end.id3v1, (Region{descriptor + mac.size() + ape_end.size(), 128}));
}

TEST(ApeLocate, TheEndTagsBeginBehindTheHeader) {
  const Bytes mac = MacHeader();  // the header ends at 76, the frame data at 116
  {
    // A footer-only APE tag may reach back to the end of the header, not into it.
    io::MemoryStream reaches(Cat({mac, testing::ApeFooterBytes(116 - 76 + 32, 0, 0)}));
    auto layout = Locate(reaches);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    ASSERT_TRUE(layout->end.ape.has_value());
    // The footer claims 72 bytes: its own 32 and the 40 between header and footer. The stream has
    // 116 + 32 = 148 bytes, and 148 - 72 = 76 is exactly the end of the header.
    EXPECT_EQ(layout->end.ape->whole, (Region{76, 116 - 76 + 32}));
    // One byte more would start the tag at 75, inside the header. That makes reading fail; the tag
    // is not silently ignored.
    io::MemoryStream into(Cat({mac, testing::ApeFooterBytes(116 - 76 + 32 + 1, 0, 0)}));
    EXPECT_EQ(testing::ReadOutcome(formats::Read(into, FileType::kApe)), "Ape: \"File has a tag with an invalid size\"");
  }
  {
    // The last 128 bytes begin inside the descriptor with "TAG": no ID3v1 tag.
    Bytes tagged_inside = Cat({mac, Zeros(52)});
    // The stream has 116 + 52 = 168 bytes, so its last 128 begin at 40, within the 52-byte
    // descriptor. The overwritten bytes do not stop the header from parsing, so the result depends
    // on the position alone.
    std::copy_n("TAG", 3, tagged_inside.begin() + 40);
    io::MemoryStream stream(tagged_inside);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    EXPECT_FALSE(layout->end.id3v1.has_value());
  }
  // A header that claims more than the stream holds would put them past the end.
  io::MemoryStream stream(MacHeader(1, 52, 1000));
  // 52 + 1000 bytes are claimed of a stream of 116. A header length above 24 is no fault in
  // itself, so the error is truncation and not invalid sizes.
  auto layout = Locate(stream);
  ASSERT_FALSE(layout.has_value());
  EXPECT_EQ(layout.error().Text(), "Ape: \"Truncated header\"");
}

TEST(ApeLocate, EveryFixtureHasItsTagsWhereTheManifestSaysAndItsHeaderBehindThem) {
  testing::ExpectFamilyFixturesLocatedAsListed(FileType::kApe, Locate);
  testing::ExpectStreamHeaderAtAudioStart(FileType::kApe, Locate, ParseStreamHeader);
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
  // The tag formats come in the container's order, not in file order: the first input begins with
  // ID3v2, yet ID3v1 is listed first. With no APE tag at the end, the one in front of the
  // descriptor supplies the APE title.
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
  // Two ID3v2 tags in a row, so that removing just the first would leave the second in front of
  // the body.
  Bytes file = Cat({testing::ForeignId3v2(), testing::Id3v2Tag(4, testing::Id3v24TextFrame("TALB", "Second")), body});
  // Saving a tag that holds an ID3v2 title succeeds, though the title is not written: the format
  // is dropped without an error.
  ASSERT_TRUE(testing::SaveInto(testing::TitleTag(TagFormat::kId3v2), file).has_value());
  EXPECT_EQ(file, body);
}

}  // namespace
}  // namespace tagforge::formats::ape
