// SPDX-License-Identifier: MIT
// APE items to generic tags and back: pairs, kinds, pictures, read-only
// items, and the exact APEv2 layout.
#include <gtest/gtest.h>

#include <algorithm>

#include "tags/ape/ape_tag.h"
#include "tags/ape/ape_test_util.h"

namespace tagforge::tags::ape {
namespace {

using namespace testing;  // NOLINT

// Takes the value as a view with its own length, so a NUL inside it survives only when the caller
// passes a std::string such as "A\0B"s; a plain literal would end at its first NUL.
RawItem Text(std::string key, std::string_view value, uint32_t flags = kItemText) {
  return {std::move(key), flags, B(value)};
}

// Item::Text has no form for locators or binary data, so this starts from an empty text item and
// swaps its value. The other fields stay what Item::Text sets, which matters because the tests
// compare whole items.
Item Value(Key key, ItemValue value) {
  Item item = Item::Text(std::move(key), {});
  item.value = std::move(value);
  return item;
}

// A failed render is recorded by the EXPECT and then comes back as an empty vector. That is also
// the proper result for a tag with nothing to write, so the recorded failure is what tells the two
// apart.
std::vector<uint8_t> Render(const GenericTag& tag, const std::vector<RawItem>& kept = {}) {
  auto r = RenderTag(tag, kept);
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  return r.has_value() ? *r : std::vector<uint8_t>{};
}

// Parses what RenderTag wrote, checking the frame around the items.
std::vector<RawItem> Reparse(const std::vector<uint8_t>& tag) {
  // A 32-byte header and a 32-byte footer make 64 bytes the least a written tag can have. A test
  // that expects no bytes at all has to look at Render's result directly, since an empty vector
  // fails here.
  EXPECT_GE(tag.size(), 64u);
  if (tag.size() < 64) return {};
  // Header and footer share one layout, so the same parser reads both: here from the start of the
  // tag, and on the next line from its last 32 bytes.
  auto header = ParseFooter(tag);
  auto footer = ParseFooter(std::span(tag).last(32));
  EXPECT_TRUE(header.has_value() && footer.has_value());
  // The stored size counts the items and the footer but not the header, which TotalSize has to
  // add. With 28 bytes of items the field holds 60 and the tag is 92 bytes long.
  EXPECT_EQ(header->TotalSize(), tag.size());
  // Drops 32 bytes at each end, so the parser sees the items alone and must find as many as the
  // footer counts.
  auto items = ParseItems(std::span(tag).subspan(32, tag.size() - 64), *footer);
  EXPECT_TRUE(items.has_value()) << items.error().Text();
  return items.has_value() ? *items : std::vector<RawItem>{};
}

TEST(ApeToGeneric, SplitsTrackAndDiscAtTheFirstSlashWithoutTrimming) {
  struct Case {
    std::string key;
    std::string value;
    ItemKey number, total;
    std::string want_number;
    std::optional<std::string> want_total;
  };
  // A total exists exactly when there is a slash, even with nothing behind it: "3/" gives an empty
  // total, " 3" gives none. Later slashes belong to the total, as in "1/2/3", and the spaces
  // around "7 / 9 " stay with their halves.
  const Case cases[] = {
      {"Track", "3/12", ItemKey::kTrackNumber, ItemKey::kTrackTotal, "3", "12"},
      {"Track", " 3", ItemKey::kTrackNumber, ItemKey::kTrackTotal, " 3", std::nullopt},
      {"TRACK", "7 / 9 ", ItemKey::kTrackNumber, ItemKey::kTrackTotal, "7 ", " 9 "},
      {"Track", "3/", ItemKey::kTrackNumber, ItemKey::kTrackTotal, "3", ""},
      {"Track", "/12", ItemKey::kTrackNumber, ItemKey::kTrackTotal, "", "12"},
      {"Track", "1/2/3", ItemKey::kTrackNumber, ItemKey::kTrackTotal, "1", "2/3"},
      {"disc", "1/2", ItemKey::kDiscNumber, ItemKey::kDiscTotal, "1", "2"},
      {"Disc", "x", ItemKey::kDiscNumber, ItemKey::kDiscTotal, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric({Text(c.key, c.value)});
    // The number item is wanted in each case, even when its text is empty as for "/12", and it
    // stands before the total.
    std::vector<Item> want = {Item::Text(c.number, c.want_number)};
    if (c.want_total) want.push_back(Item::Text(c.total, *c.want_total));
    EXPECT_EQ(tag.items(), want) << c.key << "=" << c.value;
  }
}

TEST(ApeToGeneric, KeysCaseInsensitiveAndOtherItemsWhole) {
  // "ALBUMARTIST" is a second spelling that must find the same generic key as "Album Artist". Keys
  // without a generic counterpart keep their spelling under Key::Other, and their kind is carried
  // by the value.
  GenericTag tag = ToGeneric({
      Text("TITLE", "Song"),
      Text("ALBUMARTIST", "Band"),
      Text("My Key", "mine"),
      RawItem{"Homepage", kItemLocator, B("http://example.org/")},
      RawItem{"Blob", kItemBinary, {0, 1, 2}},
  });
  const std::vector<Item> want = {
      Item::Text(ItemKey::kTitle, "Song"),
      Item::Text(ItemKey::kAlbumArtist, "Band"),
      Item::Text(Key::Other("My Key"), "mine"),
      Value(Key::Other("Homepage"), ItemValue::Locator("http://example.org/")),
      Value(Key::Other("Blob"), ItemValue::Binary({0, 1, 2})),
  };
  EXPECT_EQ(tag.items(), want);
  // Being binary does not make an item a picture: "Blob" is under no cover art key and must stay
  // an item.
  EXPECT_TRUE(tag.pictures().empty());
}

// Several values of one text item stand NUL-separated, as other taggers
// write them; each value is an item, and a save joins them back.
TEST(ApeToGeneric, TextValuesSplitAtNulAndJoinAgainOnSaving) {
  using namespace std::string_literals;
  struct Case {
    RawItem stored;
    std::vector<Item> items;
  };
  // A NUL separates values rather than ending them, so "Rock\0" is "Rock" and an empty text, and
  // two NULs alone are three empty texts. Dropping the empty ones would change the bytes on the
  // next save. The locator shows that only text items are split.
  const Case cases[] = {
      {Text("Album Artist", "AA X\0AA Y"s),
       {Item::Text(ItemKey::kAlbumArtist, "AA X"), Item::Text(ItemKey::kAlbumArtist, "AA Y")}},
      {Text("Genre", "Rock\0"s), {Item::Text(ItemKey::kGenre, "Rock"), Item::Text(ItemKey::kGenre, "")}},
      {Text("Shade", "\0\0"s),
       {Item::Text(Key::Other("Shade"), ""), Item::Text(Key::Other("Shade"), ""), Item::Text(Key::Other("Shade"), "")}},
      {RawItem{"Homepage", kItemLocator, B("a\0b"s)}, {Value(Key::Other("Homepage"), ItemValue::Locator("a\0b"s))}},
  };
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric({c.stored});
    EXPECT_EQ(tag.items(), c.items) << c.stored.key;
    // The joined item must equal the stored one, so splitting has to keep empty values and the
    // order of all of them.
    EXPECT_EQ(Reparse(Render(tag)), std::vector<RawItem>{c.stored}) << c.stored.key;
  }

  // Values of one key, wherever they stand, go out as one item in the place
  // of the first, under its spelling; keys differ only in letter case.
  GenericTag tag(TagFormat::kApe);
  // The known title key and the other key "TITLE" name the same APE item, so "A" and "B" meet in
  // one "Title" although an artist stands between them. The empty artist still counts as a value
  // and leaves a NUL at the end of "X\0".
  tag.PushItem(Item::Text(ItemKey::kTitle, "A"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "X"));
  tag.PushItem(Item::Text(Key::Other("TITLE"), "B"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, ""));
  // Same key but another kind: a locator cannot be joined to text values, so a second "Artist"
  // item is expected.
  tag.PushItem(Value(Key::Other("Artist"), ItemValue::Locator("u")));
  EXPECT_EQ(Reparse(Render(tag)), (std::vector<RawItem>{Text("Title", "A\0B"s), Text("Artist", "X\0"s),
                                                         RawItem{"Artist", kItemLocator, B("u")}}));
}

// Only text can be split into a number and a total. A binary or locator item under a pair key is
// held under Key::Other, which also preserves a spelling such as "disc" for the save.
TEST(ApeToGeneric, NonTextTrackItemKeepsItsKey) {
  const std::vector<RawItem> stored = {RawItem{"Track", kItemBinary, {7}}, RawItem{"disc", kItemLocator, B("u")},
                                       Text("Track", "2/3")};
  GenericTag tag = ToGeneric(stored);
  EXPECT_EQ(tag.items(), (std::vector<Item>{Value(Key::Other("Track"), ItemValue::Binary({7})),
                                            Value(Key::Other("disc"), ItemValue::Locator("u")),
                                            Item::Text(ItemKey::kTrackNumber, "2"),
                                            Item::Text(ItemKey::kTrackTotal, "3")}));
  // The binary "Track" and the text "Track" must neither merge nor replace each other, and the two
  // halves "2" and "3" go back into one item in the old place.
  EXPECT_EQ(Reparse(Render(tag)), stored);
}

// A read without pictures takes neither the picture nor the item kept to
// write it back; the other items are what a read with pictures gives.
TEST(ApeToGeneric, WithoutPicturesCoverItemsAreLeftOutWhole) {
  // Two binary items, of which only the one under a cover art key is a picture. "Other Binary" has
  // to appear in both reads, so skipping by kind alone would fail the last comparison.
  const std::vector<uint8_t> items = Cat({ItemBytes("Title", B("Listed")),
                                          ItemBytes("Cover Art (Front)", Cat({B("cover.jpg"), Bytes{0}, Jpeg()}), kItemBinary),
                                          ItemBytes("Artist", B("A")), ItemBytes("Other Binary", B("xy"), kItemBinary)});
  // The size is that of the items plus 32 for the footer, and the count must match the four items
  // above.
  const Footer footer{2000, static_cast<uint32_t>(items.size() + 32), 4, 0};
  auto with = ParseTag(items, footer);
  auto without = ParseTag(items, footer, nullptr, kMinKeptRun, Pictures::kSkip);
  ASSERT_TRUE(with.has_value() && without.has_value());
  EXPECT_EQ(with->pictures().size(), 1u);
  EXPECT_TRUE(without->pictures().empty());
  // A picture's original item is set aside beside the picture for a later save. Leaving it here
  // would keep the image bytes in memory after all.
  EXPECT_TRUE(without->set_aside().empty());
  EXPECT_EQ(without->items(), with->items());
}

// Read from a stream, the picture items' values are never asked for, and
// what is asked for parses to the same tag.
TEST(ApeToGeneric, PictureItemsLeftOutUnreadParseAsTheWholeTag) {
  // The filler byte 0xEE occurs nowhere else in the items built below, so counting it in the
  // pieces handed out measures how much of the pictures was read.
  const Bytes picture(300, 0xEE);
  const std::vector<uint8_t> items =
      Cat({ItemBytes("Cover Art (Back)", Cat({Bytes{0}, picture}), kItemBinary), ItemBytes("Title", B("Listed")),
           ItemBytes("COVER ART (FRONT)", Cat({B("f.jpg"), Bytes{0}, picture}), kItemBinary),
           ItemBytes("Artist", B("A")), ItemBytes("Cover Art (Other)", B("text, not a picture"))});
  const Footer footer{2000, static_cast<uint32_t>(items.size() + 32), 5, 0};
  size_t picture_bytes = 0;
  // Stands in for a stream: it serves the asked range, counted from the first byte of the items,
  // and adds up the filler bytes it hands out.
  const TagPiece read = [&](uint64_t offset, uint64_t size, bool) -> io::Result<std::span<const uint8_t>> {
    auto piece = std::span<const uint8_t>(items).subspan(offset, size);
    picture_bytes += static_cast<size_t>(std::count(piece.begin(), piece.end(), 0xEE));
    return piece;
  };
  // The result has two layers: the outer one tells whether reading worked, the inner one whether a
  // shortened copy was made. An empty inner value means that the tag has to be read whole.
  auto copy = LeaveOutPictureItems(items.size(), footer, read);
  ASSERT_TRUE(copy.has_value() && copy->has_value());
  // Keys are asked for 32 bytes at a time: a few of a value may come along.
  EXPECT_LE(picture_bytes, 2u * 32);
  // Title, Artist and the text item "Cover Art (Other)" remain. An item is left out only if its
  // key names a picture, in whatever letter case, and its kind is binary.
  EXPECT_EQ((*copy)->count, 3u);
  Footer kept = footer;
  // The parser checks the number of items, so the count must follow the copy. The size field still
  // describes the whole tag, and the parse has to succeed all the same.
  kept.item_count = (*copy)->count;
  auto from_copy = ParseTag((*copy)->items, kept, nullptr, kMinKeptRun, Pictures::kSkip);
  auto whole = ParseTag(items, footer, nullptr, kMinKeptRun, Pictures::kSkip);
  ASSERT_TRUE(from_copy.has_value() && whole.has_value());
  EXPECT_EQ(from_copy->items(), whole->items());
  EXPECT_EQ(from_copy->set_aside(), whole->set_aside());

  // What the parser refuses, and an APEv1 tag (no binary items), are read
  // whole.
  const Footer too_many{2000, footer.size, 6, 0};
  // Six items are announced where five are stored. This is no error here, only no copy, which
  // leaves it to the parser to report the fault from the whole tag.
  auto refused = LeaveOutPictureItems(items.size(), too_many, read);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  auto v1 = LeaveOutPictureItems(items.size(), Footer{1000, footer.size, 5, 0}, read);
  ASSERT_TRUE(v1.has_value());
  EXPECT_FALSE(v1->has_value());
}

TEST(ApeRender, WritesExactHeaderItemsAndFooter) {
  GenericTag tag(TagFormat::kApe);
  tag.PushItem(Item::Text(ItemKey::kTitle, "Hi"));
  // Placed between two items that are written, so that the skipped one would show as a gap, a
  // wrong count or a wrong size.
  tag.PushItem(Value(ItemKey::kAudioFileURL, ItemValue::Locator("u")));
  tag.PushItem(Item::Text(Key::Other("Zz"), "z"));
  // Title has an APE key; "Audio file URL" has none and is left out.
  const Bytes want = {
      'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X',  //
      0xD0, 0x07, 0, 0,                        // version 2000
      0x3C, 0, 0, 0,                           // size: items (28) + footer
      2, 0, 0, 0,                              // item count
      0, 0, 0, 0xE0,                           // header flags
      0, 0, 0, 0, 0, 0, 0, 0,                  //
      2, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 0, 'H', 'i',  //
      1, 0, 0, 0, 0, 0, 0, 0, 'Z', 'z', 0, 'z',                      //
      'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X',  //
      0xD0, 0x07, 0, 0, 0x3C, 0, 0, 0, 2, 0, 0, 0,
      0, 0, 0, 0xC0,                           // footer flags
      0, 0, 0, 0, 0, 0, 0, 0,
  };
  // The items take 28 bytes: 8 + 6 + 2 for "Title" with its NUL and "Hi", and 8 + 3 + 1 for "Zz"
  // and "z". Header and footer repeat the same size and count and differ only in the last byte of
  // their flags.
  EXPECT_EQ(Render(tag), want);
}

TEST(ApeRender, ValueKindsAndKeysFromTheTable) {
  GenericTag tag(TagFormat::kApe);
  tag.PushItem(Item::Text(ItemKey::kAlbumArtist, "Band"));
  tag.PushItem(Value(Key::Other("Homepage"), ItemValue::Locator("http://x/")));
  tag.PushItem(Value(Key::Other("Blob"), ItemValue::Binary({0, 0xFF})));
  tag.PushItem(Item::Text(ItemKey::kRecordingDate, "2020"));  // no APE key
  tag.PushItem(Item::Text(Key::Other("X"), "bad key"));         // not a legal APE key
  // The two items without a usable key are dropped while the save succeeds. Reparse also checks
  // that the written count covers just the three that remain.
  EXPECT_EQ(Reparse(Render(tag)), (std::vector<RawItem>{
                                      {"Album Artist", kItemText, B("Band")},
                                      {"Homepage", kItemLocator, B("http://x/")},
                                      {"Blob", kItemBinary, {0, 0xFF}},
                                  }));
}

TEST(ApeRender, TrackAndDiscPairsFormattedAsOneItem) {
  struct Case {
    std::optional<std::string> number, total;
    std::optional<std::string> want;
  };
  // A total without a number needs a placeholder, hence "0/12", while a number without a total
  // gets no slash. The halves are not checked to be numeric, so " 3" and "x" go out as they are.
  const Case cases[] = {
      {"3", "12", "3/12"},
      {"3", std::nullopt, "3"},
      {std::nullopt, "12", "0/12"},
      {" 3", "x", " 3/x"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (bool disc : {false, true}) {
    for (const Case& c : cases) {
      GenericTag tag(TagFormat::kApe);
      tag.PushItem(Item::Text(ItemKey::kTitle, "T"));
      // The total is pushed before the number on purpose: the written text must be number first
      // whatever the order of the items in the tag.
      if (c.total) tag.PushItem(Item::Text(disc ? ItemKey::kDiscTotal : ItemKey::kTrackTotal, *c.total));
      if (c.number) tag.PushItem(Item::Text(disc ? ItemKey::kDiscNumber : ItemKey::kTrackNumber, *c.number));
      tag.PushItem(Item::Text(ItemKey::kAlbum, "A"));
      std::vector<RawItem> want = {{"Title", 0, B("T")}};
      // The pair is expected between Title and Album, where its halves stood, and not at an end of
      // the tag. With neither half present no item may appear, not even an empty one.
      if (c.want) want.push_back({disc ? "Disc" : "Track", 0, B(*c.want)});
      want.push_back({"Album", 0, B("A")});
      EXPECT_EQ(Reparse(Render(tag)), want) << c.want.value_or("none");
    }
  }
}

TEST(ApeRender, OnlyFirstTextOfAPairKeyCounts) {
  GenericTag tag(TagFormat::kApe);
  // A binary value cannot be a half of the pair, so it is passed over and "4" is the first text.
  // Unlike ordinary keys, whose values are joined with NULs, the later "5" is dropped.
  tag.PushItem(Value(ItemKey::kTrackNumber, ItemValue::Binary({1})));
  tag.PushItem(Item::Text(ItemKey::kTrackNumber, "4"));
  tag.PushItem(Item::Text(ItemKey::kTrackNumber, "5"));
  tag.PushItem(Item::Text(ItemKey::kTrackTotal, "9"));
  EXPECT_EQ(Reparse(Render(tag)), (std::vector<RawItem>{{"Track", 0, B("4/9")}}));
}

TEST(ApeRender, NothingToWriteGivesNoBytes) {
  GenericTag tag(TagFormat::kApe);
  // An empty frame of header and footer would be 64 bytes; an empty result means that no tag is to
  // be written at all.
  EXPECT_TRUE(Render(tag).empty());
  tag.PushItem(Item::Text(ItemKey::kRecordingDate, "2020"));  // no APE key: nothing written
  EXPECT_TRUE(Render(tag).empty());
}

TEST(ApeReadOnly, KeptItemStandsInPlaceUnlessTheValueWasSet) {
  using namespace std::string_literals;
  // The tag as a save sees it: Artist and Album read from read-only items
  // (Album left as read, Artist set anew), Title and Comment ordinary.
  GenericTag tag(TagFormat::kApe);
  tag.PushItem(Item::Text(ItemKey::kTitle, "New title"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "New artist"));
  // Two album items, because the kept item below holds two values. A save has to join them as
  // "Locked\0album" before it can tell that the value was left as read.
  tag.PushItem(Item::Text(ItemKey::kAlbum, "Locked"));
  tag.PushItem(Item::Text(ItemKey::kAlbum, "album"));
  // The keys are spelled in capitals to differ from the names a save writes, so matching has to
  // ignore letter case. "Composer" has no item in the tag.
  const std::vector<RawItem> kept = {
      Text("ARTIST", "Locked artist", kItemReadOnly),
      Text("ALBUM", "Locked\0album"s, kItemReadOnly),
      Text("Composer", "Locked composer", kItemReadOnly),
  };
  // Artist was set anew, so the new value wins and the kept item is gone along with its flag.
  // Album is unchanged, so the kept item stands in its place with its own spelling and flag.
  // Composer, which nothing in the tag stands for, follows at the end.
  EXPECT_EQ(Reparse(Render(tag, kept)), (std::vector<RawItem>{
                                            {"Title", 0, B("New title")},
                                            {"Artist", 0, B("New artist")},
                                            {"ALBUM", kItemReadOnly, B("Locked\0album"s)},
                                            {"Composer", kItemReadOnly, B("Locked composer")},
                                        }));
}

TEST(ApeReadOnly, ReadSaveReadDoesNotDuplicate) {
  // A tag as a file holds it: the read-only items come back both as items of
  // the generic tag and as the kept items of the save.
  std::vector<RawItem> stored = {
      Text("Title", "Song", kItemReadOnly),
      Text("Artist", "Someone"),
      Text("Track", "3/12", kItemReadOnly),
      RawItem{"Cover Art (Front)", kItemBinary | kItemReadOnly, Cat({B("f.jpg"), {0}, Jpeg()})},
      // A second spelling of Album artist: saving writes "Album Artist" for
      // the item read from it, which the kept item must replace too.
      Text("ALBUMARTIST", "Band", kItemReadOnly),
  };
  // Collected once and passed to each save unchanged, in stored order: title, track, cover, album
  // artist. The checks at the end index into this order.
  std::vector<RawItem> kept;
  for (const RawItem& i : stored)
    if (i.read_only()) kept.push_back(i);
  // Each round reads back what the last one wrote. An item written both from the tag and from the
  // kept list would make the count grow beyond five.
  for (int save = 0; save < 3; ++save) {
    stored = Reparse(Render(ToGeneric(stored), kept));
    EXPECT_EQ(stored.size(), 5u) << "save " << save;
  }
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0], kept[0]);
  EXPECT_EQ(stored[1], Text("Artist", "Someone"));
  EXPECT_EQ(stored[2], kept[1]);
  // The album artist comes before the cover although it was stored after it: the generic tag holds
  // pictures apart from its items, and they are written after them.
  EXPECT_EQ(stored[3], kept[3]);
  EXPECT_EQ(stored[4], kept[2]);
}

TEST(ApeReadOnly, OnlyReadOnlyItemsSurviveClearing) {
  // Two kept items share one key, and both must come back in order: kept items are neither merged
  // nor reduced to one per key. They also suffice to produce a tag when the generic one is empty.
  const std::vector<RawItem> kept = {Text("Title", "Song", kItemReadOnly), Text("Title", "Other", kItemReadOnly)};
  EXPECT_EQ(Reparse(Render(GenericTag(TagFormat::kApe), kept)), kept);
}

TEST(ApePictures, BinaryCoverArtItemsBecomePictures) {
  struct Case {
    const char* name;
    std::string key;
    Bytes value;
    uint8_t type;
    MimeKind mime;
    std::optional<std::string> description;
    Bytes data;
  };
  // No image kind is recognised in these bytes, and they contain no 0, so there is nothing at
  // which a description could be split off.
  const Bytes unknown = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'};
  // Image data at the very start means that there is no description, even if a 0 follows later;
  // otherwise the text before the first 0 is one. "cover.png" before PNG data is dropped as the
  // name a save makes up, but before JPEG data, where that name would be "cover.jpg", it is kept.
  const Case cases[] = {
      {"file name, 0, JPEG", "Cover Art (Front)", Cat({B("Cover Art (Front).jpg"), {0}, Jpeg()}), 3,
       MimeKind::kJpeg, "Cover Art (Front).jpg", Jpeg()},
      {"empty description", "Cover Art (Back)", Cat({{0}, Png()}), 4, MimeKind::kPng, std::nullopt, Png()},
      // The name a save gives a picture without a description is no description.
      {"the name saves give", "Cover Art (Front)", Cat({B("cover.png"), {0}, Png()}), 3, MimeKind::kPng,
       std::nullopt, Png()},
      {"that name for another type", "Cover Art (Front)", Cat({B("cover.png"), {0}, Jpeg()}), 3, MimeKind::kJpeg,
       "cover.png", Jpeg()},
      {"bare JPEG, zeros inside", "Cover Art (Front)", Jpeg(), 3, MimeKind::kJpeg, std::nullopt, Jpeg()},
      {"bare GIF, text before its first 0", "Cover Art (Media)", Gif(), 6, MimeKind::kGif, std::nullopt, Gif()},
      {"no 0 byte: all image", "Cover Art (Other)", unknown, 0, MimeKind::kNone, std::nullopt, unknown},
      {"unknown image after a name", "Cover Art (Leaflet)", Cat({B("a.webp"), {0}, unknown}), 5, MimeKind::kNone,
       "a.webp", unknown},
      {"letter case of the key", "cover art (png icon)", Cat({{0}, Png()}), 1, MimeKind::kPng, std::nullopt, Png()},
      {"Icon is the other icon", "Cover Art (Icon)", Cat({{0}, Png()}), 2, MimeKind::kPng, std::nullopt, Png()},
      {"Fish", "Cover Art (Fish)", Cat({{0}, Png()}), 17, MimeKind::kPng, std::nullopt, Png()},
      {"Video Capture", "Cover Art (Video Capture)", Cat({{0}, Png()}), 16, MimeKind::kPng, std::nullopt, Png()},
      {"Publisher Logotype", "Cover Art (Publisher Logotype)", Cat({{0}, Png()}), 20, MimeKind::kPng,
       std::nullopt, Png()},
  };
  for (const Case& c : cases) {
    GenericTag tag = ToGeneric({RawItem{c.key, kItemBinary, c.value}});
    ASSERT_EQ(tag.pictures().size(), 1u) << c.name;
    const Picture& p = tag.pictures()[0];
    EXPECT_EQ(p.type_code, c.type) << c.name;
    EXPECT_EQ(p.mime.kind, c.mime) << c.name;
    EXPECT_EQ(p.description, c.description) << c.name;
    EXPECT_EQ(p.data, c.data) << c.name;
    // The item must not show up a second time under Key::Other, or a save could write the picture
    // twice.
    EXPECT_TRUE(tag.items().empty()) << c.name;
  }
}

TEST(ApePictures, TextItemUnderAPictureKeyStaysAnItem) {
  // The value is a text that names a file, not image data, so the kind decides here and not the
  // key.
  GenericTag tag = ToGeneric({Text("Cover Art (Front)", "front.jpg")});
  EXPECT_TRUE(tag.pictures().empty());
  EXPECT_EQ(tag.items(), (std::vector<Item>{Item::Text(Key::Other("Cover Art (Front)"), "front.jpg")}));
}

TEST(ApePictures, NewPicturesWrittenUnderTheirTypeKey) {
  struct Case {
    uint8_t type;
    std::optional<std::string> description;
    std::string key;
    Bytes value;
  };
  // A picture without a description gets a file name after its type, so
  // that readers take the item for a picture, not an attachment.
  const Case cases[] = {
      {3, std::nullopt, "Cover Art (Front)", Cat({B("cover.jpg"), {0}, Jpeg()})},
      {4, "back side", "Cover Art (Back)", Cat({B("back side"), {0}, Jpeg()})},
      {1, std::nullopt, "Cover Art (Png Icon)", Cat({B("cover.jpg"), {0}, Jpeg()})},
      {19, "", "Cover Art (Band Logotype)", Cat({B("cover.jpg"), {0}, Jpeg()})},
      {42, std::nullopt, "Cover Art (Other)", Cat({B("cover.jpg"), {0}, Jpeg()})},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::kApe);
    // Added straight to the picture list, with no original item set aside for it, so the save has
    // to build key and value itself.
    tag.pictures().push_back(Picture{c.type, MimeType{MimeKind::kJpeg, {}}, c.description, Jpeg()});
    EXPECT_EQ(Reparse(Render(tag)), (std::vector<RawItem>{{c.key, kItemBinary, c.value}})) << c.key;
  }
}

TEST(ApePictures, UnchangedPictureItemsRoundTripByteForByte) {
  // The pictures are chosen so that building them anew would show: the first has a key in capitals
  // and no file name before its data, and the last has neither a known image type nor a 0 byte.
  const std::vector<RawItem> stored = {
      Text("Title", "Song"),
      RawItem{"COVER ART (FRONT)", kItemBinary, Jpeg()},
      RawItem{"Cover Art (Back)", kItemBinary, Cat({B("back.jpg"), {0}, Jpeg()})},
      RawItem{"Cover Art (Other)", kItemBinary, {'n', 'o', ' ', 'z', 'e', 'r', 'o'}},
  };
  EXPECT_EQ(Reparse(Render(ToGeneric(stored))), stored);
}

TEST(ApePictures, ChangedOrRemovedPicturesLoseTheirOldItem) {
  const std::vector<RawItem> stored = {
      RawItem{"Cover Art (Front)", kItemBinary, Cat({B("old.jpg"), {0}, Jpeg()})},
      RawItem{"Cover Art (Back)", kItemBinary, Cat({B("back.jpg"), {0}, Jpeg()})},
  };
  GenericTag tag = ToGeneric(stored);
  // The front cover is replaced, as a cover write does; the back one removed.
  tag.pictures() = {Picture{3, MimeType{MimeKind::kPng, {}}, std::nullopt, Png()}};
  EXPECT_EQ(Reparse(Render(tag)),
            (std::vector<RawItem>{{"Cover Art (Front)", kItemBinary, Cat({B("cover.png"), {0}, Png()})}}));
}

}  // namespace
}  // namespace tagforge::tags::ape

