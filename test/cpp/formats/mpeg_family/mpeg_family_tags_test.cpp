// SPDX-License-Identifier: MIT
#include "formats/mpeg_family/mpeg_family_tags.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"
#include "io/memory_stream.h"

namespace tagforge::formats::mpeg_family {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;

// Success becomes "ok", so a call that wrongly succeeds fails the comparison with a readable text
// instead of reading an error that is not there.
std::string ErrorText(const auto& result) { return result.has_value() ? "ok" : result.error().Text(); }

// The search goes backwards from the end of the stream: ID3v1 first, then Lyrics3 v2 in front of
// it, then APE in front of both. Each step starts where the tag behind it begins.
TEST(LocateEndTags, FindsId3v1Lyrics3AndApe) {
  const Bytes audio = testing::MpegFrames(3);
  const uint64_t n = audio.size();
  const Bytes ape = testing::ForeignApeTag({{"Title", "T"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes lyrics = testing::Lyrics3Block("la la");
  Bytes bad_lyrics = lyrics;
  // The block ends in six size digits and the nine bytes of "LYRICS200", so this is the last
  // digit. The marker stays intact but the start of the block cannot be worked out, and the search
  // goes no further forward.
  bad_lyrics[bad_lyrics.size() - 10] = 'x';  // a size digit
  Bytes apev1(ape.begin() + 32, ape.end());  // no header, and a footer that says so
  // Byte 23 is the top byte of the footer's flags, whose highest bit says that a header exists.
  // Left set, it would make the tag reach 32 bytes into the audio.
  apev1[apev1.size() - 32 + 23] = 0;
  struct {
    const char* name;
    Bytes bytes;
    std::optional<Region> id3v1, lyrics3, ape;
    // This is where an APE tag ends or, without one, where the bytes in front of the other end
    // tags stop.
    uint64_t ape_end;
  } cases[] = {
      {"nothing", audio, {}, {}, {}, n},
      {"ID3v1", Cat({audio, v1}), Region{n, 128}, {}, {}, n},
      {"under 128 bytes", Cat({Text("TAG"), Zeros(100)}), {}, {}, {}, 103},
      {"exactly an ID3v1 tag", v1, Region{0, 128}, {}, {}, 0},
      {"APE", Cat({audio, ape}), {}, {}, Region{n, ape.size()}, n + ape.size()},
      {"APE then ID3v1", Cat({audio, ape, v1}), Region{n + ape.size(), 128}, {}, Region{n, ape.size()},
       n + ape.size()},
      {"APE without header", Cat({audio, apev1}), {}, {}, Region{n, apev1.size()}, n + apev1.size()},
      {"APE, Lyrics3 v2, ID3v1", Cat({audio, ape, lyrics, v1}), Region{n + ape.size() + lyrics.size(), 128},
       Region{n + ape.size(), lyrics.size()}, Region{n, ape.size()}, n + ape.size()},
      {"APE, Lyrics3 v2", Cat({audio, ape, lyrics}), {}, Region{n + ape.size(), lyrics.size()},
       Region{n, ape.size()}, n + ape.size()},
      {"damaged Lyrics3 v2 hides the APE tag", Cat({audio, ape, bad_lyrics, v1}),
       Region{n + ape.size() + lyrics.size(), 128}, {}, {}, n + ape.size() + lyrics.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    auto found = LocateEndTags(stream);
    ASSERT_TRUE(found.has_value()) << found.error().Text();
    EXPECT_EQ(found->length, c.bytes.size());
    EXPECT_EQ(found->id3v1, c.id3v1);
    EXPECT_EQ(found->lyrics3, c.lyrics3);
    EXPECT_EQ(found->ape_end, c.ape_end);
    EXPECT_EQ(found->ape ? std::optional(found->ape->whole) : std::nullopt, c.ape);
    if (found->ape) {
      EXPECT_EQ(found->ape->items.end(), c.ape_end - 32);
      // The items are the same with or without a header, so the size of the full tag less its
      // header and footer fits every row.
      EXPECT_EQ(found->ape->items.size, ape.size() - 64);
    }
  }
}

TEST(LocateEndTags, RefusesApeSizesThatCannotBe) {
  const Bytes audio = testing::MpegFrames(1);
  Bytes tiny = testing::ForeignApeTag({});
  // The size counts the items and the 32-byte footer, so even an empty tag states 32.
  tiny[tiny.size() - 32 + 12] = 16;  // footer size under 32
  Bytes huge = testing::ForeignApeTag({{"Title", "T"}});
  huge[huge.size() - 32 + 14] = 0x10;  // a size of about 1 MiB
  struct {
    const char* name;
    Bytes bytes;
    // No tag may begin below this offset. The last row holds a sound tag starting at audio.size(),
    // one byte under its floor.
    uint64_t floor;
    std::string error;
  } cases[] = {
      {"under 32", Cat({audio, tiny}), 0, "Ape: \"APE tag has an invalid size (< 32)\""},
      {"before the start", Cat({audio, huge}), 0, "Ape: \"File has a tag with an invalid size\""},
      {"before the floor", Cat({audio, testing::ForeignApeTag({{"Title", "T"}})}), audio.size() + 1,
       "Ape: \"File has a tag with an invalid size\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    EXPECT_EQ(ErrorText(LocateEndTags(stream, c.floor)), c.error);
  }
}

TEST(LocateApeAt, ReadsATagByItsHeader) {
  const Bytes ape = testing::ForeignApeTag({{"Artist", "A"}, {"Title", "T"}});
  const Bytes lead = testing::Id3v24Title("x");
  io::MemoryStream stream(Cat({lead, ape, testing::MpegFrames(1)}));
  auto found = LocateApeAt(stream, lead.size());
  // The outer value says that reading worked, the inner one that a tag stands at the offset.
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->whole, (Region{lead.size(), ape.size()}));
  EXPECT_EQ((*found)->items, (Region{lead.size() + 32, ape.size() - 64}));
  EXPECT_EQ((*found)->footer.item_count, 2u);

  // Offset 0 holds the ID3v2 tag. Finding no APE header there is an empty answer, not an error, so
  // a caller can probe any place.
  auto none = LocateApeAt(stream, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // Taking off 40 bytes removes the footer and 8 bytes of items, and no audio follows to fill the
  // gap, so the size in the header runs past the end.
  io::MemoryStream cut(Cat({lead, Bytes(ape.begin(), ape.end() - 40)}));
  EXPECT_EQ(ErrorText(LocateApeAt(cut, lead.size())), "Ape: \"APE tag has an invalid size (> file size)\"");
}

}  // namespace
}  // namespace tagforge::formats::mpeg_family
