// SPDX-License-Identifier: MIT
// ID3v1 and ID3v1.1 tags: reading (ISO-8859-1, the ID3v1.1 track rule, genre
// numbers), the 128 bytes written, and round trips of real and made tags.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::tags::id3v1 {
namespace {

using Tag128 = std::array<uint8_t, kTagSize>;

// The cases fill this by position, so the order of members must stay: title, artist, album, year,
// comment, zero byte, track, genre. Members left out describe a tag with no track (0) and no genre
// (255).
struct Fields {
  std::string title = {}, artist = {}, album = {}, year = {}, comment = {};
  std::optional<uint8_t> zero_byte = std::nullopt;  // byte 125, when the comment does not reach it
  uint8_t track = 0;
  uint8_t genre = 255;
};

// Lays out bytes exactly as given: texts are put in raw, one byte per char.
Tag128 Make(const Fields& f) {
  // Starts with all bytes zero, so the unused end of each field is NUL padding.
  Tag128 t{};
  t[0] = 'T';
  t[1] = 'A';
  t[2] = 'G';
  // Stops at the field's width, so a long text cannot run into the next field. It goes by size()
  // and not by a terminator, so NULs inside a text are copied too.
  auto put = [&](size_t at, size_t width, const std::string& s) {
    for (size_t i = 0; i < s.size() && i < width; ++i) t[at + i] = static_cast<uint8_t>(s[i]);
  };
  put(3, 30, f.title);
  put(33, 30, f.artist);
  put(63, 30, f.album);
  put(93, 4, f.year);
  // The comment may cover bytes 97 to 126, so it goes in before the zero byte and the track, which
  // then overwrite its last two places.
  put(97, 30, f.comment);
  // Unset leaves whatever the comment put at byte 125, which is how an ID3v1.0 tag with a long
  // comment is made. A set 0 forces the ID3v1.1 layout.
  if (f.zero_byte) t[125] = *f.zero_byte;
  // Track 0 is not written, because that would erase the 30th character of a full comment.
  if (f.track != 0) t[126] = f.track;
  t[127] = f.genre;
  return t;
}

// Returns a copy, because the tag the items belong to is a temporary that ends with this
// statement.
std::vector<Item> ItemsOf(const Tag128& t) { return ToGeneric(t).items(); }

Item T(ItemKey key, std::string text) { return Item::Text(key, std::move(text)); }

// Allows a non-text value under any key: the empty text is a placeholder that the next line
// replaces.
Item Value(Key key, ItemValue value) {
  Item item = Item::Text(std::move(key), {});
  item.value = std::move(value);
  return item;
}

TEST(Id3v1Read, FieldsTrackAndGenre) {
  // Vectors compare in order, so this also fixes the order in which items are produced, the order
  // of the fields with track before genre. Genre byte 8 reads as "Jazz".
  EXPECT_EQ(ItemsOf(Make({"Song", "Band", "Record", "1999", "Nice", 0, 7, 8})),
            (std::vector<Item>{T(ItemKey::kTitle, "Song"), T(ItemKey::kTrackArtist, "Band"),
                               T(ItemKey::kAlbum, "Record"), T(ItemKey::kYear, "1999"),
                               T(ItemKey::kComment, "Nice"), T(ItemKey::kTrackNumber, "7"),
                               T(ItemKey::kGenre, "Jazz")}));
}

// A track is read only when byte 125 is zero and byte 126 is not; otherwise all 30 bytes belong to
// the comment. With 29 characters the last one sits at 97 + 28 = 125, so that byte is not zero and
// there is no track.
TEST(Id3v1Read, TrackByteOnlyAfterAZeroByte) {
  const std::string c30 = "abcdefghijklmnopqrstuvwxyz1234";  // 30 bytes
  struct Case {
    const char* name;
    Fields fields;
    std::string comment;
    std::optional<std::string> track;
  };
  const Case cases[] = {
      {"ID3v1.1", {"", "", "", "", "short", 0, 5}, "short", "5"},
      // A 30-byte ID3v1.0 comment: its last two characters are no track.
      {"ID3v1.0 full comment", {"", "", "", "", c30}, c30, std::nullopt},
      {"ID3v1.0, 29 characters", {"", "", "", "", c30.substr(0, 29)}, c30.substr(0, 29), std::nullopt},
      {"zero byte, zero track", {"", "", "", "", "short", 0, 0}, "short", std::nullopt},
      {"track 255", {"", "", "", "", "", 0, 255}, "", "255"},
  };
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric(Make(c.fields));
    // An empty comment yields no item, so the missing value is mapped to "" to match rows such as
    // "track 255".
    EXPECT_EQ(tag.FirstText(ItemKey::kComment).value_or(""), c.comment) << c.name;
    auto track = tag.FirstText(ItemKey::kTrackNumber);
    EXPECT_EQ(track ? std::optional<std::string>(*track) : std::nullopt, c.track) << c.name;
  }
}