namespace tagforge::tags::ape {
namespace {

using namespace testing;  // NOLINT

// Consecutive plain text items are kept as their bytes in a long tag (here
// from two items on). Whatever is kept that way, the tag must read, change
// and save as the one converted item by item, kept read-only items and
// keys that meet elsewhere included.
TEST(ApeKeptRuns, ReadChangeAndSaveAsTheConvertedItems) {
  // The last field is the number of runs the read must keep, which proves that the case takes the
  // path under test instead of passing through item by item conversion.
  struct Case {
    const char* what;
    std::vector<Bytes> items;
    size_t runs;
  };
  // In the second case "TITLE" is not the spelling a save writes, so it parts Title and Artist
  // from Album and Comment: two runs. In the third, the runs are K1-K2, K3-K4, K6-K7 and KB-KC;
  // the pair, the NUL, the read-only flag and the locator each break one, and K9 stands alone,
  // below the minimum of two.
  const Case cases[] = {
      {"other keys", {ItemBytes("K1", B("a")), ItemBytes("K2", B("b")), ItemBytes("K3", B("c"))}, 1},
      {"generic keys as saved, one spelled otherwise",
       {ItemBytes("Title", B("t")), ItemBytes("Artist", B("a")), ItemBytes("TITLE", B("u")),
        ItemBytes("Album", B("x")), ItemBytes("Comment", B("c"))},
       2},
      {"items that are no run split it",
       {ItemBytes("K1", B("a")), ItemBytes("K2", B("b")), ItemBytes("Track", B("3/9")), ItemBytes("K3", B("c")),
        ItemBytes("K4", B("d")), ItemBytes("K5", Cat({B("x"), Bytes{0}, B("y")})), ItemBytes("K6", B("e")),
        ItemBytes("K7", B("f")), ItemBytes("K8", B("g"), kItemReadOnly), ItemBytes("K9", B("h")),
        ItemBytes("KA", B("i"), kItemLocator), ItemBytes("KB", B("j")), ItemBytes("KC", B("k"))},
       4},
      {"a key met twice joins with its other value",
       {ItemBytes("K1", B("a")), ItemBytes("Title", B("t")), ItemBytes("k1", B("b")), ItemBytes("K2", B("c"))}, 1},
  };
  using Edit = void (*)(GenericTag&);
  // Each edit is applied to both tags, and its keys lie inside runs in some cases, so changing a
  // tag must work on items that were kept as bytes.
  const std::pair<const char*, Edit> edits[] = {
      {"none", [](GenericTag&) {}},
      {"title replaced", [](GenericTag& t) { t.AddItem(Item::Text(ItemKey::kTitle, "new")); }},
      {"comment removed, artist appended",
       [](GenericTag& t) {
         t.RemoveKey(ItemKey::kComment);
         t.AppendItem(Item::Text(ItemKey::kTrackArtist, "x"));
       }},
  };
  // The read-only items meet keys that may lie in a run: "K2" exactly, and "ALBUM" only when
  // letter case is ignored against the stored "Album". A save cannot copy a run blindly without
  // looking for such keys.
  const std::vector<RawItem> kept_sets[] = {{}, {Text("K2", "ro", kItemReadOnly)}, {Text("ALBUM", "ro", kItemReadOnly)}};
  for (const Case& c : cases) {
    Bytes items;
    for (const Bytes& item : c.items) items.insert(items.end(), item.begin(), item.end());
    const Footer footer{2000, static_cast<uint32_t>(items.size() + kFooterSize), static_cast<uint32_t>(c.items.size()),
                        kFooterFlags};
    for (const auto& [edit_name, edit] : edits) {
      for (const std::vector<RawItem>& kept : kept_sets) {
        SCOPED_TRACE(std::string(c.what) + ", edit: " + edit_name + ", kept: " + std::to_string(kept.size()));
        // The minimum run length is lowered to 2 so that these short tags keep runs.
        auto with_runs = ParseTag(items, footer, nullptr, 2);
        ASSERT_TRUE(with_runs.has_value()) << with_runs.error().Text();
        auto raw = ParseItems(items, footer);
        ASSERT_TRUE(raw.has_value());
        // The reference goes through ParseItems and ToGeneric, which convert each item, so a
        // difference below points to the handling of runs.
        GenericTag model = ToGeneric(*raw);
        // Checked before the edits, so that the number is that of the read alone.
        EXPECT_EQ(with_runs->runs().size(), c.runs);
        edit(*with_runs);
        edit(model);
        // Equality has to compare what the tags hold and not how they hold it, since one may still
        // have runs and the other has none.
        EXPECT_EQ(*with_runs, model);
        // Compares the bytes and not reparsed items, so order, spelling and flags must agree as
        // well as the values.
        EXPECT_EQ(Render(*with_runs, kept), Render(model, kept));
      }
    }
  }
}

// Items read in place fail as ParseItems fails, and an APEv1 tag, whose
// kind bits reading clears, keeps nothing as bytes.
TEST(ApeKeptRuns, ErrorsAndApeV1AsParseItems) {
  const Bytes good = Cat({ItemBytes("K1", B("a")), ItemBytes("K2", B("b")), ItemBytes("K3", B("c"))});
  // A lone 0xFF is not valid UTF-8, which a text value has to be. The fault sits behind three good
  // items, so the read meets it after a run has begun.
  const Bytes bad = Cat({good, ItemBytes("K4", Bytes{0xFF})});
  for (uint32_t version : {1000u, 2000u}) {
    const Footer footer{version, static_cast<uint32_t>(good.size() + kFooterSize), 3, kFooterFlags};
    auto tag = ParseTag(good, footer, nullptr, 2);
    ASSERT_TRUE(tag.has_value());
    // Version 2000 keeps the three items as one run, while version 1000 must convert each of them.
    EXPECT_EQ(tag->runs().size(), version < 2000 ? 0u : 1u);
    EXPECT_EQ(*tag, ToGeneric(*ParseItems(good, footer)));
    // Size and count are raised along with the added item, so the bad value is the only reason for
    // the read to fail.
    const Footer four{version, static_cast<uint32_t>(bad.size() + kFooterSize), 4, kFooterFlags};
    auto failed = ParseTag(bad, four, nullptr, 2);
    ASSERT_FALSE(failed.has_value());
    // Compares against the other parser's text instead of a literal, so the two ways of reading
    // cannot drift apart in what they report.
    EXPECT_EQ(failed.error().Text(), ParseItems(bad, four).error().Text());
  }
}

}  // namespace
}  // namespace tagforge::tags::ape
