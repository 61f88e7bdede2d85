// SPDX-License-Identifier: MIT
// Generic tag to record (the field rules of reading) and record to generic
// tag (the steps of writing, picture replacement included).
#include "util/record_mapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tags/ape/ape_tag.h"
#include "tags/ape/ape_test_util.h"
#include "tags/id3v2/id3v2_builder.h"
#include "tags/mp4/mp4_ilst.h"

namespace tagforge::util {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::ItemValue;
using tags::MimeKind;
using tags::Picture;
using tags::TagFormat;

// An item with a value of any kind.
Item WithValue(ItemKey key, ItemValue value) {
  // Starting from a text item leaves the key and whatever else Item::Text fills in as for ordinary
  // items. Only the value is swapped, so a test that uses this differs from a text case in nothing
  // but the kind of value.
  Item item = Item::Text(key, "");
  item.value = std::move(value);
  return item;
}

// Carries the PNG signature, so the writer can tell the type from the bytes. The bytes below match
// no known picture type and force the fall back to the caller's MIME text or to JPEG.
const std::vector<uint8_t> kPngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const std::vector<uint8_t> kUnknownBytes = {'z', 'z', 'z', 'z', 'z', 'z'};

// Items are pushed in list order and a key may be given twice, which the tests for repeated
// artists rely on. The format matters to tests that write to the tag afterwards, since it decides
// which keys are accepted.
GenericTag TagWith(std::initializer_list<std::pair<ItemKey, std::string>> items,
                   TagFormat format = TagFormat::kVorbisComments) {
  GenericTag tag(format);
  for (const auto& [key, text] : items) tag.PushItem(Item::Text(key, text));
  return tag;
}

// Takes the raw type code rather than the enum so that tests can store undefined codes such as
// 200. The MIME text goes through the same parsing as stored text: "IMAGE/JPG" is later read as
// "image/jpeg", and an empty text as no MIME type.
Picture PictureOf(uint8_t type, std::vector<uint8_t> data, std::string_view mime = "image/png") {
  Picture p;
  p.type_code = type;
  p.mime = tags::MimeType::FromText(mime);
  p.data = std::move(data);
  return p;
}

// The record's counterpart of PictureOf. The MIME text is kept exactly as given, because no MIME
// text and an empty one are different inputs when writing: the first lets a type be chosen, the
// second is taken as the caller's answer.
ApiImage Image(ApiAudioImageType type, std::vector<uint8_t> data, std::optional<std::string> mime = std::nullopt) {
  ApiImage image;
  image.data = Bytes(std::move(data));
  image.pic_type = type;
  image.mime_type = std::move(mime);
  return image;
}

// Copies the bytes out so that pictures compare by content. Where the storage itself matters, the
// tests compare span pointers instead.
std::vector<uint8_t> DataOf(const ApiImage& image) {
  auto s = image.data.span();
  return std::vector<uint8_t>(s.begin(), s.end());
}

// (key, text) of every item, in order.
std::vector<std::pair<ItemKey, std::string>> ItemsOf(const GenericTag& tag) {
  // Order is part of what callers check: it shows whether an item stayed in its place or was
  // removed and appended anew. Languages and descriptions are left out here and need checks of
  // their own.
  std::vector<std::pair<ItemKey, std::string>> out;
  for (const Item& i : tag.items()) out.emplace_back(i.key.known(), i.value.text);
  return out;
}

// The two lists are present but empty, while all the other fields are absent. A caller can
// therefore loop over the artists without a check, but must test every other field before using
// it.
TEST(TagToRecord, EmptyTagGivesEmptyListsAndNothingElse) {
  ApiAudioTags r = TagToRecord(GenericTag(TagFormat::kId3v2));
  EXPECT_EQ(r.artists, std::vector<std::string>{});
  EXPECT_EQ(r.album_artists, std::vector<std::string>{});
  EXPECT_FALSE(r.title || r.album || r.year || r.genre || r.track || r.comment || r.disc || r.image ||
               r.all_images);
}

// For a single-valued field the first item of the key decides, whatever it holds. An empty text
// gives an empty title although "second" follows, and a locator gives no album although a text
// item comes after it. Reading on to a later item would break both expectations.
TEST(TagToRecord, FirstItemRule) {
  GenericTag tag(TagFormat::kApe);
  tag.PushItem(Item::Text(ItemKey::kTitle, ""));
  tag.PushItem(Item::Text(ItemKey::kTitle, "second"));
  tag.PushItem(WithValue(ItemKey::kAlbum, ItemValue::Locator("http://x")));
  tag.PushItem(Item::Text(ItemKey::kAlbum, "never looked at"));
  tag.PushItem(WithValue(ItemKey::kComment, ItemValue::Binary({1})));
  tag.PushItem(Item::Text(ItemKey::kGenre, "Rock"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "Solo"));  // the artist when no list item exists
  ApiAudioTags r = TagToRecord(tag);
  EXPECT_EQ(r.title, "");
  EXPECT_EQ(r.album, std::nullopt);
  EXPECT_EQ(r.comment, std::nullopt);
  EXPECT_EQ(r.genre, "Rock");
  EXPECT_EQ(r.artists, std::vector<std::string>{"Solo"});
}

// The recording date is looked at before the Year item. From the chosen text, leading white space
// is skipped, four ASCII digits are required and the rest is ignored: " 1999" gives 1999, "19999"
// gives 1999 from its first four digits, and "99" gives nothing. With "2019" as year and "x" as
// date the result is empty, since the date had text and so ruled out the Year item.
TEST(TagToRecord, YearRule) {
  struct Case {
    std::optional<std::string> year;
    std::optional<std::string> recording_date;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"2021-05-04", std::nullopt, 2021},
      {" 1999", std::nullopt, 1999},
      {"\t\xE2\x80\x83\xE3\x80\x80" "1999", std::nullopt, 1999},  // tab, em space, ideographic space
      {"0999", std::nullopt, 999},
      {"0000", std::nullopt, 0},
      {"19999", std::nullopt, 1999},
      {"99", std::nullopt, std::nullopt},
      {"c. 1999", std::nullopt, std::nullopt},
      {"\xEF\xBC\x91\xEF\xBC\x99\xEF\xBC\x99\xEF\xBC\x99", std::nullopt, std::nullopt},  // full-width
      {"+1999", std::nullopt, std::nullopt},
      {"19 99", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      // The date wins; no fallback once it gave text.
      {"abcd", "2001", 2001},
      {"", "2001", 2001},
      {"2019", "x", std::nullopt},
      {std::nullopt, "2001-02-03", 2001},
      {std::nullopt, "2001-02-03T10:00", 2001},
      {"2019", "2018", 2018},
      {std::nullopt, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Failures name both inputs, since a wrong year may come from picking the wrong item as well
    // as from misreading its digits.
    SCOPED_TRACE(c.year.value_or("<none>") + " / " + c.recording_date.value_or("<none>"));
    GenericTag tag(TagFormat::kVorbisComments);
    if (c.recording_date) tag.PushItem(Item::Text(ItemKey::kRecordingDate, *c.recording_date));
    if (c.year) tag.PushItem(Item::Text(ItemKey::kYear, *c.year));
    EXPECT_EQ(TagToRecord(tag).year, c.expected);
  }

  // A Year item that is not text counts as no Year item.
  GenericTag tag(TagFormat::kApe);
  tag.PushItem(WithValue(ItemKey::kYear, ItemValue::Binary({'1', '9', '9', '9'})));
  tag.PushItem(Item::Text(ItemKey::kRecordingDate, "2002"));
  EXPECT_EQ(TagToRecord(tag).year, 2002u);
}

// A plain number may start with one plus sign and must then be ASCII digits that fit in 32 bits.
// Value counts, not length: twenty digits that come to 3 are accepted, while 4294967296 is one too
// many. A half that does not parse is left empty, and the position is absent only when both halves
// are.
TEST(TagToRecord, NumberAndPositionRules) {
  struct Case {
    std::optional<std::string> no;
    std::optional<std::string> of;
    std::optional<ApiPosition> expected;
  };
  using P = ApiPosition;
  // The combined form is stricter than a plain number: it takes digits only, so "+7/12" fails
  // although "+7" alone is fine. It also fails as a whole, so "4294967296/12" gives nothing,
  // whereas the same number beside a separate total of "12" still gives that total. For "07/012"
  // with a total item of "10", the number 7 comes from the first value and 10 replaces its 12.
  const Case cases[] = {
      {"07", std::nullopt, P{7, std::nullopt}},
      {"+7", "12", P{7, 12}},
      {"4294967295", std::nullopt, P{4294967295u, std::nullopt}},
      {"0", "0", P{0, 0}},
      {"00000000000000000003", std::nullopt, P{3, std::nullopt}},
      {std::nullopt, "12", P{std::nullopt, 12}},
      {"4294967296", "12", P{std::nullopt, 12}},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {" 7", std::nullopt, std::nullopt},
      {"7 ", std::nullopt, std::nullopt},
      {"-7", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++7", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      // A number with its total in one value; a total item of its own wins,
      // even one that does not parse.
      {"7/12", std::nullopt, P{7, 12}},
      {"07/012", "10", P{7, 10}},
      {"7/12", "x", P{7, std::nullopt}},
      {"7/", std::nullopt, std::nullopt},
      // A total alone: the position's number is optional.
      {"/12", std::nullopt, P{std::nullopt, 12}},
      {"/12", "10", P{std::nullopt, 10}},
      {"/", std::nullopt, std::nullopt},
      {"+7/12", std::nullopt, std::nullopt},
      {"7/+12", std::nullopt, std::nullopt},
      {"7 / 12", std::nullopt, std::nullopt},
      {"7/12/13", std::nullopt, std::nullopt},
      {"4294967296/12", std::nullopt, std::nullopt},
      {"\xD9\xA7", std::nullopt, std::nullopt},  // Arabic-Indic seven
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no.value_or("<none>") + " / " + c.of.value_or("<none>"));
    GenericTag tag(TagFormat::kVorbisComments);
    if (c.no) tag.PushItem(Item::Text(ItemKey::kTrackNumber, *c.no));
    if (c.of) tag.PushItem(Item::Text(ItemKey::kTrackTotal, *c.of));
    // The same text under the disc keys gives the same disc.
    if (c.no) tag.PushItem(Item::Text(ItemKey::kDiscNumber, *c.no));
    if (c.of) tag.PushItem(Item::Text(ItemKey::kDiscTotal, *c.of));
    ApiAudioTags r = TagToRecord(tag);
    // Track and disc are filled from the same texts, so one expected value serves both and shows
    // that the two pairs of keys follow one rule.
    for (const auto& got : {r.track, r.disc}) {
      // This has to stop the test on a mismatch, because the lines below dereference the expected
      // position whenever one was read.
      ASSERT_EQ(got.has_value(), c.expected.has_value());
      if (!got) continue;
      EXPECT_EQ(got->no, c.expected->no);
      EXPECT_EQ(got->of, c.expected->of);
    }
  }
}

// Every item of the key is cut at commas, each piece is trimmed of Unicode white space, and empty
// pieces are kept. "A, B ,,C" gives A, B, an empty piece and C, and the next item then adds D. An
// item with empty text still counts as one empty piece, so an empty list means that there was no
// item at all.
TEST(TagToRecord, ListRule) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"A, B ,,C", "D"}, {"A", "B", "", "C", "D"}},
      {{"A,"}, {"A", ""}},
      {{""}, {""}},
      {{","}, {"", ""}},
      {{"  Solo\xC2\xA0"}, {"Solo"}},  // no-break space is white space
      {{"A\xE2\x80\x8B"}, {"A\xE2\x80\x8B"}},  // zero-width space is not
      {{"A;B"}, {"A;B"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::kVorbisComments);
    for (const auto& text : c.items) tag.PushItem(Item::Text(ItemKey::kTrackArtists, text));
    for (const auto& text : c.items) tag.PushItem(Item::Text(ItemKey::kAlbumArtist, text));
    ApiAudioTags r = TagToRecord(tag);
    EXPECT_EQ(r.artists, c.expected);
    EXPECT_EQ(r.album_artists, c.expected);
  }

  // Non-text values count as one empty piece; other keys are not taken.
  std::vector<Item> items = {Item::Text(ItemKey::kTrackArtists, "A"),
                             WithValue(ItemKey::kTrackArtists, ItemValue::Binary({'B'})),
                             Item::Text(ItemKey::kTrackArtist, "X"),
                             WithValue(ItemKey::kTrackArtists, ItemValue::Locator("C,D"))};
  // The locator holds "C,D" but yields one empty piece, not two, because text inside a non-text
  // value is not split. The single-artist item X is skipped without leaving a gap.
  EXPECT_EQ(SplitListField(items, ItemKey::kTrackArtists), (std::vector<std::string>{"A", "", ""}));
}

