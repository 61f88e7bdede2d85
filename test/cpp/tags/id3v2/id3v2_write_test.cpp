// SPDX-License-Identifier: MIT
// Generic tag to ID3v2.4 bytes: exact layouts, frame building rules, the
// joining of values, set-aside frames, limits and round trips.
#include <gtest/gtest.h>

#include <functional>

#include "id3v2_builder.h"
#include "tags/id3v2/id3v2_convert.h"

namespace tagforge::tags::id3v2 {
namespace {

using namespace testing;  // NOLINT
using namespace std::string_literals;

Item TextItem(Key key, std::string text) { return Item::Text(std::move(key), std::move(text)); }
Item WithLanguage(Item item, std::string_view lang, std::string desc) {
  std::copy(lang.begin(), lang.end(), item.language.begin());
  item.description = std::move(desc);
  return item;
}
Item Locator(Key key, std::string url) { return Item{std::move(key), ItemValue::Locator(std::move(url)), kUnknownLanguage, {}}; }
Item Binary(Key key, Bytes b) { return Item{std::move(key), ItemValue::Binary(std::move(b)), kUnknownLanguage, {}}; }

GenericTag TagOf(std::vector<Item> items) {
  GenericTag tag(TagFormat::kId3v2);
  for (Item& i : items) tag.PushItem(std::move(i));
  return tag;
}

Bytes Render(const GenericTag& tag) {
  auto r = RenderTag(tag);
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  return r.has_value() ? *r : Bytes{};
}

TEST(Id3v2Render, OneTitleIsExact) {
  Bytes expected = Cat({B("ID3\x04\0\0"s), Synchsafe(10 + 1 + 5 + 1024), B("TIT2"), Synchsafe(6), B("\0\0"s),
                        B("\x03Hello"), Bytes(1024, 0)});
  EXPECT_EQ(Render(TagOf({TextItem(ItemKey::kTitle, "Hello")})), expected);
}

TEST(Id3v2Render, NothingToWriteIsEmpty) {
  // No frames at all, and items without an ID3v2 form (Year, Show name, a
  // bytes value under a description) give no header and no padding.
  for (const GenericTag& tag :
       {GenericTag(TagFormat::kId3v2),
        TagOf({TextItem(ItemKey::kYear, "2021"), TextItem(ItemKey::kShowName, "S"),
               Binary(Key::Other("Long description"), B("x"))})}) {
    EXPECT_TRUE(Render(tag).empty());
    EXPECT_FALSE(HasFrames(tag));
  }
  EXPECT_TRUE(HasFrames(TagOf({TextItem(ItemKey::kTitle, "t")})));
}

struct FramesCase {
  const char* name;
  std::vector<Item> items;
  std::vector<OutFrame> expected;
};

OutFrame F(std::string id, Bytes body) { return OutFrame{std::move(id), std::move(body), 0}; }

class FramesTest : public ::testing::TestWithParam<FramesCase> {};

TEST_P(FramesTest, BuildsFrames) {
  EXPECT_EQ(GenericToFrames(TagOf(GetParam().items)), GetParam().expected);
}

std::vector<FramesCase> FramesCases() {
  return {
      {"TrackAndTotalFirst",
       {TextItem(ItemKey::kTitle, "t"), TextItem(ItemKey::kTrackTotal, "12"), TextItem(ItemKey::kTrackNumber, "3"),
        TextItem(ItemKey::kDiscNumber, "1")},
       {F("TRCK", Text(3, "3/12")), F("TPOS", Text(3, "1")), F("TIT2", Text(3, "t"))}},
      {"TotalWithoutNumber", {TextItem(ItemKey::kTrackTotal, "12")}, {F("TRCK", Text(3, "0/12"))}},
      {"UnparsedTrackVerbatim", {TextItem(ItemKey::kTrackNumber, "7/x")}, {F("TRCK", Text(3, "7/x"))}},
      {"RecordingDateNotYear", {TextItem(ItemKey::kYear, "2021"), TextItem(ItemKey::kRecordingDate, "2021")},
       {F("TDRC", Text(3, "2021"))}},
      // One text frame per identifier, values joined in item order.
      {"SameFrameJoined",
       {TextItem(ItemKey::kTrackArtist, "A"), TextItem(ItemKey::kTitle, "t"), TextItem(ItemKey::kTrackArtist, "B"),
        TextItem(ItemKey::kGenre, "Rock"), TextItem(ItemKey::kGenre, "Folk")},
       {F("TPE1", Text(3, "A\0B"s)), F("TIT2", Text(3, "t")), F("TCON", Text(3, "Rock\0Folk"s))}},
      {"SharedIdentifierJoined", {TextItem(ItemKey::kWriter, "W"), TextItem(ItemKey::kLyricist, "L")},
       {F("TEXT", Text(3, "W\0L"s))}},
      {"UserTextByDescription",
       {TextItem(ItemKey::kTrackArtists, "A"), TextItem(Key::Other("My Field"), "x"),
        TextItem(ItemKey::kTrackArtists, "B")},
       {F("TXXX", Text(3, "ARTISTS\0A\0B"s)), F("TXXX", Text(3, "My Field\0x"s))}},
      // A description of four characters stays a description.
      {"FourCharacterDescription", {TextItem(ItemKey::kASIN, "B0"), TextItem(ItemKey::kASIN, "B1")},
       {F("TXXX", Text(3, "ASIN\0B0\0B1"s))}},
      {"OtherKeyThatIsAnIdentifier", {TextItem(Key::Other("TZZZ"), "z"), TextItem(Key::Other("tzzz"), "y")},
       {F("TZZZ", Text(3, "z")), F("TXXX", Text(3, "tzzz\0y"s))}},
      // Comments keep their language and description.
      {"CommentsByLanguageAndDescription",
       {TextItem(ItemKey::kComment, "plain"), WithLanguage(TextItem(ItemKey::kComment, "0000 1111"), "eng", "iTunNORM"),
        TextItem(ItemKey::kComment, "more"), WithLanguage(TextItem(ItemKey::kLyrics, "la"), "deu", "")},
       {F("COMM", Text(3, "XXX\0plain\0more"s)), F("COMM", Text(3, "engiTunNORM\0" "0000 1111"s)),
        F("USLT", Text(3, "deu\0la"s))}},
      // URLs: Latin-1 without encoding byte; none when that cannot hold them.
      {"Urls",
       {Locator(ItemKey::kTrackArtistURL, "http://caf\xC3\xA9.example"), Locator(ItemKey::kPaymentURL, "http://\xE2\x82\xAC"),
        Locator(Key::Other("Homepage"), "http://h.example"), Locator(Key::Other("WXXX"), "http://w.example")},
       {F("WOAR", B("http://caf\xE9.example")), F("WXXX", Text(3, "Homepage\0http://h.example"s)),
        F("WXXX", Text(3, "\0http://w.example"s))}},
      {"WorkIsTextFrame", {TextItem(ItemKey::kWork, "Opus 1")}, {F("WORK", Text(3, "Opus 1"))}},
      {"Binary",
       {Binary(ItemKey::kPopularimeter, B("a@b\0\x80\0\0\0\x01"s)), Binary(ItemKey::kPopularimeter, B("noend")),
        Binary(Key::Other("PRIV"), B("o\0d"s)), Binary(Key::Other("Long description"), B("x"))},
       {F("POPM", B("a@b\0\x80\0\0\0\x01"s)), F("PRIV", B("o\0d"s))}},
      {"EmptyUrlAndBytes", {Locator(ItemKey::kTrackArtistURL, ""), Binary(Key::Other("PRIV"), {})}, {}},
      {"NoId3v2Key",
       {TextItem(ItemKey::kShowName, "S"), TextItem(ItemKey::kR128TrackGain, "-3"),
        TextItem(ItemKey::kGaplessPlayback, "1")},
       {}},
      // One UFID frame per owner: the first id.
      {"RecordingIdAsUfid",
       {TextItem(ItemKey::kMusicBrainzRecordingId, "id1"), TextItem(ItemKey::kMusicBrainzRecordingId, "id2")},
       {F("UFID", B("http://musicbrainz.org\0id1"s))}},
      // Every role in one list of pairs, where the first of them stands.
      {"RolesJoinOneList",
       {TextItem(ItemKey::kProducer, "P"), TextItem(ItemKey::kTitle, "t"), TextItem(ItemKey::kEngineer, "E"),
        TextItem(ItemKey::kArranger, "A"), TextItem(ItemKey::kDJMixer, "D"), TextItem(ItemKey::kMixEngineer, "M"),
        TextItem(ItemKey::kProducer, "")},
       {F("TIPL", Text(3, "producer\0P\0engineer\0E\0arranger\0A\0DJ-mix\0D\0mix\0M\0producer\0\0"s)),
        F("TIT2", Text(3, "t"))}},
      // Credits as stored and performers as pairs share the one TMCL.
      {"PerformersAndCreditsJoinOneList",
       {TextItem(ItemKey::kMusicianCredits, "guitar"), TextItem(ItemKey::kMusicianCredits, "G"),
        TextItem(ItemKey::kPerformer, "Ann (viola)"), TextItem(ItemKey::kPerformer, "Bob"),
        TextItem(ItemKey::kPerformer, "Cy (keys (synth))")},
       {F("TMCL", Text(3, "guitar\0G\0viola\0Ann\0\0Bob\0keys (synth)\0Cy"s))}},
  };
}

INSTANTIATE_TEST_SUITE_P(Id3v2, FramesTest, ::testing::ValuesIn(FramesCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Id3v2Render, SetAsideFramesFollowItemsThenPictures) {
  GenericTag tag = TagOf({TextItem(ItemKey::kTitle, "t"), TextItem(ItemKey::kRecordingDate, "2020")});
  tag.set_aside().push_back(RawUnit{"PRIV", B("o\0d"s), 0});
  // Replaced by the item's frame: a save must not write two TDRC frames.
  tag.set_aside().push_back(RawUnit{"TDRC", Text(0, "spring"), 0});
  tag.set_aside().push_back(RawUnit{"TXXX", Text(0, "ABCD\0v"s), 0});
  Picture p;
  p.type_code = 3;
  p.mime = MimeType::FromText("image/PNG");
  p.data = B("img");
  tag.pictures().push_back(p);
  p.type_code = 25;
  p.mime = MimeType::FromText("image/webp");
  p.description = "d\xC3\xA9";
  tag.pictures().push_back(p);
  EXPECT_EQ(GenericToFrames(tag),
            (std::vector<OutFrame>{F("TIT2", Text(3, "t")), F("TDRC", Text(3, "2020")), F("PRIV", B("o\0d"s)),
                                   F("TXXX", Text(0, "ABCD\0v"s)),
                                   F("APIC", Cat({U8(3), B("image/png\0"s), U8(3), U8(0), B("img")})),
                                   F("APIC", Cat({U8(3), B("image/webp\0"s), U8(25), B("d\xC3\xA9\0"s), B("img")}))}));
  // The tag writes the picture bytes straight in, yet must hold exactly
  // these frames; so must a tag of pictures alone.
  ASSERT_TRUE(RenderFrames(GenericToFrames(tag)).has_value());
  EXPECT_EQ(Render(tag), *RenderFrames(GenericToFrames(tag)));
  GenericTag pictures_only(TagFormat::kId3v2);
  pictures_only.pictures() = tag.pictures();
  EXPECT_EQ(Render(pictures_only), *RenderFrames(GenericToFrames(pictures_only)));
  EXPECT_FALSE(Render(pictures_only).empty());
}

TEST(Id3v2Render, RenderingTwiceGivesSameBytes) {
  GenericTag tag = TagOf({TextItem(ItemKey::kTitle, "t"), TextItem(ItemKey::kGenre, "Rock"),
                          TextItem(Key::Other("Field B"), "b"), TextItem(Key::Other("Field A"), "a")});
  tag.set_aside().push_back(RawUnit{"PRIV", B("o\0d"s), 0});
  EXPECT_EQ(Render(tag), Render(tag));
}

TEST(Id3v2Render, Limits) {
  // Tag size = frame header + body + padding: 0x0FFFFFFF fits, 0x10000000 does not.
  std::vector<OutFrame> at_limit{OutFrame{"PRIV", Bytes(0x0FFFFFFF - 10 - 1024, 0), 0}};
  EXPECT_TRUE(RenderFrames(at_limit).has_value());
  std::vector<OutFrame> big_tag{OutFrame{"PRIV", Bytes(0x10000000 - 10 - 1024, 0), 0}};
  std::vector<OutFrame> big_frame{OutFrame{"PRIV", Bytes(0x10000000, 0), 0}};
  for (const auto* frames : {&big_tag, &big_frame}) {
    auto r = RenderFrames(*frames);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "Attempted to read/write an abnormally large amount of data");
  }
}

// Reading what was written gives the items back; the items that reading
// makes are what a save of an unchanged tag writes, byte for byte.
TEST(Id3v2RoundTrip, ItemsPicturesAndSetAsideSurvive) {
  GenericTag tag = TagOf({
      TextItem(ItemKey::kTrackNumber, "3"), TextItem(ItemKey::kTrackTotal, "12"), TextItem(ItemKey::kTitle, "Caf\xC3\xA9"),
      TextItem(ItemKey::kTrackArtist, "A"), TextItem(ItemKey::kTrackArtist, "B"), TextItem(ItemKey::kGenre, "Rock"),
      TextItem(ItemKey::kRecordingDate, "1999-05-03T12:30"), TextItem(ItemKey::kTrackArtists, "A"),
      TextItem(ItemKey::kTrackArtists, "B"), WithLanguage(TextItem(ItemKey::kComment, "x"), "eng", "note"),
      TextItem(ItemKey::kComment, "plain"), Locator(ItemKey::kTrackArtistURL, "http://a.example"),
      TextItem(Key::Other("Custom"), "c"), TextItem(ItemKey::kLyricist, "L"),
      TextItem(ItemKey::kMusicBrainzRecordingId, "id"), TextItem(ItemKey::kProducer, "P"),
      TextItem(ItemKey::kPerformer, "Ann (viola)"), TextItem(ItemKey::kPerformer, "Bob"),
  });
  tag.set_aside().push_back(RawUnit{"TXXX", Text(0, "ABCD\0v"s), 0});
  tag.set_aside().push_back(RawUnit{"UFID", B("http://example.org\0id"s), 0});
  Picture p;
  p.type_code = 4;
  p.mime = MimeType::FromText("image/jpeg");
  p.description = "Back";
  p.data = B("\xFF\xD8jpeg");
  tag.pictures().push_back(p);
  Bytes first = Render(tag);
  auto read = Parse(first);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  std::vector<std::string> want = Lines(tag);
  std::vector<std::string> got = Lines(*read);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(Render(*read), first);
}

// What an unrelated save must not lose or change: frames written back
// byte for byte, with no duplicate made from the items read out of them.
TEST(Id3v2RoundTrip, FramesReadIntoItemsOrKeptRawComeBackUnchanged) {
  std::vector<Bytes> kept = {
      Frame24("TRCK", Text(3, "7/x")),
      Frame24("UFID", B("http://musicbrainz.org\0" "0a1b-2c3d"s)),
      Frame24("TIPL", Text(3, "producer\0P\0lighting\0L"s)),
      Frame24("COMM", Text(3, "engiTunNORM\0 0000 1111"s)),
      Frame24("TXXX", Text(0, "ABCD\0v"s)),
      Frame24("COMM", B("\3en")),  // damaged: too short for a language
  };
  auto tag = Parse(Tag(4, 0, Cat({kept[0], kept[1], kept[2], kept[3], kept[4], kept[5]})));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  Bytes saved = Render(*tag);
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_NE(std::search(saved.begin(), saved.end(), kept[i].begin(), kept[i].end()), saved.end()) << i;
  auto again = Parse(saved);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(Lines(*again),
            (std::vector<std::string>{"Track number=7/x", "MusicBrainz recording id=0a1b-2c3d", "Producer=P",
                                      "aside:TIPL", "aside:COMM", "aside:TXXX", "aside:COMM"}));
}

// A list of pairs holds roles that have no key beside those that do: a save
// writes one list, the pairs of the items first, the others after them as
// they were, whatever the items became.
TEST(Id3v2RoundTrip, InvolvementListKeepsRolesWithoutAKey) {
  const Bytes stored = Tag(4, 0, Frame24("TIPL", Text(0, "lighting\0L\0producer\0P\0mix\0M\0odd"s)));
  const Bytes unknown_only = Tag(4, 0, Frame24("TIPL", Text(0, "lighting\0L"s)));
  struct {
    const char* name;
    const Bytes* tag;
    std::function<void(GenericTag&)> edit;
    std::vector<OutFrame> expected;
  } cases[] = {
      {"Unchanged", &stored, [](GenericTag&) {},
       {F("TIPL", Text(3, "producer\0P\0mix\0M\0lighting\0L\0odd"s))}},
      {"RoleItemsRemoved", &stored,
       [](GenericTag& t) {
         t.RemoveKey(ItemKey::kProducer);
         t.RemoveKey(ItemKey::kMixEngineer);
       },
       {F("TIPL", Text(3, "lighting\0L\0odd"s))}},
      {"RoleReplaced", &stored,
       [](GenericTag& t) {
         t.RemoveKey(ItemKey::kProducer);
         t.AddItem(TextItem(ItemKey::kArranger, "A"));
       },
       {F("TIPL", Text(3, "mix\0M\0arranger\0A\0lighting\0L\0odd"s))}},
      // Nothing taken out of it: the frame as it was stored.
      {"NoKnownRole", &unknown_only, [](GenericTag&) {}, {F("TIPL", Text(0, "lighting\0L"s))}},
      {"RoleAddedToUnknownOnly", &unknown_only,
       [](GenericTag& t) { t.AddItem(TextItem(ItemKey::kEngineer, "E")); },
       {F("TIPL", Text(3, "engineer\0E\0lighting\0L"s))}},
  };
  for (const auto& c : cases) {
    auto tag = Parse(*c.tag);
    ASSERT_TRUE(tag.has_value()) << c.name << ": " << tag.error().Text();
    c.edit(*tag);
    EXPECT_EQ(GenericToFrames(*tag), c.expected) << c.name;
  }
}

// Values of one key share a frame, NUL between them, and reading takes one
// trailing NUL for a terminator: an empty last value must still come back,
// and with it every value before.
TEST(Id3v2RoundTrip, EmptyValuesAmongSeveralSurviveEverySave) {
  const std::vector<std::vector<Item>> cases = {
      {TextItem(ItemKey::kTitle, "S"), TextItem(ItemKey::kTitle, ""), TextItem(ItemKey::kTitle, "")},
      {TextItem(ItemKey::kTitle, ""), TextItem(ItemKey::kTitle, "")},
      {TextItem(ItemKey::kGenre, "Folk"), TextItem(ItemKey::kGenre, "")},
      {TextItem(Key::Other("Field"), "x"), TextItem(Key::Other("Field"), "")},
      {WithLanguage(TextItem(ItemKey::kComment, "c"), "eng", "d"), WithLanguage(TextItem(ItemKey::kComment, ""), "eng", "d")},
  };
  for (const auto& items : cases) {
    GenericTag tag = TagOf(items);
    const auto expected = Lines(tag);
    Bytes saved = Render(tag);
    for (int save = 0; save < 3; ++save) {
      auto read = Parse(saved);
      ASSERT_TRUE(read.has_value()) << read.error().Text();
      EXPECT_EQ(Lines(*read), expected) << "after save " << save + 1;
      saved = Render(*read);
    }
  }
}

// Saving a tag that was read and saved before must not change its bytes:
// whatever reading makes of the first save, the second save writes back.
TEST(Id3v2RoundTrip, SavingASavedTagChangesNothing) {
  auto t24 = [](std::string_view id, std::string_view text) { return Frame24(id, Text(3, text)); };
  struct {
    const char* name;
    Bytes tag;
  } cases[] = {
      {"TrailingEmptyValues", Tag(4, 0, Cat({t24("TPE1", "A\0\0"s), t24("TXXX", "Field\0x\0\0"s),
                                             t24("COMM", "engd\0c\0\0"s)}))},
      {"TrackWithNul", Tag(4, 0, t24("TRCK", "7\0\0"s))},
      {"UrlWithNul", Tag(4, 0, Frame24("WOAR", B("http://a\0\0"s)))},
      {"GenreForms", Tag(4, 0, t24("TCON", "()\0(17)Rock\0((a))\0x\0\0"s))},
      {"EmptyGenre", Tag(4, 0, t24("TCON", "()"))},
      // Nothing left once the data length indicator is gone: no frame to keep.
      {"EmptyAfterFlags", Tag(4, 0, Cat({t24("TIT2", "t"), Frame24("TPOS", Synchsafe(0), 0x01)}))},
      {"Latin1Mime", Tag(4, 0, Frame24("APIC", Cat({U8(0), B("image/\xE9\0"s), U8(3), B("\0"s), B("x")})))},
      {"BadDateBesideGoodOne", Tag(4, 0, Cat({t24("TIT2", "t"), t24("TDRC", "spring"), t24("TDRC", "2020")}))},
      {"DuplicateFrames", Tag(4, 0, Cat({t24("TPE1", "A"), t24("TIT2", "t"), t24("TPE1", "B"), t24("TRCK", "1"),
                                         t24("TRCK", "2/3")}))},
      {"CommentParts", Tag(4, 0, Cat({t24("COMM", "engd\0A\0B"s), t24("COMM", "engd\0C"s)}))},
      {"DuplicateDates", Tag(4, 0, Cat({t24("TDRC", "2019"), t24("TIT2", "t"), t24("TDRC", "2020")}))},
      {"Mixed23", Tag(3, 0, Cat({Frame23("TYER", Text(0, "1999")), Frame23("TDAT", Text(0, "3105")),
                                 Frame23("TIME", Text(0, "99")), Frame23("IPLS", Text(0, "mix\0M"s)),
                                 Frame23("RVAD", B("\x03\x10\0\0"s))}))},
      {"InvolvementLists", Tag(4, 0, Cat({t24("TIPL", "lighting\0L\0producer\0\0x"s), t24("TIT2", "t"),
                                          t24("TMCL", "\0A\0b\0\0lone\0"s), t24("TIPL", "engineer\0E"s),
                                          Frame24("UFID", B("http://musicbrainz.org\0id"s))}))},
      {"PerformerInParentheses", Tag(4, 0, t24("TMCL", "\0Foo (UK)\0x\0 (y)"s))},
  };
  for (const auto& c : cases) {
    auto first = Parse(c.tag);
    ASSERT_TRUE(first.has_value()) << c.name << ": " << first.error().Text();
    Bytes saved = Render(*first);
    auto second = Parse(saved);
    ASSERT_TRUE(second.has_value()) << c.name << ": " << second.error().Text();
    EXPECT_EQ(Render(*second), saved) << c.name;
  }
}

}  // namespace
}  // namespace tagforge::tags::id3v2