// Each Latin-1 byte from 0x80 up becomes two UTF-8 bytes, E9 to C3 A9 for example. Trailing spaces
// and NULs between characters are kept. The row with an inner NUL gives its length of 6, since a
// plain literal would end at the NUL.
TEST(Id3v1Read, TextIsLatin1WithOnlyTrailingNulsDropped) {
  struct Case {
    std::string raw;  // the title field's bytes
    std::string text;
  };
  const Case cases[] = {
      {"Caf\xE9 \xD8resund", "Caf\xC3\xA9 \xC3\x98resund"},
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
      {"Padded   ", "Padded   "},
      {std::string("In\0ner", 6), std::string("In\0ner", 6)},
      {std::string(30, 'x'), std::string(30, 'x')},
  };
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric(Make({c.raw}));
    // The fallback "(none)" equals no expected text, so a missing title cannot pass for a read
    // one.
    EXPECT_EQ(tag.FirstText(ItemKey::kTitle).value_or("(none)"), c.text);
  }
  // An empty field gives no item at all.
  EXPECT_EQ(ItemsOf(Make({"", "", "", "", "", 0, 0, 255})), std::vector<Item>{});
}

// 191 is the last number with a name. From 192 on the item is left out altogether; the bare number
// is not passed on as text.
TEST(Id3v1Read, GenreNamesBelow192Only) {
  struct Case {
    uint8_t byte;
    std::optional<std::string> name;
  };
  const Case cases[] = {{0, "Blues"}, {80, "Folk"}, {191, "Psybient"}, {192, std::nullopt}, {255, std::nullopt}};
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric(Make({"x", "", "", "", "", 0, 0, c.byte}));
    auto genre = tag.FirstText(ItemKey::kGenre);
    EXPECT_EQ(genre ? std::optional<std::string>(*genre) : std::nullopt, c.name) << int{c.byte};
  }
}

TEST(Id3v1Read, NotATag) {
  Tag128 t = Make({"Song"});
  t[0] = 'X';
  EXPECT_FALSE(IsTag(t));
  EXPECT_TRUE(ToGeneric(t).items().empty());
  EXPECT_FALSE(IsTag(std::span<const uint8_t>(t).first(127)));
  // The last 128 bytes of a file that ends in an APE tag may start "TAG"
  // (inside "APETAGEX"); its footer in the last 32 bytes says what they are.
  Tag128 ape = Make({"Song"});
  // An APE footer takes the last 32 bytes, so within these 128 its magic starts at 128 - 32 = 96,
  // which falls inside the comment field's neighbour, the album field (63 to 92), year (93 to 96)
  // and comment (97 on).
  const std::string footer = "APETAGEX";
  std::copy(footer.begin(), footer.end(), ape.begin() + 96);
  EXPECT_FALSE(IsTag(ape));
  // An empty span must give an empty tag without its first bytes being touched.
  EXPECT_TRUE(ToGeneric(std::span<const uint8_t>()).items().empty());
}

TEST(Id3v1Render, WritesTheId3v11Layout) {
  GenericTag tag(TagFormat::kId3v1);
  tag.PushItem(T(ItemKey::kTitle, "Song"));
  tag.PushItem(T(ItemKey::kTrackArtist, "Band"));
  tag.PushItem(T(ItemKey::kAlbum, "Record"));
  tag.PushItem(T(ItemKey::kYear, "1999"));
  tag.PushItem(T(ItemKey::kComment, "Nice"));
  tag.PushItem(T(ItemKey::kTrackNumber, "7"));
  tag.PushItem(T(ItemKey::kGenre, "Jazz"));
  // Comparing with Make checks all 128 bytes, the NUL padding included. "Nice" leaves byte 125
  // zero, which is what makes byte 126 count as a track when read again.
  EXPECT_EQ(RenderTag(tag), Make({"Song", "Band", "Record", "1999", "Nice", 0, 7, 8}));
}

// The text is converted first and cut to 30 afterwards, counting Latin-1 bytes. The last row shows
// why: 29 letters and two accented ones are 33 bytes of UTF-8 but 31 of Latin-1, so the first
// accented letter still fits as byte 30. A character outside Latin-1 gives one question mark,
// however many UTF-8 bytes it has.
TEST(Id3v1Render, TextsCutAndOutsideLatin1BecomesQuestionMark) {
  struct Case {
    std::string text;
    std::string bytes;  // what the title field holds
  };
  const Case cases[] = {
      {std::string(31, 'a') + "b", std::string(30, 'a')},
      {"Caf\xC3\xA9", "Caf\xE9"},
      {"\xE2\x82\xAC 5", "? 5"},                // euro sign
      {"\xF0\x9F\x8E\xB5!", "?!"},              // one character of four bytes
      {std::string(29, 'a') + "\xC3\xA9\xC3\xA9", std::string(29, 'a') + "\xE9"},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::kId3v1);
    tag.PushItem(T(ItemKey::kTitle, c.text));
    EXPECT_EQ(RenderTag(tag), Make({c.bytes})) << c.text;
  }
}