// Tags as other programs store them: an ID3v2.4 tag of frames, an APE tag of
// items, or Vorbis fields (as items, their reader being a plain key lookup).
GenericTag FromId3v2(std::initializer_list<tags::id3v2::testing::Bytes> frames) {
  namespace b = tags::id3v2::testing;
  // The frames are joined in the order given and run through the real parser, so these cases cover
  // how frames become items as well as how items become a record.
  b::Bytes body;
  for (const auto& f : frames) body.insert(body.end(), f.begin(), f.end());
  auto tag = b::Parse(b::Tag(4, 0, body));
  EXPECT_TRUE(tag.has_value());
  // EXPECT does not end the function, so a failed parse needs a value to return. An empty tag lets
  // the other cases run and cannot pass for the parsed one where the case expects a field.
  return tag ? *tag : GenericTag(TagFormat::kId3v2);
}
tags::id3v2::testing::Bytes Id3Text(std::string_view id, std::string_view utf8) {
  namespace b = tags::id3v2::testing;
  // Encoding 3 is UTF-8 in ID3v2.4. The text may hold zero bytes, which separate the values of one
  // frame. Such literals need the s suffix, since a plain literal would be cut at its first zero
  // byte on conversion to a string_view.
  return b::Frame24(id, b::Text(3, utf8));
}
GenericTag FromApe(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  namespace b = tags::ape::testing;
  std::vector<b::Bytes> stored;
  for (const auto& [key, value] : items) stored.push_back(b::ItemBytes(key, b::B(value)));
  const b::Bytes bytes = b::TagBytes(stored);
  // The last 32 bytes are the footer, which ParseItems needs along with the items themselves.
  auto footer = tags::ape::ParseFooter(std::span(bytes).last(32));
  EXPECT_TRUE(footer.has_value());
  // The footer is dereferenced below, and the failed expectation above does not stop the function.
  if (!footer) return GenericTag(TagFormat::kApe);
  // Skips the 32-byte header in front and leaves out the 32-byte footer at the end, hence 64 bytes
  // less than the whole tag.
  auto parsed = tags::ape::ParseItems(std::span(bytes).subspan(32, bytes.size() - 64), *footer);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? tags::ape::ToGeneric(*parsed) : GenericTag(TagFormat::kApe);
}

