// SPDX-License-Identifier: MIT
// The ID3v2 chunk of WAV and AIFF: a chunk that holds no tag, and saving,
// byte for byte in both byte orders: the first ID3v2 chunk keeps its place
// when chunks follow it and the new tag fits in it, else every ID3v2 chunk
// goes and one "ID3 " chunk is appended after the last chunk.
#include "formats/riff/riff_id3.h"

#include <gtest/gtest.h>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/riff_bytes.h"
#include "support/saves.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::riff {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::BeChunk;
using testing::Bytes;
using testing::Cat;
using testing::CommChunk;
using testing::FmtChunk;
using testing::Form;
using testing::LeChunk;
using testing::Riff;
using testing::Samples;
using testing::SsndChunk;
using testing::TagWith;
using testing::Zeros;

// The one tag that the filling saves write. Its title is three letters long, which is what the old
// chunks below are measured against.
const GenericTag kTitle = TagWith(TagFormat::kId3v2, {Item::Text(ItemKey::kTitle, "New")});
const Bytes kData = LeChunk("data", Samples(40));

// Expected bytes come from the library's own renderer, so these cases check where the chunk goes
// and how it is framed, not how a frame is encoded.
Bytes Id3v2Of(const GenericTag& tag) { return tags::id3v2::RenderTag(tag).value(); }

// A chunk named "ID3 " with 20 filler bytes fails the whole read; it is not skipped as an unknown
// chunk would be.
TEST(RiffId3, AChunkHoldingNoId3v2TagFailsTheRead) {
  io::MemoryStream stream(Riff(Cat({FmtChunk(), LeChunk("ID3 ", Samples(20))})));
  auto read = formats::Read(stream, FileType::kWav);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), io::Error::FakeTag().Text());
}

// The size of the first ID3v2 chunk picks the expected outcome: `old` has room for the new tag and
// keeps its place, `too_small` does not and the tag moves to the end.
TEST(RiffId3, WavId3v2ChunkIsRemovedWhereverItStoodAndAppendedAtTheEnd) {
  const Bytes tag = Id3v2Of(kTitle);
  const Bytes old = testing::Id3v24Title("old");
  // The new tag filled up to the length of the old one, so the chunk size stays the same and the
  // data chunk behind it does not move.
  const Bytes fitted = testing::Id3v24TitleTagIn("New", old.size());
  const Bytes too_small = testing::Id3v24Title("o", 0);
  const Bytes old2 = testing::Id3v2Tag(3, Cat({testing::Id3v24TextFrame("TALB", "x"), Zeros(3)}));
  // 41 bytes with the pad left off, so that each case can put the zero byte in or leave it out by
  // hand.
  const Bytes odd_data = LeChunk("data", Samples(41), /*pad=*/false);
  // The last two cases start differently and end in the same file. In the first the pad byte
  // exists but the RIFF size stops short of it (4 + 24 + 49 = 77, not 78); in the second the byte
  // is missing. Either way the new chunk must start at an even offset, and the new RIFF size
  // counts the pad.
  testing::ExpectSaves({
      {"no chunk: appended", Riff(Cat({FmtChunk(), kData})), kTitle, Riff(Cat({FmtChunk(), kData, LeChunk("ID3 ", tag)}))},
      // The chunk keeps the name the file gave it; other readers look for it so.
      {"an \"id3 \" chunk in front of data too small for the tag goes; \"id3 \" at the end",
       Riff(Cat({FmtChunk(), LeChunk("id3 ", too_small), kData})), kTitle,
       Riff(Cat({FmtChunk(), kData, LeChunk("id3 ", tag)}))},
      {"an \"id3 \" chunk in front of data with room: rewritten in place as \"id3 \"",
       Riff(Cat({FmtChunk(), LeChunk("id3 ", old), kData})), kTitle,
       Riff(Cat({FmtChunk(), LeChunk("id3 ", fitted), kData}))},
      {"every merged chunk but the one rewritten goes",
       Riff(Cat({FmtChunk(), LeChunk("ID3 ", old), kData, LeChunk("id3 ", old2)})), kTitle,
       Riff(Cat({FmtChunk(), LeChunk("ID3 ", fitted), kData}))},
      {"every merged chunk goes when the first is too small",
       Riff(Cat({FmtChunk(), LeChunk("ID3 ", too_small), kData, LeChunk("id3 ", old2)})), kTitle,
       Riff(Cat({FmtChunk(), kData, LeChunk("ID3 ", tag)}))},
      {"an empty tag removes them all", Riff(Cat({FmtChunk(), LeChunk("ID3 ", old), kData, LeChunk("id3 ", old2)})),
       GenericTag(TagFormat::kId3v2), Riff(Cat({FmtChunk(), kData}))},
      {"odd last chunk whose pad the RIFF size leaves out: after the pad byte",
       Riff(Cat({FmtChunk(), odd_data, {0}}), static_cast<uint32_t>(4 + FmtChunk().size() + odd_data.size())), kTitle,
       Riff(Cat({FmtChunk(), odd_data, {0}, LeChunk("ID3 ", tag)}))},
      {"odd last chunk at the end of the stream without its pad byte: one is put in",
       Riff(Cat({FmtChunk(), odd_data})), kTitle, Riff(Cat({FmtChunk(), odd_data, {0}, LeChunk("ID3 ", tag)}))},
  });
}

TEST(RiffId3, AiffId3v2ChunkIsBigEndianAndAtTheEnd) {
  const Bytes tag = Id3v2Of(kTitle);
  const Bytes base = Cat({CommChunk(), SsndChunk(40)});
  // The form type "AIFC" must survive the save. In the last case the first chunk stays in front of
  // COMM but its name changes from "id3 " to "ID3 ", while the second chunk goes.
  testing::ExpectSaves({
      {"appended", Form(base), kTitle, Form(Cat({base, BeChunk("ID3 ", tag)}))},
      // AIFF readers know "ID3 " alone.
      {"every ID3v2 chunk goes", Form(Cat({BeChunk("id3 ", testing::Id3v24Title("a", 0)), base,
                                           BeChunk("ID3 ", testing::Id3v24Title("b"))}), "AIFC"),
       kTitle, Form(Cat({base, BeChunk("ID3 ", tag)}), "AIFC")},
      {"a first chunk with room keeps its place, padded to its size",
       Form(Cat({BeChunk("id3 ", testing::Id3v24Title("a")), base, BeChunk("ID3 ", testing::Id3v24Title("b"))}),
            "AIFC"),
       kTitle, Form(Cat({BeChunk("ID3 ", testing::Id3v24TitleTagIn("New", testing::Id3v24Title("a").size())), base}),
                    "AIFC")},
  });
}

}  // namespace
}  // namespace tagforge::formats::riff