// The layout follows the parsed track number, not the mere presence of a track item: "x" does not
// parse, so the comment keeps its full 30 bytes.
TEST(Id3v1Render, CommentWidthDependsOnTheTrackNumber) {
  struct Case {
    const char* name;
    std::string comment;
    std::optional<std::string> track;
    std::string comment_bytes;  // bytes 97..126 as written
  };
  const std::string c30(30, 'c');
  const Case cases[] = {
      // A track number needs the ID3v1.1 layout: 28 comment bytes, 0, track.
      {"long comment with track", c30, "7", std::string(28, 'c') + std::string("\0\x07", 2)},
      // Without one the whole 30 bytes hold the comment, so it is not cut.
      {"long comment, no track", c30, std::nullopt, c30},
      {"29 characters, no track", c30.substr(0, 29), std::nullopt, c30.substr(0, 29) + std::string(1, '\0')},
      {"short comment, no track", "short", std::nullopt, "short" + std::string(25, '\0')},
      {"unparseable track counts as none", c30, "x", c30},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::kId3v1);
    tag.PushItem(T(ItemKey::kComment, c.comment));
    if (c.track) tag.PushItem(T(ItemKey::kTrackNumber, *c.track));
    auto out = RenderTag(tag);
    ASSERT_TRUE(out.has_value()) << c.name;
    // The range is half open and covers bytes 97 to 126. Building a string from iterators keeps
    // the NULs, so padding and track byte are compared as well.
    EXPECT_EQ(std::string(out->begin() + 97, out->begin() + 127), c.comment_bytes) << c.name;
    EXPECT_EQ((*out)[127], 255) << c.name;
    // Reading the bytes back gives the comment that was written.
    EXPECT_EQ(ToGeneric(*out).FirstText(ItemKey::kComment), c.comment_bytes.substr(0, c.comment_bytes.find('\0')))
        << c.name;
  }
}

// A number must consist of digits alone and fit the byte: leading zeros pass, while a space, a
// sign or "/12" makes it invalid. Genres may be given as a name or as a number. Values too large
// are dropped, not truncated; genre "300" cut to eight bits would be 44, but 255 is written.
TEST(Id3v1Render, TrackAndGenreNumbers) {
  struct Case {
    std::optional<std::string> track, genre;
    uint8_t track_byte, genre_byte;
  };
  const Case cases[] = {
      {"7", "Jazz", 7, 8},
      {"007", "Rock \xE2\x80\x99n\xE2\x80\x99 Roll", 7, 78},
      {"255", "17", 255, 17},
      {"256", "255", 0, 255},
      {" 7", "300", 0, 255},
      {"7/12", "jazz", 0, 255},  // genre names must match exactly
      {"", "", 0, 255},
      {"+7", "-1", 0, 255},
      {std::nullopt, "Psybient", 0, 191},
      {"3", std::nullopt, 3, 255},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::kId3v1);
    if (c.track) tag.PushItem(T(ItemKey::kTrackNumber, *c.track));
    if (c.genre) tag.PushItem(T(ItemKey::kGenre, *c.genre));
    auto out = RenderTag(tag);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[126], c.track_byte) << c.track.value_or("none");
    EXPECT_EQ((*out)[127], c.genre_byte) << c.genre.value_or("none");
  }
}

// Rendering skips the binary title and takes the first text after it. GenericTag::FirstText
// behaves differently, giving nullopt when the first item is not text, so using it in the writer
// would lose this title.
TEST(Id3v1Render, FirstTextItemOfEachKey) {
  GenericTag tag(TagFormat::kId3v1);
  tag.PushItem(Value(ItemKey::kTitle, ItemValue::Binary({'b'})));
  tag.PushItem(T(ItemKey::kTitle, "first"));
  tag.PushItem(T(ItemKey::kTitle, "second"));
  EXPECT_EQ(RenderTag(tag), Make({"first"}));
}

// Returns nullopt instead of a blank tag when there is nothing to store. An item under another
// key, or a binary value under a known one, does not count, while a single genre is enough.
TEST(Id3v1Render, NothingWhenNoneOfTheSevenFields) {
  GenericTag tag(TagFormat::kId3v1);
  EXPECT_EQ(RenderTag(tag), std::nullopt);
  tag.PushItem(T(ItemKey::kAlbumArtist, "not an ID3v1 field"));
  tag.PushItem(Value(ItemKey::kTitle, ItemValue::Binary({1})));
  EXPECT_EQ(RenderTag(tag), std::nullopt);
  tag.PushItem(T(ItemKey::kGenre, "Folk"));
  EXPECT_EQ(RenderTag(tag), Make({"", "", "", "", "", 0, 0, 80}));
}