// If the tag has list items, they alone give the artists and are split at commas. Without them
// each single-artist item is one artist, neither split nor trimmed: "Tyler, The Creator" stays one
// name and " B " keeps its spaces. Splitting in the second case would break names that contain a
// comma.
TEST(TagToRecord, ArtistsFromTheListKeyOrElseFromEachArtistItemWhole) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    // A function rather than a finished tag, so each tag is built when the loop reaches its case.
    std::function<GenericTag()> tag;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"TPE1 only", [] { return FromId3v2({Id3Text("TPE1", "Artist 01")}); }, {"Artist 01"}},
      {"a name with a comma is one artist",
       [] { return FromId3v2({Id3Text("TPE1", "Tyler, The Creator")}); }, {"Tyler, The Creator"}},
      {"a TPE1 of two values", [] { return FromId3v2({Id3Text("TPE1", "A\0B, C"s)}); }, {"A", "B, C"}},
      {"TPE1 beside TXXX ARTISTS: the list wins",
       [] {
         namespace b = tags::id3v2::testing;
         // The first zero byte ends the description ARTISTS, and the second separates the values
         // "X, Y" and "Z". The list rule then splits the first value, which makes three artists,
         // and "Main" from TPE1 is not added.
         return FromId3v2({Id3Text("TPE1", "Main"), b::Frame24("TXXX", b::Text(3, "ARTISTS\0X, Y\0Z"s))});
       },
       {"X", "Y", "Z"}},
      {"APE Artist", [] { return FromApe({{"Artist", "Mara, Quinlan"}}); }, {"Mara, Quinlan"}},
      {"APE Artist and Artists", [] { return FromApe({{"Artist", "M"}, {"Artists", "M, T"}}); }, {"M", "T"}},
      {"two ARTIST fields",
       [] { return TagWith({{ItemKey::kTrackArtist, "A, 1"}, {ItemKey::kTrackArtist, " B "}}); },
       {"A, 1", " B "}},
      {"ARTIST beside ARTISTS",
       [] {
         // The single-artist items stand on both sides of the list item, so the list has to win by
         // its key and not by coming first.
         return TagWith({{ItemKey::kTrackArtist, "A"}, {ItemKey::kTrackArtists, "B,C"},
                         {ItemKey::kTrackArtist, "D"}});
       },
       {"B", "C"}},
      {"an empty artist is kept", [] { return TagWith({{ItemKey::kTrackArtist, ""}}); }, {""}},
      {"neither key", [] { return TagWith({{ItemKey::kAlbumArtist, "AA"}}); }, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TagToRecord(c.tag()).artists, c.expected) << c.what;

  // A non-text artist item is an empty artist, as in the list rule.
  GenericTag tag(TagFormat::kApe);
  // The locator must leave an empty entry instead of being skipped; otherwise B would move to the
  // front of the list.
  tag.PushItem(WithValue(ItemKey::kTrackArtist, ItemValue::Locator("http://x")));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "B"));
  EXPECT_EQ(TagToRecord(tag).artists, (std::vector<std::string>{"", "B"}));
}

