// SPDX-License-Identifier: MIT
// MPEG audio files: the real fixtures against their manifest entries, where
// Locate puts their tags, inputs built in code for the placements of the
// tags and the faults of the audio behind them, and cut-short files.
#include "formats/mpeg/mpeg_file.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"

namespace tagforge::formats::mpeg {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Zeros;

TEST(MpegRead, EveryFixtureMatchesItsManifest) { testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kMpeg); }

TEST(MpegLocate, EveryFixtureHasItsTagsWhereTheManifestSays) {
  testing::ExpectFamilyFixturesLocatedAsListed(FileType::kMpeg, Locate);
}

// ID3v1 tags and APE tags at the end are found from the file's end, so a cut can lose them, while
// the ID3v2 tag at the start can still be read.
TEST(MpegRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"mp3_id3v2_id3v1_ape.mp3", "mp3_two_id3v2.mp3"});
}

TEST(MpegRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes mpeg = testing::MpegFrames(4);
  // The two APE tags differ only in their title, so the title that comes back tells which one was
  // read.
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes ape_lead = testing::ForeignApeTag({{"Title", "leading"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes lyrics = testing::Lyrics3Block("words");
  Bytes ape_huge = ape_end;
  // Byte 14 of the 32-byte footer is the third byte of the little-endian size, so 0x10 there adds
  // 0x10 << 16 = 1,048,576 bytes. The tag would then begin before the stream does, which must fail
  // the whole read.
  ape_huge[ape_huge.size() - 32 + 14] = 0x10;  // a footer size of about 1 MiB
  // A row gives the input, its outcome text, the formats found and some of their titles. In the
  // false sync row FF E3 18 C4 is a valid header of a 72-byte frame, but the real frames start 4 +
  // 30 = 34 bytes after its first byte, so no header follows at byte 72 and the search goes on.
  testing::ExpectReads({
      {"MPEG with an APE tag among the leading tags", Cat({id3, ape_lead, mpeg}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kId3v2, "lead"}, {TagFormat::kApe, "leading"}}},
      {"MPEG: the APE tag at the end wins over a leading one", Cat({id3, ape_lead, mpeg, ape_end}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"MPEG: APE in front of Lyrics3 v2 is read", Cat({mpeg, ape_end, lyrics, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kApe}, {{TagFormat::kId3v1, "one"}, {TagFormat::kApe, "end"}}},
      {"MPEG without tags", mpeg, "ok", {}},
      {"MPEG: no frame behind the tag", Cat({id3, {0xFF, 0xE0}, Zeros(200)}), "Mpeg: \"Failed to find an MPEG frame\""},
      {"MPEG: a false sync in front of the frames", Cat({id3, {0xFF, 0xE3, 0x18, 0xC4}, Zeros(30), mpeg}), "ok",
       {TagFormat::kId3v2}},
      {"MPEG: an ID3v2 tag of version 5", Cat({testing::Id3v2Tag(5, Zeros(20)), mpeg}),
       "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {"MPEG: a bad APE size at the end", Cat({mpeg, ape_huge}), "Ape: \"File has a tag with an invalid size\""},
  });
}

}  // namespace
}  // namespace tagforge::formats::mpeg