// The rows sit at the edges: an inner NUL, fields filled to the last byte, a 28-byte comment
// beside a track, and genre 0, which must not be taken for absent. Genre bytes 192 to 254 could
// not round trip, since they read as no item and are written as 255.
TEST(Id3v1RoundTrip, ReadThenSaveWritesTheSameBytes) {
  const Fields cases[] = {
      {"Caf\xE9 \xD8", "Padded   ", "x", "1999", "comment", 0, 12, 17},
      {std::string("A\0B", 3), "", "", "", "", 0, 1, 0},
      {std::string(30, '\xFF'), std::string(30, 'a'), std::string(30, 'b'), "2020", std::string(28, 'c'), 0, 99, 191},
  };
  for (const Fields& f : cases) {
    const Tag128 bytes = Make(f);
    EXPECT_EQ(RenderTag(ToGeneric(bytes)), bytes) << f.title;
  }
}

// EXPECT_TRUE does not stop the function, so a file that cannot be opened gives an empty vector;
// callers must check the size before slicing.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Id3v1Fixtures, ReadAsTheManifestSaysAndRoundTrip) {
  // Empty fields have no entry, as with the comment of the last row. The 29-character comment of
  // mp3_ape_id3v1.mp3 reaches byte 125, so that row expects no track.
  struct Case {
    std::string file;
    std::vector<Item> items;  // as manifest.json lists the fields
  };
  const std::string mara = "Mara Quinlan", harbour = "Harbour Lights";
  const Case cases[] = {
      {"mp3_id3v1_only.mp3",
       {T(ItemKey::kTitle, "Lantern"), T(ItemKey::kTrackArtist, mara), T(ItemKey::kAlbum, harbour),
        T(ItemKey::kYear, "2003"), T(ItemKey::kComment, "Only version one"), T(ItemKey::kTrackNumber, "4"),
        T(ItemKey::kGenre, "Jazz")}},
      {"mp3_ape_id3v1.mp3",
       {T(ItemKey::kTitle, "No Version Two"), T(ItemKey::kTrackArtist, mara), T(ItemKey::kAlbum, harbour),
        T(ItemKey::kYear, "2020"), T(ItemKey::kComment, "ID3v1.0 comment, thirty bytes"),
        T(ItemKey::kGenre, "Jazz")}},
      {"mp3_id3v2_id3v1_ape.mp3",
       {T(ItemKey::kTitle, "Three Tags (ID3v1)"), T(ItemKey::kTrackArtist, mara), T(ItemKey::kAlbum, harbour),
        T(ItemKey::kYear, "2019"), T(ItemKey::kComment, "ID3v1 of the three"), T(ItemKey::kTrackNumber, "6"),
        T(ItemKey::kGenre, "Folk")}},
      {"ape_synthetic_ape_id3v1.ape",
       {T(ItemKey::kTitle, "Silent Monkey (v1)"), T(ItemKey::kTrackArtist, mara), T(ItemKey::kAlbum, harbour),
        T(ItemKey::kYear, "2019"), T(ItemKey::kComment, "ID3v1 after APE"), T(ItemKey::kTrackNumber, "3"),
        T(ItemKey::kGenre, "Folk")}},
      {"wavpack_ape_id3v1.wv",
       {T(ItemKey::kTitle, "Ape and One (v1)"), T(ItemKey::kTrackArtist, mara), T(ItemKey::kAlbum, harbour),
        T(ItemKey::kYear, "2019"), T(ItemKey::kTrackNumber, "2"), T(ItemKey::kGenre, "Folk")}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = ReadFixture(c.file);
    ASSERT_GE(file.size(), kTagSize);
    const auto last = std::span(file).last(kTagSize);
    // Stops the test here because ToGeneric answers a block that is no tag with an empty result,
    // which would hide the real cause behind a list of missing items.
    ASSERT_TRUE(IsTag(last)) << c.file;
    GenericTag tag = ToGeneric(last);
    EXPECT_EQ(tag.items(), c.items) << c.file;
    auto out = RenderTag(tag);
    // Must be an ASSERT, since the next check dereferences the optional.
    ASSERT_TRUE(out.has_value()) << c.file;
    // ID3v1.1 and ID3v1.0 tags alike come back byte for byte.
    EXPECT_TRUE(std::equal(out->begin(), out->end(), last.begin())) << c.file;
  }
}

}  // namespace
}  // namespace tagforge::tags::id3v1