// The first comment without a description wins, wherever it stands; failing that, the first
// described one is taken. Language plays no part: of N (described), the German "Plain" and the
// English "Later", the result is "Plain". The iTunes entries are passed over before this choice,
// so a tag that holds nothing else has no comment.
TEST(TagToRecord, CommentPrefersTheOneWithoutDescription) {
  namespace b = tags::id3v2::testing;
  using namespace std::string_literals;
  auto comm = [](std::string_view lang, std::string_view desc, std::string_view text) {
    // The layout of a COMM frame: encoding byte, three-letter language, description, a zero byte,
    // then the text. Without that zero byte the description would run on into the text.
    return b::Frame24("COMM", b::Cat({b::U8(3), b::B(lang), b::B(desc), b::U8(0), b::B(text)}));
  };
  struct Case {
    const char* what;
    GenericTag tag;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"described only", FromId3v2({comm("eng", "note", "Recorded at the pier")}), "Recorded at the pier"},
      {"described first, plain later",
       FromId3v2({comm("eng", "note", "N"), comm("deu", "", "Plain"), comm("eng", "", "Later")}), "Plain"},
      {"the first of several described", FromId3v2({comm("eng", "a", "A"), comm("eng", "b", "B")}), "A"},
      {"none", FromId3v2({Id3Text("TIT2", "T")}), std::nullopt},
      {"iTunes machine data is no comment",
       FromId3v2({comm("eng", "iTunNORM", " 0000021A 00000221"), comm("eng", "iTunSMPB", " 00000000")}),
       std::nullopt},
      {"iTunes machine data before a note", FromId3v2({comm("eng", "iTunPGAP", "0"), comm("eng", "n", "N")}), "N"},
  };
  for (const Case& c : cases) EXPECT_EQ(TagToRecord(c.tag).comment, c.expected) << c.what;
}

// Both ways of reading a tag: keeping it, and handing its pictures over.
ApiAudioTags RecordOf(const GenericTag& tag, bool consume) {
  // The handed-over path works on a copy, since moving from a tag may empty its pictures and
  // callers go on using theirs for the next round. Both paths must give the same record.
  if (!consume) return TagToRecord(tag);
  GenericTag copy = tag;
  return TagToRecord(std::move(copy));
}

