// SPDX-License-Identifier: MIT
#include "tags/mp4/mp4_ilst.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/mp4_builders.h"
#include "tags/key_table.h"

namespace tagforge::tags::mp4 {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::mp4::Atom;
using testing::mp4::Atoms;
using testing::mp4::Data;
using testing::mp4::Freeform;
using testing::mp4::PairItem;
using testing::mp4::TextData;
using testing::mp4::TextItem;
using K = ItemKey;

constexpr std::string_view kItunes = "com.apple.iTunes";

// Takes the contents of a list without its "ilst" header and goes through both steps, first the
// atoms, then their conversion. A parse error is recorded as a test failure and an empty tag is
// returned, so the calling test runs on without touching a missing value.
GenericTag Parse(const Bytes& body) {
  auto atoms = ParseItemAtoms(body);
  EXPECT_TRUE(atoms.has_value()) << (atoms ? "" : atoms.error().Text());
  return atoms ? ToGeneric(*atoms) : GenericTag(TagFormat::kMp4Ilst);
}

// Gives the whole "ilst" atom, header included, so a caller that parses the result again has to
// drop the first 8 bytes. An error also yields empty bytes, but the failed expectation keeps it
// apart from a tag that renders to nothing.
Bytes Render(const GenericTag& tag) {
  auto out = RenderIlst(tag);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().Text());
  return out ? *out : Bytes{};
}

Bytes Ilst(std::initializer_list<Bytes> children) { return Atoms("ilst", children); }

// What one atom should leave in the tag. The defaults mean that nothing is set aside and no
// picture is read, so most rows name just their items.
struct Expected {
  std::vector<Item> items;
  std::vector<std::string> set_aside = {};  ///< ids
  size_t pictures = 0;
};

struct ReadCase {
  const char* what;
  Bytes atom;
  Expected want;
};