// Front covers move to the front and each group keeps its stored order: data bytes 1, 2, 3, 4, 5,
// with fronts at 2 and 4, come out as 2, 4, 1, 3, 5. The single image is the first front cover, so
// here it is the picture with byte 2.
TEST(TagToRecord, PicturesPutFrontCoversFirstStably) {
  using tags::picture_type::kCoverBack;
  using tags::picture_type::kCoverFront;
  GenericTag tag(TagFormat::kId3v2);
  tag.pictures().push_back(PictureOf(kCoverBack, {1}));
  tag.pictures().push_back(PictureOf(kCoverFront, {2}, "image/webp"));
  tag.pictures().push_back(PictureOf(8, {3}, ""));  // artist, no MIME type
  tag.pictures().push_back(PictureOf(kCoverFront, {4}, "IMAGE/JPG"));
  tag.pictures().push_back(PictureOf(200, {5}));  // undefined code
  // Describes the picture stored second, which is the first front cover. The description has to
  // travel with it to the head of the list and into the single image.
  tag.pictures()[1].description = "A";

  for (bool consume : {false, true}) {
    SCOPED_TRACE(consume ? "from a tag handed over" : "from a kept tag");
    ApiAudioTags r = RecordOf(tag, consume);
    ASSERT_TRUE(r.all_images.has_value());
    const auto& all = *r.all_images;
    ASSERT_EQ(all.size(), 5u);
    const std::vector<uint8_t> order[] = {{2}, {4}, {1}, {3}, {5}};
    // The undefined code 200 is reported as kOther, so the record alone does not show which code
    // was stored.
    const ApiAudioImageType types[] = {ApiAudioImageType::kCoverFront, ApiAudioImageType::kCoverFront,
                                       ApiAudioImageType::kCoverBack, ApiAudioImageType::kArtist,
                                       ApiAudioImageType::kOther};
    // A recognised type is given in its standard spelling, so "IMAGE/JPG" becomes "image/jpeg". An
    // unrecognised one such as "image/webp" keeps its text, and an empty one is reported as
    // absent.
    const std::optional<std::string> mimes[] = {"image/webp", "image/jpeg", "image/png", std::nullopt,
                                                "image/png"};
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(DataOf(all[i]), order[i]);
      EXPECT_EQ(all[i].pic_type, types[i]);
      EXPECT_EQ(all[i].mime_type, mimes[i]);
    }
    EXPECT_EQ(all[0].description, "A");
    EXPECT_EQ(all[1].description, std::nullopt);
    ASSERT_TRUE(r.image.has_value());
    EXPECT_EQ(DataOf(*r.image), std::vector<uint8_t>{2});
    EXPECT_EQ(r.image->description, "A");
    // Two Buffers in JavaScript: changing one must not change the other.
    EXPECT_NE(r.image->data.span().data(), all[0].data.span().data());

    // Without a front cover the single image stays absent; the first of the other pictures does
    // not stand in for it. The picture is still found in the full list.
    GenericTag no_front(TagFormat::kMp4Ilst);
    no_front.pictures().push_back(PictureOf(tags::picture_type::kOther, {1}));
    ApiAudioTags r2 = RecordOf(no_front, consume);
    EXPECT_TRUE(r2.all_images.has_value());
    EXPECT_FALSE(r2.image.has_value());
  }
}

// The first artist alone goes under the single-artist key, and all names joined with ", " go under
// the list key. A present but empty string, like the comment here, is written as an empty item
// rather than taken as a request to remove the field.
TEST(RecordToTag, StepsInOrderOnAnEmptyTag) {
  ApiAudioTags r;
  r.title = "T";
  r.artists = std::vector<std::string>{"A", "B, C"};
  r.album = "Al";
  r.year = 2024;
  r.genre = "G";
  r.track = ApiPosition{3, 12};
  r.disc = ApiPosition{1, 2};
  r.album_artists = std::vector<std::string>{"X", "Y"};
  r.comment = "";
  GenericTag tag(TagFormat::kVorbisComments);
  RecordToTag(r, tag);
  using K = ItemKey;
  // The tag starts empty, so each step appends and the item order is the order in which the fields
  // are handled. Swapping two steps in RecordToTag changes this list.
  EXPECT_EQ(ItemsOf(tag), (std::vector<std::pair<K, std::string>>{
                              {K::kTitle, "T"},
                              {K::kTrackArtist, "A"},
                              {K::kTrackArtists, "A, B, C"},
                              {K::kAlbum, "Al"},
                              {K::kYear, "2024"},
                              {K::kRecordingDate, "2024"},
                              {K::kGenre, "G"},
                              {K::kTrackNumber, "3"},
                              {K::kTrackTotal, "12"},
                              {K::kDiscNumber, "1"},
                              {K::kDiscTotal, "2"},
                              {K::kAlbumArtist, "X, Y"},
                              {K::kComment, ""},
                          }));
  // Written items carry no description. This matters for the comment above all, because reading
  // prefers a comment without one.
  for (const Item& i : tag.items()) {
    EXPECT_EQ(i.language, tags::kUnknownLanguage);
    EXPECT_TRUE(i.description.empty());
  }
  // Read back, the joined list splits again.
  EXPECT_EQ(TagToRecord(tag).artists, (std::vector<std::string>{"A", "B", "C"}));
}

// Each case starts with a stored date under both keys and must end with the new year only under
// the keys that the format uses. A leftover "2020-05-01" would win over a new Year item on
// reading, so the old items go even where nothing replaces them.
TEST(RecordToTag, TheFormatDecidesWhereTheYearLives) {
  using K = ItemKey;
  struct Case {
    TagFormat format;
    std::vector<std::pair<K, std::string>> expected;
  };
  const Case cases[] = {
      {TagFormat::kId3v2, {{K::kRecordingDate, "2021"}}},
      {TagFormat::kApe, {{K::kYear, "2021"}}},
      {TagFormat::kMp4Ilst, {{K::kRecordingDate, "2021"}}},
      {TagFormat::kVorbisComments, {{K::kYear, "2021"}, {K::kRecordingDate, "2021"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // A stored date of either kind goes, even where the format cannot take
    // the new value under that key.
    GenericTag tag = TagWith({{K::kRecordingDate, "2020-05-01"}, {K::kYear, "2020"}}, c.format);
    ApiAudioTags r;
    r.year = 2021;
    RecordToTag(r, tag);
    EXPECT_EQ(ItemsOf(tag), c.expected);
  }
}

// The reader needs four digits, so the year 7 is written as "0007" and reads back as 7; a bare "7"
// would read back as no year.
TEST(RecordToTag, YearsBelowOneThousandKeepFourDigits) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "0000"}, {7, "0007"}, {999, "0999"}, {1000, "1000"}, {9999, "9999"}, {12345, "12345"}};
  for (const auto& [year, text] : cases) {
    ApiAudioTags r;
    r.year = year;
    GenericTag tag(TagFormat::kVorbisComments);
    RecordToTag(r, tag);
    EXPECT_EQ(ItemsOf(tag), (std::vector<std::pair<ItemKey, std::string>>{{ItemKey::kYear, text},
                                                                           {ItemKey::kRecordingDate, text}}));
    // Larger years are written in full but cannot come back, because reading takes the first four
    // digits: "12345" would give 1234.
    if (year <= 9999) {
      EXPECT_EQ(TagToRecord(tag).year, year);
    }
  }
}

// A present field loses its old items and is appended anew, which is why the title and track
// number end up last while the total and the composer keep their places. An empty string still
// replaces the old title, but an empty list changes nothing.
TEST(RecordToTag, MergesOnlyPresentFields) {
  using K = ItemKey;
  GenericTag tag = TagWith({{K::kTitle, "Old"},
                            {K::kTrackArtist, "P"},
                            {K::kTrackArtists, "P, Q"},
                            {K::kAlbumArtist, "Z"},
                            {K::kTrackNumber, "1"},
                            {K::kTrackTotal, "9"},
                            {K::kComposer, "Kept"}});
  ApiAudioTags r;
  r.artists = std::vector<std::string>{};        // empty: artists stay
  r.album_artists = std::vector<std::string>{};  // likewise
  r.track = ApiPosition{3, std::nullopt};        // the total stays
  r.title = "";
  RecordToTag(r, tag);
  EXPECT_EQ(ItemsOf(tag), (std::vector<std::pair<K, std::string>>{{K::kTrackArtist, "P"},
                                                                  {K::kTrackArtists, "P, Q"},
                                                                  {K::kAlbumArtist, "Z"},
                                                                  {K::kTrackTotal, "9"},
                                                                  {K::kComposer, "Kept"},
                                                                  {K::kTitle, ""},
                                                                  {K::kTrackNumber, "3"}}));

  // A single artist must replace the stored list "P, Q" too. Reading prefers the list key, so a
  // list left behind would bring the old artists back.
  ApiAudioTags one;
  one.artists = std::vector<std::string>{"A"};
  RecordToTag(one, tag);
  EXPECT_EQ(tag.FirstText(K::kTrackArtist), "A");
  EXPECT_EQ(tag.ItemsOfKey(K::kTrackArtists).size(), 1u);
  EXPECT_EQ(tag.FirstText(K::kTrackArtists), "A");
}

// The old items of a key are removed before the new value is offered to the format, so a refused
// value leaves the field empty instead of keeping the old one. The RIFF tag thus loses its disc
// "7" without gaining the new 1. For ID3v1 only the first artist and the track number get through;
// the joined list and the total 5 are dropped.
TEST(RecordToTag, RefusedKeysAreDroppedAfterTheirOldItemsGo) {
  // ID3v1 holds no track artists list and no album artist; RIFF INFO no
  // disc.
  GenericTag id3v1 = TagWith({{ItemKey::kTrackArtist, "Old"}}, TagFormat::kId3v1);
  ApiAudioTags r;
  r.artists = std::vector<std::string>{"A", "B"};
  r.album_artists = std::vector<std::string>{"X"};
  r.disc = ApiPosition{1, 2};
  r.track = ApiPosition{4, 5};
  RecordToTag(r, id3v1);
  EXPECT_EQ(ItemsOf(id3v1), (std::vector<std::pair<ItemKey, std::string>>{{ItemKey::kTrackArtist, "A"},
                                                                            {ItemKey::kTrackNumber, "4"}}));
  GenericTag riff = TagWith({{ItemKey::kDiscNumber, "7"}}, TagFormat::kRiffInfo);
  RecordToTag(r, riff);
  EXPECT_EQ(riff.ItemsOfKey(ItemKey::kDiscNumber).size(), 0u);
  EXPECT_EQ(riff.FirstText(ItemKey::kTrackTotal), "5");
}

// Gives the stored type codes rather than the record's enum, so an undefined code such as 200 can
// be seen to survive. MIME types and descriptions are checked separately.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> TypesAndData(const GenericTag& tag) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (const Picture& p : tag.pictures()) out.emplace_back(p.type_code, p.data);
  return out;
}