// An atom is converted as a whole or set aside as a whole. One value that does not fit, such as an
// integer beside a text or a child that is not "data", sends the readable values aside with it,
// and a "covr" with one unknown type yields no picture at all. Names get their single A9 byte
// turned into UTF-8 C2 A9 in the identifier.
TEST(Mp4Ilst, EachAtomBecomesItemsOrIsSetAside) {
  // The last four bytes are the surrogate pair D83D DE00, which stands for one character, U+1F600.
  // In UTF-8 it must come out as the four bytes F0 9F 98 80.
  const Bytes utf16 = {0, 'S', 0, 'e', 0xD8, 0x3D, 0xDE, 0x00};  // "Se😀"
  // The type code and the width of the data decide together. Type 21 is a signed big-endian
  // integer: 0, 0, 1, 2 reads as 1 * 256 + 2 = 258, and FF FE reads as -2. The width must be that
  // of the key, so "tmpo" needs two bytes and is set aside with one. In "trkn" and "disk" a zero
  // half means absent and gives no item. A "gnre" value counts from 1, so 9 is entry 8 of the
  // genre list, and both 0 and 193 fall outside it.
  const ReadCase cases[] = {
      {"UTF-8 text", TextItem("\xA9nam", {"Title"}), {{Item::Text(K::kTitle, "Title")}}},
      {"UTF-16 text", Atom("\xA9nam", Data(2, utf16)), {{Item::Text(K::kTitle, "Se\xF0\x9F\x98\x80")}}},
      {"two values give two items", TextItem("\xA9" "ART", {"A", "B"}),
       {{Item::Text(K::kTrackArtist, "A"), Item::Text(K::kTrackArtist, "B")}}},
      {"free-form of the table, two values", Freeform(kItunes, "ARTISTS", Cat({TextData("A"), TextData("B")})),
       {{Item::Text(K::kTrackArtists, "A"), Item::Text(K::kTrackArtists, "B")}}},
      {"free-form name compared without case", Freeform(kItunes, "mood", TextData("calm")),
       {{Item::Text(K::kMood, "calm")}}},
      {"flag as one byte of type 21", Atom("cpil", Data(21, {1})), {{Item::Text(K::kCompilationFlag, "1")}}},
      {"flag 0", Atom("pcst", Data(21, {0})), {{Item::Text(K::kPodcastFlag, "0")}}},
      {"a one-byte integer under its key", Atom("rtng", Data(21, {2})), {{Item::Text(K::kParentalAdvisory, "2")}}},
      {"a two-byte integer under its key", Atom("tmpo", Data(21, {0, 96})), {{Item::Text(K::kIntegerBPM, "96")}}},
      {"a negative integer", Atom("\xA9mvi", Data(21, {0xFF, 0xFE})), {{Item::Text(K::kMovementNumber, "-2")}}},
      {"an integer of another width than its key's", Atom("tmpo", Data(21, {96})), {{}, {"tmpo"}}},
      {"implicit data under an integer key", Atom("tmpo", Data(0, {0, 96})), {{}, {"tmpo"}}},
      {"a one-byte integer that is no flag", Atom("cpil", Data(21, {2})), {{}, {"cpil"}}},
      {"flag of gapless playback", Atom("pgap", Data(21, {1})), {{Item::Text(K::kGaplessPlayback, "1")}}},
      {"a four-byte integer under its key", Atom("tvsn", Data(21, {0, 0, 1, 2})), {{Item::Text(K::kTVSeason, "258")}}},
      {"a one-byte media kind", Atom("stik", Data(21, {10})), {{Item::Text(K::kMediaKind, "10")}}},
      {"an integer under an unlisted atom", Atom("hdvd", Data(21, {1})), {{}, {"hdvd"}}},
      {"text under an integer key", TextItem("tmpo", {"96"}), {{Item::Text(K::kIntegerBPM, "96")}}},
      {"a text atom of the TV keys", TextItem("tven", {"S01E02"}), {{Item::Text(K::kTVEpisodeId, "S01E02")}}},
      {"a free-form name some tools write", Freeform(kItunes, "MusicBrainz Release Country", TextData("GB")),
       {{Item::Text(K::kMusicBrainzReleaseCountry, "GB")}}},
      {"type 21 under a text key", Atom("\xA9nam", Data(21, {1})), {{}, {"\xC2\xA9nam"}}},
      {"implicit data under a text key", Atom("\xA9nam", Data(0, Text("x"))), {{}, {"\xC2\xA9nam"}}},
      {"text that is not UTF-8", Atom("\xA9nam", Data(1, {0xFF, 0xFE})), {{}, {"\xC2\xA9nam"}}},
      {"a text value beside an integer one", Atom("\xA9nam", Cat({TextData("a"), Data(21, {0, 1})})),
       {{}, {"\xC2\xA9nam"}}},
      {"no data atom", Atom("\xA9nam", {}), {{}, {"\xC2\xA9nam"}}},
      {"a child that is not data", Atoms("\xA9nam", {TextData("a"), Atom("itif", {0, 0, 0, 1})}),
       {{}, {"\xC2\xA9nam"}}},
      {"trkn number and total", PairItem("trkn", 3, 12),
       {{Item::Text(K::kTrackNumber, "3"), Item::Text(K::kTrackTotal, "12")}}},
      {"trkn without number", PairItem("trkn", 0, 12), {{Item::Text(K::kTrackTotal, "12")}}},
      {"disk of six bytes", Atom("disk", Data(0, {0, 0, 0, 1, 0, 2})),
       {{Item::Text(K::kDiscNumber, "1"), Item::Text(K::kDiscTotal, "2")}}},
      {"trkn of zeros gives nothing", PairItem("trkn", 0, 0), {{}, {"trkn"}}},
      {"trkn too short", Atom("trkn", Data(0, {0, 0, 0, 3})), {{}, {"trkn"}}},
      {"gnre 9 is genre 8", Atom("gnre", Data(0, {0, 9})), {{Item::Text(K::kGenre, "Jazz")}}},
      {"gnre 0", Atom("gnre", Data(0, {0, 0})), {{}, {"gnre"}}},
      {"gnre past the list", Atom("gnre", Data(0, {0, 193})), {{}, {"gnre"}}},
      {"gapless data", Freeform(kItunes, "iTunSMPB", TextData(" 00000000 00000840")),
       {{}, {"----:com.apple.iTunes:iTunSMPB"}}},
      {"another namespace", Freeform("org.example", "MOOD", TextData("x")), {{}, {"----:org.example:MOOD"}}},
      {"free-form without name", Atoms("----", {Atom("mean", Cat({Bytes(4, 0), Text(kItunes)})), TextData("x")}),
       {{}, {"----"}}},
      {"unlisted atom", TextItem("\xA9pub", {"Quay"}), {{}, {"\xC2\xA9pub"}}},
      {"covr with a JPEG and a PNG", Atoms("covr", {Data(13, {0xFF, 0xD8}), Data(14, {0x89, 'P'})}), {{}, {}, 2}},
      {"covr of an unknown type", Atoms("covr", {Data(13, {0xFF, 0xD8}), Data(1, Text("x"))}), {{}, {"covr"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The single atom serves as the whole body of the list, so everything found in the tag comes
    // from it.
    GenericTag tag = Parse(c.atom);
    EXPECT_EQ(tag.items(), c.want.items);
    std::vector<std::string> ids;
    for (const RawUnit& u : tag.set_aside()) {
      ids.push_back(u.id);
      // The kept bytes include the atom's own header, which lets saving put them back without
      // rebuilding anything.
      EXPECT_EQ(u.data, c.atom) << "a set-aside atom is kept as stored";
    }
    EXPECT_EQ(ids, c.want.set_aside);
    EXPECT_EQ(tag.pictures().size(), c.want.pictures);
  }
}

// The type code of each data atom selects the kind: 13 JPEG, 14 PNG, 27 BMP, 12 GIF, and 0 no
// kind. An MP4 list stores neither a picture type nor a description, so reading sets front cover
// and leaves the description unset.
TEST(Mp4Ilst, CoverPicturesAreFrontCoversWithTheMimeTypeOfTheirCode) {
  GenericTag tag = Parse(Atoms("covr", {Data(13, {1}), Data(14, {2}), Data(27, {3}), Data(12, {4}), Data(0, {5})}));
  // The loop below indexes five pictures, so a shorter result has to end the test here.
  ASSERT_EQ(tag.pictures().size(), 5u);
  const MimeKind kinds[] = {MimeKind::kJpeg, MimeKind::kPng, MimeKind::kBmp, MimeKind::kGif, MimeKind::kNone};
  for (size_t i = 0; i < 5; ++i) {
    const Picture& p = tag.pictures()[i];
    EXPECT_EQ(p.type_code, picture_type::kCoverFront);
    EXPECT_EQ(p.mime.kind, kinds[i]);
    // The payloads are the bytes 1 to 5, which shows that the pictures keep the order of their
    // data atoms.
    EXPECT_EQ(p.data, Bytes{uint8_t(i + 1)});
    EXPECT_FALSE(p.description);
  }
}

// Without pictures every "covr" atom is passed over, one of a type code no
// picture has too (which a read with pictures sets aside); read from a
// stream, their bytes are never asked for, and what is asked for parses to
// the same tag.
TEST(Mp4Ilst, WithoutPicturesCoverAtomsAreNeitherReadNorKept) {
  // The filler byte EE occurs nowhere else in this body, neither in names, texts nor size fields.
  // Counting it later therefore tells exactly how much picture data was asked for.
  const Bytes covr = Atoms("covr", {Data(13, Bytes(300, 0xEE)), Data(14, Bytes(40, 0xEE))});
  const Bytes odd_covr = Atoms("covr", {Data(99, Bytes(50, 0xEE))});
  const Bytes body = Cat({TextItem("\xA9nam", {"Listed"}), covr, TextItem("\xA9" "ART", {"A"}), odd_covr,
                          Atom("covr", {}), PairItem("trkn", 3, 9)});
  auto with = ParseItemList(body);
  // The items must match those of the full read, while pictures and set-aside atoms must both be
  // empty. The second part covers the atom with type code 99 and the empty "covr", neither of
  // which holds a usable picture.
  auto without = ParseItemList(body, nullptr, kMinKeptRun, Pictures::kSkip);
  ASSERT_TRUE(with.has_value() && without.has_value());
  EXPECT_EQ(with->pictures().size(), 2u);
  EXPECT_TRUE(without->pictures().empty());
  EXPECT_TRUE(without->set_aside().empty());
  EXPECT_EQ(without->items(), with->items());

  std::vector<std::pair<uint64_t, uint64_t>> asked;
  // Stands in for a stream: it notes each request and answers with a view into the body. The body
  // has to outlive the views, and a request past its end would be out of range for the span.
  const TagPiece read = [&](uint64_t offset, uint64_t size, bool) -> io::Result<std::span<const uint8_t>> {
    asked.emplace_back(offset, size);
    return std::span<const uint8_t>(body).subspan(offset, size);
  };
  // The result has two layers. The outer one tells whether reading went through, the inner one
  // whether a list without pictures could be put together, and the copy may be used just when both
  // hold.
  auto copy = ItemListWithoutPictures(body.size(), read);
  ASSERT_TRUE(copy.has_value() && copy->has_value());
  size_t picture_bytes = 0;
  // Each request is checked over its full range, so a read that merely overlapped a picture would
  // show up in the count.
  for (const auto& [offset, size] : asked) {
    const auto piece = std::span<const uint8_t>(body).subspan(offset, size);
    picture_bytes += static_cast<size_t>(std::count(piece.begin(), piece.end(), 0xEE));
  }
  EXPECT_EQ(picture_bytes, 0u);
  auto from_copy = ParseItemList(**copy, nullptr, kMinKeptRun, Pictures::kSkip);
  ASSERT_TRUE(from_copy.has_value());
  EXPECT_EQ(from_copy->items(), with->items());

  // An atom that does not fit is the parser's to report, from the whole list.
  const Bytes broken = Cat({TextItem("\xA9nam", {"Listed"}), testing::mp4::U32(400), Text("covr")});
  // The last atom claims 400 bytes where 8 are left. That is not an error at this point: the outer
  // result holds a value and the inner one is empty, which tells the caller to parse the whole
  // list and get the error from there.
  auto none = ItemListWithoutPictures(broken.size(), [&](uint64_t offset, uint64_t size, bool) {
    return io::Result<std::span<const uint8_t>>(std::span<const uint8_t>(broken).subspan(offset, size));
  });
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// The layout saving gives: set-aside atoms, one atom per key with a data
// atom per value, one covr with every picture, trkn, disk. A list in that
// layout comes back byte for byte.
TEST(Mp4Ilst, AListInTheSavedLayoutRendersBackByteForByte) {
  // The order of the children is part of the expectation. The first three are set aside, one of
  // them a free-form atom and one an integer atom, and they come first. The number pairs stand
  // last, after the pictures. Moving any child would keep the same tag but break the byte
  // comparison.
  const Bytes list = Ilst({
      Freeform(kItunes, "iTunSMPB", TextData(" 00000000 00000840")),
      Atom("akID", Data(21, {1})),
      TextItem("\xA9pub", {"Quay"}),
      TextItem("\xA9nam", {"Salt Road"}),
      TextItem("\xA9" "ART", {"Mara", "Tobias"}),
      Freeform(kItunes, "ARTISTS", Cat({TextData("Mara"), TextData("Tobias")})),
      Atom("cpil", Data(21, {1})),
      Atom("tmpo", Data(21, {0, 96})),
      Atom("tvsn", Data(21, {0, 0, 0, 2})),
      Atoms("covr", {Data(13, {0xFF, 0xD8, 0xFF}), Data(14, {0x89, 'P', 'N', 'G'})}),
      PairItem("trkn", 3, 12),
      PairItem("disk", 1, 2),
  });
  // Parsing takes the contents of the list, so the 8 bytes of size and type are dropped. The
  // rendered result has them again.
  GenericTag tag = Parse(Bytes(list.begin() + 8, list.end()));
  EXPECT_EQ(tag.set_aside().size(), 3u);
  EXPECT_EQ(Render(tag), list);
}

// An atom takes the place of the first item with its key: artist "B" is added after the title but
// is written beside "A", before the title. AppendItem is what keeps both artists, as it leaves the
// earlier value in place.
TEST(Mp4Ilst, RenderWritesItemsOfOneKeyAsOneAtomAndFlagsAsOneByte) {
  GenericTag tag(TagFormat::kMp4Ilst);
  tag.AddItem(Item::Text(K::kCompilationFlag, "1"));
  tag.AppendItem(Item::Text(K::kTrackArtist, "A"));
  tag.AddItem(Item::Text(K::kTitle, "T"));
  tag.AppendItem(Item::Text(K::kTrackArtist, "B"));
  tag.AddItem(Item::Text(K::kPodcastFlag, "yes"));  // no flag value: kept as the text it is
  // A binary value has no text or integer type to claim, so it is written as data of type 0 with
  // its bytes unchanged.
  tag.AddItem(Item{K::kLyrics, ItemValue::Binary({7, 8}), kUnknownLanguage, {}});
  // Integers as signed big-endian numbers of their key's width.
  tag.AddItem(Item::Text(K::kIntegerBPM, "300"));
  // In two bytes -2 becomes FF FE, and the tempo of 300 becomes 1, 44, as 1 * 256 + 44 = 300. A
  // movement total of 40000 exceeds 32767, the largest signed 16-bit number, and so goes out as
  // text and not cut down.
  tag.AddItem(Item::Text(K::kMovementNumber, "-2"));
  tag.AddItem(Item::Text(K::kParentalAdvisory, "4"));
  tag.AddItem(Item::Text(K::kMovementTotal, "40000"));  // past 16 bits: kept as the text it is
  EXPECT_EQ(Render(tag), Ilst({Atom("cpil", Data(21, {1})), TextItem("\xA9" "ART", {"A", "B"}), TextItem("\xA9nam", {"T"}),
                               TextItem("pcst", {"yes"}), Atom("\xA9lyr", Data(0, {7, 8})), Atom("tmpo", Data(21, {1, 44})),
                               Atom("\xA9mvi", Data(21, {0xFF, 0xFE})), Atom("rtng", Data(21, {4})),
                               TextItem("\xA9mvc", {"40000"})}));
}

// Both halves share one atom, and a half that is missing or unusable is written as 0. "70000" with
// total "5" gives the pair 0 and 5. If neither half is usable no atom is written, and the tag,
// holding nothing else, renders to no bytes. The upper limit is 65535, a leading plus sign is
// accepted, and a trailing space makes the text no number.
TEST(Mp4Ilst, TrackAndDiscNumbersAreSixteenBitsOrNotWritten) {
  struct Case {
    // A null pointer means that the tag gets no such item, which differs from an item whose text
    // is not a number.
    const char* number;
    const char* total;
    Bytes want;
  };
  const Case cases[] = {
      {"3", "12", Ilst({PairItem("trkn", 3, 12)})},
      {"+7", nullptr, Ilst({PairItem("trkn", 7, 0)})},
      {nullptr, "12", Ilst({PairItem("trkn", 0, 12)})},
      {"70000", nullptr, {}},
      {"3 ", nullptr, {}},
      {"70000", "5", Ilst({PairItem("trkn", 0, 5)})},
      {"65535", "65535", Ilst({PairItem("trkn", 65535, 65535)})},
      {"65536", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number ? c.number : "-") + "/" + (c.total ? c.total : "-"));
    GenericTag tag(TagFormat::kMp4Ilst);
    if (c.number) tag.AddItem(Item::Text(K::kTrackNumber, c.number));
    if (c.total) tag.AddItem(Item::Text(K::kTrackTotal, c.total));
    EXPECT_EQ(Render(tag), c.want);
  }
}

TEST(Mp4Ilst, WrittenKeysAndPicturesReplaceTheSetAsideAtomsOfTheirName) {
  // Atoms set aside under names that the new items and pictures write.
  GenericTag tag = Parse(Cat({Atom("\xA9nam", Data(0, Text("old"))), Atoms("covr", {Data(1, Text("x"))}),
                              PairItem("trkn", 0, 0), Atom("tmpo", Data(21, {1}))}));
  // Each atom was set aside for its own reason: implicit data under a text key, a cover of type 1,
  // a pair of zeros, and a tempo of the wrong width. The replacement below proves something just
  // if all four are there.
  ASSERT_EQ(tag.set_aside().size(), 4u);
  tag.AddItem(Item::Text(K::kTitle, "new"));
  tag.AddItem(Item::Text(K::kTrackNumber, "2"));
  tag.pictures().push_back(Picture{picture_type::kCoverFront, {MimeKind::kPng, {}}, {}, {1}});
  // The old title, cover and track atoms give way because the new content writes atoms of the same
  // names. Keeping both would leave two atoms competing on the next read. Nothing writes "tmpo",
  // so that atom survives and stands before the new ones.
  EXPECT_EQ(Render(tag), Ilst({Atom("tmpo", Data(21, {1})), TextItem("\xA9nam", {"new"}), Atoms("covr", {Data(14, {1})}),
                               PairItem("trkn", 2, 0)}));
}

// The flags and integers of the TV and media atoms get data of type 21 in
// the width other readers take, and read back as the numbers they hold; a
// text that does not fit stays the text it is.
TEST(Mp4Ilst, MediaAtomsAreWrittenAsIntegersOfTheirWidth) {
  struct Case {
    K key;
    std::string value;
    Bytes want;  ///< the atom
  };
  // Kind, gapless and show-work atoms hold one byte, season and episode four. "200" is past 127,
  // the largest signed byte, and 4294967296 is 2 to the power of 32, one more than four bytes can
  // count, so both stay text. "tven" holds an identifier and is text even when the value looks
  // like a number.
  const Case cases[] = {
      {K::kMediaKind, "10", Atom("stik", Data(21, {10}))},
      {K::kShowWorkAndMovement, "1", Atom("shwm", Data(21, {1}))},
      {K::kTVSeason, "3", Atom("tvsn", Data(21, {0, 0, 0, 3}))},
      {K::kTVEpisode, "-2", Atom("tves", Data(21, {0xFF, 0xFF, 0xFF, 0xFE}))},
      {K::kGaplessPlayback, "1", Atom("pgap", Data(21, {1}))},
      {K::kGaplessPlayback, "0", Atom("pgap", Data(21, {0}))},
      {K::kTVEpisodeId, "7", TextItem("tven", {"7"})},
      {K::kTVNetworkName, "Channel 9", TextItem("tvnn", {"Channel 9"})},
      {K::kMediaKind, "200", TextItem("stik", {"200"})},
      {K::kTVSeason, "4294967296", TextItem("tvsn", {"4294967296"})},
      {K::kGaplessPlayback, "yes", TextItem("pgap", {"yes"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ItemKeyName(c.key)) + "=" + c.value);
    GenericTag tag(TagFormat::kMp4Ilst);
    tag.AddItem(Item::Text(c.key, c.value));
    const Bytes rendered = Render(tag);
    EXPECT_EQ(rendered, Ilst({c.want}));
    // Reading back gives the same string whichever form was written: the integer 10 returns as
    // "10", and the text "200" under "stik" is accepted as text.
    GenericTag again = Parse(Bytes(rendered.begin() + 8, rendered.end()));
    EXPECT_EQ(again.items(), std::vector<Item>{Item::Text(c.key, c.value)});
  }
}

// The whole save is refused and no picture is silently dropped. One case is a known kind that the
// list has no code for, the other a kind given just by its MIME text.
TEST(Mp4Ilst, PicturesTheListCannotHoldStopTheSave) {
  for (MimeType mime : {MimeType{MimeKind::kTiff, {}}, MimeType{MimeKind::kOther, "image/webp"}}) {
    GenericTag tag(TagFormat::kMp4Ilst);
    tag.pictures().push_back(Picture{picture_type::kCoverFront, mime, {}, {1}});
    auto out = RenderIlst(tag);
    // The error is read on the next line and exists just when there is no value.
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Text(), R"(Mp4: "Attempted to write an unsupported picture format")");
  }
}

// No items, pictures or set-aside atoms means no bytes at all, not an "ilst" header of 8 bytes
// with nothing in it.
TEST(Mp4Ilst, AnEmptyTagRendersToNothing) { EXPECT_EQ(Render(GenericTag(TagFormat::kMp4Ilst)), Bytes{}); }

// A size that breaks the structure fails the whole list, unlike content that cannot be read, which
// merely sets one atom aside. The check reaches into the children too: the last case has a sound
// outer atom whose "data" child claims 40 bytes but has 16.
TEST(Mp4Ilst, SizesThatDoNotFitAreErrors) {
  const Bytes good = TextItem("\xA9nam", {"x"});
  struct Case {
    const char* what;
    Bytes body;
  };
  const Case cases[] = {
      {"child one byte past the list", Cat({testing::mp4::U32(uint32_t(good.size() + 1)), Bytes(good.begin() + 4, good.end())})},
      {"child size below its header", Cat({testing::mp4::U32(7), Text("\xA9nam")})},
      {"64-bit child size below its header", Cat({testing::mp4::U32(1), Text("\xA9nam"), testing::mp4::U64(15)})},
      {"data past its atom", Atom("\xA9nam", Cat({testing::mp4::U32(40), Text("data"), Bytes(8, 0)}))},
  };
  for (const Case& c : cases) {
    // The atoms are parsed directly here because the Parse helper would count the expected error
    // as a failure.
    auto atoms = ParseItemAtoms(c.body);
    ASSERT_FALSE(atoms.has_value()) << c.what;
    EXPECT_EQ(atoms.error().Text(), "MP4 Atom: Unable to read entire container") << c.what;
  }
}

// One atom at a time, reusing what the atom before it left: the same tag as
// the parsed atoms converted whole, in the same order, whatever each atom
// holds (items, set-aside atoms, pictures, a free-form key, children of its
// own that a later atom lacks), and the same error wherever one is.
TEST(Mp4Ilst, AListParsedAtomByAtomGivesWhatTheParsedAtomsGive) {
  const Bytes title = TextItem("\xA9nam", {"T"});
  Bytes zero = Atom("\xA9pub", TextData("Quay"));
  // The atom is shorter than 256 bytes, so the last byte of its big-endian size field is the one
  // that is not zero, and clearing it makes the size 0.
  zero[3] = 0;  // runs to the end of the list
  // Neighbours differ in kind on purpose. A value, child or free-form name left over from the atom
  // before would show in the next one, for instance in the title atom without children or the
  // free-form atom without a name.
  const Bytes mixed = Cat({
      Freeform(kItunes, "ARTISTS", Cat({TextData("A"), TextData("B")})),
      title,
      Atoms("\xA9nam", {TextData("a"), Atom("itif", {0, 0, 0, 1})}),
      PairItem("trkn", 3, 12),
      Atoms("covr", {Data(13, {0xFF, 0xD8}), Data(14, {0x89, 'P'})}),
      Freeform("org.example", "MOOD", TextData("x")),
      Atoms("----", {Atom("mean", Cat({Bytes(4, 0), Text(kItunes)})), TextData("no name")}),
      Atom("\xA9nam", {}),
      TextItem("\xA9" "ART", {"C"}),
  });
  Bytes many;
  // Titles and unlisted atoms alternate, so no two titles are neighbours and the list is long
  // without forming a run of keepable atoms.
  for (int i = 0; i < 1000; ++i) many = Cat({many, i % 2 ? title : TextItem("xxxx", {"set aside"})});
  const Bytes good = TextItem("\xA9nam", {"x"});
  // The first four bodies are sound, with nothing in them, mixed content, an atom of size 0 that
  // takes in three stray bytes, and many atoms. The last three break after the mixed atoms, so the
  // error has to come through although much has been converted by then.
  const Bytes bodies[] = {
      {},
      mixed,
      Cat({mixed, zero, Bytes{0, 0, 0}}),
      many,
      Cat({mixed, testing::mp4::U32(7), Text("\xA9nam")}),
      Cat({mixed, Atom("\xA9nam", Cat({testing::mp4::U32(40), Text("data"), Bytes(8, 0)})), good}),
      Cat({mixed, testing::mp4::U32(uint32_t(good.size() + 1)), Bytes(good.begin() + 4, good.end())}),
  };
  for (size_t i = 0; i < std::size(bodies); ++i) {
    SCOPED_TRACE(i);
    auto atoms = ParseItemAtoms(bodies[i]);
    auto list = ParseItemList(bodies[i]);
    // Success has to agree before either side is read. After this check one test of the parsed
    // atoms is enough to know the state of both.
    ASSERT_EQ(list.has_value(), atoms.has_value());
    if (!atoms) {
      EXPECT_EQ(list.error().Text(), atoms.error().Text());
      continue;
    }
    EXPECT_EQ(*list, ToGeneric(*atoms));
  }
}

// Consecutive atoms of one UTF-8 value under a listed key are kept as their
// bytes in a long list (here from two atoms on). Whatever is kept that way,
// the tag must read, change and save as the one built atom by atom.
TEST(Mp4Ilst, KeptRunsReadChangeAndSaveAsTheParsedAtoms) {
  const Bytes title = TextItem("\xA9nam", {"T"});
  const Bytes artist = TextItem("\xA9" "ART", {"A"});
  const Bytes comment = TextItem("\xA9" "cmt", {"c"});
  // The run count belongs to the expectation, because equal tags alone would not show whether any
  // atoms were kept as bytes.
  struct Case {
    const char* what;
    Bytes body;
    size_t runs;
  };
  // A run may mix keys, so five interleaved atoms still count as one. In the third case the runs
  // are title and artist, the two comments, artist and album, and the last two titles, which makes
  // 4. A second value, a number pair, bad UTF-8, a free-form atom and a flag each end a run. One
  // keepable atom alone is below the threshold of two and is no run.
  const Case cases[] = {
      {"one key repeated", Cat({comment, comment, comment}), 1},
      {"keys interleaved, written grouped", Cat({title, artist, comment, artist, title}), 1},
      {"atoms that are no run split it",
       Cat({title, artist, TextItem("\xA9" "ART", {"B", "C"}), comment, comment, PairItem("trkn", 3, 12),
            Atom("\xA9nam", Data(1, {0xFF})), artist, TextItem("\xA9" "alb", {"x"}),
            Freeform(kItunes, "MOOD", TextData("m")), Atom("cpil", Data(21, {1})), title, title}),
       4},
      {"a flag key in text is no run", Cat({TextItem("cpil", {"1"}), TextItem("cpil", {"0"})}), 0},
      {"a single keepable atom", Cat({PairItem("trkn", 1, 2), title, PairItem("disk", 1, 1)}), 0},
  };
  using Edit = void (*)(GenericTag&);
  // Each edit is applied alike to the tag with runs and to the one without. They cover replacing,
  // removing and appending under keys that may sit inside a run, and setting a number that no run
  // holds.
  const std::pair<const char*, Edit> edits[] = {
      {"none", [](GenericTag&) {}},
      {"title replaced", [](GenericTag& t) { t.AddItem(Item::Text(K::kTitle, "new")); }},
      {"artist removed, comment appended",
       [](GenericTag& t) {
         t.RemoveKey(K::kTrackArtist);
         t.AppendItem(Item::Text(K::kComment, "more"));
       }},
      {"track number set", [](GenericTag& t) { t.AddItem(Item::Text(K::kTrackNumber, "9")); }},
  };
  for (const Case& c : cases) {
    for (const auto& [edit_name, edit] : edits) {
      SCOPED_TRACE(std::string(c.what) + ", edit: " + edit_name);
      // The last argument lowers the run threshold, which is kMinKeptRun in the calls above, so
      // that these short lists form runs.
      auto kept = ParseItemList(c.body, nullptr, 2);
      ASSERT_TRUE(kept.has_value());
      GenericTag model = Parse(c.body);
      // The count is taken before the edit, so it describes what parsing kept and not what a
      // change left over.
      EXPECT_EQ(kept->runs().size(), c.runs);
      edit(*kept);
      edit(model);
      // Equality covers the tag as it is read, and the rendering below covers what is saved from
      // it. The two need separate checks, as saving may take the kept bytes by another path.
      EXPECT_EQ(*kept, model);
      EXPECT_EQ(Render(*kept), Render(model));
    }
  }
}

// Set-aside atoms are written before the new ones, so an atom kept with size 0 would swallow
// everything behind it on the next read. Its real size is therefore filled in when it is stored.
TEST(Mp4Ilst, ASizeOfZeroRunsToTheEndAndIsStoredWithItsSize) {
  Bytes last = Atom("\xA9pub", TextData("Quay"));
  Bytes zero = last;
  zero[3] = 0;  // size field 0
  GenericTag tag = Parse(Cat({TextItem("\xA9nam", {"T"}), zero, Bytes{0, 0, 0}}));
  EXPECT_EQ(tag.items(), std::vector<Item>{Item::Text(K::kTitle, "T")});
  ASSERT_EQ(tag.set_aside().size(), 1u);
  // The three bytes too short for an atom are part of it, as it runs to the end.
  EXPECT_EQ(tag.set_aside()[0].data.size(), last.size() + 3);
  // The total is below 256, so it fits in the last byte of the size field, the same byte that was
  // cleared above.
  EXPECT_EQ(tag.set_aside()[0].data[3], last.size() + 3);
}

}  // namespace
}  // namespace tagforge::tags::mp4