// The full list replaces all stored pictures and is itself put in order, front covers first and
// otherwise as given: back 1, front 2, other 3, front 4 are stored as 2, 4, 1, 3. The stored
// picture 9 goes, and so does the single image 7.
TEST(RecordToTag, AllImagesReplaceEveryPicture) {
  using tags::picture_type::kCoverBack;
  using tags::picture_type::kCoverFront;
  GenericTag tag(TagFormat::kId3v2);
  tag.pictures().push_back(PictureOf(kCoverFront, {9}));

  ApiAudioTags r;
  r.all_images.emplace();
  r.all_images->push_back(Image(ApiAudioImageType::kCoverBack, {1}));
  r.all_images->push_back(Image(ApiAudioImageType::kCoverFront, {2}, "IMAGE/JPG"));
  r.all_images->push_back(Image(ApiAudioImageType::kOther, {3}, "Image/WebP"));
  r.all_images->push_back(Image(ApiAudioImageType::kCoverFront, {4}, ""));
  r.all_images->at(0).description = "back";
  r.image = Image(ApiAudioImageType::kCoverFront, {7});  // ignored beside allImages
  RecordToTag(r, tag);

  EXPECT_EQ(TypesAndData(tag), (std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{
                                   {kCoverFront, {2}}, {kCoverFront, {4}}, {kCoverBack, {1}}, {0, {3}}}));
  const auto& p = tag.pictures();
  EXPECT_EQ(p[0].mime.kind, MimeKind::kJpeg);
  EXPECT_EQ(p[1].mime, (tags::MimeType{MimeKind::kOther, ""}));  // the caller's text, even empty
  // No MIME type given: the bytes' type, else JPEG as for a single cover.
  EXPECT_EQ(p[2].mime.kind, MimeKind::kJpeg);
  EXPECT_EQ(p[2].description, "back");
  // Unrecognised MIME text is kept with the caller's capitals, whereas "IMAGE/JPG" above was
  // recognised and turned into a kind.
  EXPECT_EQ(p[3].mime, (tags::MimeType{MimeKind::kOther, "Image/WebP"}));
  EXPECT_EQ(p[3].description, std::nullopt);

  ApiAudioTags none;
  // A list that is present but empty removes all pictures. This differs from the artist lists,
  // where empty means leave alone, and from an absent list, which touches no picture.
  none.all_images.emplace();
  RecordToTag(none, tag);
  EXPECT_TRUE(tag.pictures().empty());
}

// The stored front covers are removed and the new picture goes first: fronts 1 and 3 make way for
// it, while the back cover and the picture with code 200 keep their order behind it. Here the type
// found in the bytes beats the caller's MIME text, then comes that text, then JPEG. In the full
// list a given text is kept, even an empty one.
TEST(RecordToTag, SingleImageReplacesFrontCoversOnly) {
  using tags::picture_type::kCoverBack;
  using tags::picture_type::kCoverFront;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::optional<std::string> mime;
    tags::MimeType expected;
  };
  const Case cases[] = {
      {"sniffed PNG wins over the caller", kPngBytes, "image/jpeg", {MimeKind::kPng, ""}},
      {"sniffed PNG without MIME text", kPngBytes, std::nullopt, {MimeKind::kPng, ""}},
      {"unknown bytes, no MIME text", kUnknownBytes, std::nullopt, {MimeKind::kJpeg, ""}},
      {"unknown bytes keep the caller's text", kUnknownBytes, "Image/WebP", {MimeKind::kOther, "Image/WebP"}},
      {"caller's text by the MIME rule", kUnknownBytes, "IMAGE/GIF", {MimeKind::kGif, ""}},
      {"two bytes FF D8 are not sniffed", {0xFF, 0xD8}, std::nullopt, {MimeKind::kJpeg, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenericTag tag(TagFormat::kId3v2);
    tag.pictures().push_back(PictureOf(kCoverFront, {1}));
    tag.pictures().push_back(PictureOf(kCoverBack, {2}));
    tag.pictures().push_back(PictureOf(kCoverFront, {3}));
    tag.pictures().push_back(PictureOf(200, {4}));
    ApiAudioTags r;
    // The record says kArtist on purpose: a single image is stored as the front cover whatever
    // type it carries.
    r.image = Image(ApiAudioImageType::kArtist, c.data, c.mime);
    r.image->description = "new";
    RecordToTag(r, tag);
    EXPECT_EQ(TypesAndData(tag), (std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{
                                     {kCoverFront, c.data}, {kCoverBack, {2}}, {200, {4}}}));
    EXPECT_EQ(tag.pictures()[0].mime, c.expected);
    EXPECT_EQ(tag.pictures()[0].description, "new");
  }
}

// With neither image field set the stored covers must survive, so that changing just a title does
// not cost the file its pictures.
TEST(RecordToTag, NoImageFieldLeavesPicturesAlone) {
  GenericTag tag(TagFormat::kId3v2);
  tag.pictures().push_back(PictureOf(tags::picture_type::kCoverFront, {1}));
  ApiAudioTags r;
  r.title = "T";
  RecordToTag(r, tag);
  EXPECT_EQ(tag.pictures().size(), 1u);
}

// Uses values that do come back unchanged: artists without commas, a four-digit year and a track
// that has only a total. The missing track number must stay missing and not turn into 0.
TEST(RecordMapping, RecordSurvivesARoundTrip) {
  ApiAudioTags r;
  r.title = "Ünïcode";
  r.artists = std::vector<std::string>{"A", "B"};
  r.year = 1999;
  r.track = ApiPosition{std::nullopt, 12};
  r.all_images.emplace();
  // Given first but read back second, since writing moves the front cover ahead of it. The checks
  // below therefore use the swapped positions.
  r.all_images->push_back(Image(ApiAudioImageType::kBrightFish, {5, 6}, "image/bmp"));
  r.all_images->push_back(Image(ApiAudioImageType::kCoverFront, kPngBytes, "image/png"));
  GenericTag tag(TagFormat::kVorbisComments);
  RecordToTag(r, tag);
  ApiAudioTags back = TagToRecord(tag);
  EXPECT_EQ(back.title, r.title);
  EXPECT_EQ(back.artists, r.artists);
  EXPECT_EQ(back.year, r.year);
  ASSERT_TRUE(back.track);
  EXPECT_EQ(back.track->no, std::nullopt);
  EXPECT_EQ(back.track->of, 12u);
  EXPECT_EQ(back.disc.has_value(), false);
  ASSERT_TRUE(back.all_images);
  ASSERT_EQ(back.all_images->size(), 2u);
  EXPECT_EQ((*back.all_images)[0].pic_type, ApiAudioImageType::kCoverFront);
  EXPECT_EQ((*back.all_images)[1].pic_type, ApiAudioImageType::kBrightFish);
  EXPECT_EQ((*back.all_images)[1].mime_type, "image/bmp");
  // The record set only the full list; the single image is derived on reading from the front cover
  // found there.
  ASSERT_TRUE(back.image);
  EXPECT_EQ(DataOf(*back.image), kPngBytes);
}

// The bounds depend on the format: 16 bits for MP4 track and disc numbers, four digits for the
// ID3v2 year, and no refusal for the Vorbis comment and APE cases. The MP4 year is not bounded, so
// UINT32_MAX passes. Fields are checked in the order track.no, track.of, disc.no, disc.of, and the
// first that fails is named, so 65536 in both track.of and disc.no reports track.of.
TEST(CheckRecordFits, NumbersPastTheFormatsBoundAreRefusedNamingTheField) {
  constexpr uint32_t kMax = UINT32_MAX;
  using Position = std::optional<ApiPosition>;
  auto mp4 = [](const char* field) {
    return std::string(R"(Mp4: "Attempted to write a )") + field + R"( that cannot fit in 16 bits")";
  };
  const std::string id3v2_year = R"(ID3v2: "Attempted to write a year that cannot fit in 4 digits")";
  struct Case {
    const char* what;
    TagFormat format;
    std::optional<uint32_t> year;
    Position track;
    Position disc;
    std::string error;  ///< empty: fits
  };
  const Case cases[] = {
      {"MP4, every number at 65535", TagFormat::kMp4Ilst, kMax, ApiPosition{65535, 65535}, ApiPosition{65535, 65535},
       ""},
      {"MP4, zeros", TagFormat::kMp4Ilst, {}, ApiPosition{0, 0}, {}, ""},
      {"MP4, track.no", TagFormat::kMp4Ilst, {}, ApiPosition{65536, {}}, {}, mp4("track.no")},
      {"MP4, track.of", TagFormat::kMp4Ilst, {}, ApiPosition{{}, 65536}, {}, mp4("track.of")},
      {"MP4, disc.no", TagFormat::kMp4Ilst, {}, {}, ApiPosition{kMax, 1}, mp4("disc.no")},
      {"MP4, disc.of", TagFormat::kMp4Ilst, {}, {}, ApiPosition{1, kMax}, mp4("disc.of")},
      {"MP4, the first field that does not fit", TagFormat::kMp4Ilst, {}, ApiPosition{1, 65536},
       ApiPosition{65536, {}}, mp4("track.of")},
      {"ID3v2, year 9999", TagFormat::kId3v2, 9999, {}, {}, ""},
      {"ID3v2, year 10000", TagFormat::kId3v2, 10000, ApiPosition{1, 2}, {}, id3v2_year},
      {"ID3v2, numbers are texts", TagFormat::kId3v2, {}, ApiPosition{kMax, kMax}, ApiPosition{kMax, kMax}, ""},
      {"Vorbis comments", TagFormat::kVorbisComments, kMax, ApiPosition{kMax, kMax}, ApiPosition{kMax, kMax}, ""},
      {"APE", TagFormat::kApe, kMax, ApiPosition{kMax, kMax}, ApiPosition{kMax, kMax}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApiAudioTags r;
    r.year = c.year;
    r.track = c.track;
    r.disc = c.disc;
    // A status that holds no error becomes an empty string, so one comparison covers both the
    // fitting cases and the exact error text.
    io::Status fits = CheckRecordFits(r, c.format);
    EXPECT_EQ(fits ? std::string() : fits.error().Text(), c.error);
  }
}

// What the check lets through is what the item list stores; one past it the
// list would have nothing to store it in.
TEST(CheckRecordFits, TheMp4BoundIsWhatTheItemListStores) {
  // The last number that fits and the first that does not. Neither RecordToTag nor RenderIlst
  // reports an error for 65536, so a caller has to run CheckRecordFits to learn that the number
  // would be lost.
  for (uint32_t number : {65535u, 65536u}) {
    SCOPED_TRACE(number);
    ApiAudioTags r;
    r.track = ApiPosition{number, 2};
    GenericTag tag(TagFormat::kMp4Ilst);
    RecordToTag(r, tag);
    auto rendered = tags::mp4::RenderIlst(tag);
    ASSERT_TRUE(rendered.has_value());
    const std::vector<uint8_t>& ilst = *rendered;
    // ilst, trkn, data header, 2 bytes of 0, then the number and the total.
    ASSERT_EQ(ilst.size(), 8u + 8u + 16u + 8u);
    // The number starts at byte 34: 8 bytes for ilst, 8 for trkn, 16 for the data header and 2
    // zero bytes. It is stored high byte first, so 65535 is FF FF.
    const uint32_t stored = static_cast<uint32_t>(ilst[34] << 8 | ilst[35]);
    if (CheckRecordFits(r, TagFormat::kMp4Ilst)) {
      EXPECT_EQ(stored, number);
    } else {
      // Two bytes hold at most 65535, so whatever is stored for 65536 has to differ from it, and
      // the check must have refused that number.
      EXPECT_NE(stored, number);
    }
  }
}

}  // namespace
}  // namespace tagforge::util
