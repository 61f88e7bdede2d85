// SPDX-License-Identifier: MIT
// The comment list layout, its damaged forms, and the conversions between
// fields and generic tags in both directions.
#include "tags/vorbis/vorbis_comments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/byte_writer.h"
#include "tags/picture.h"

namespace tagforge::tags::vorbis {
namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A comment list as stored: `count` overrides the number of comments.
Bytes ListBytes(std::string_view vendor, const std::vector<std::string>& comments,
                std::optional<uint32_t> count = std::nullopt) {
  // Lengths and the count are little-endian here, unlike the big-endian words of the FLAC picture
  // block. No framing byte is written at the end.
  io::ByteWriter w;
  w.WriteU32Le(static_cast<uint32_t>(vendor.size()));
  w.WriteText(vendor);
  w.WriteU32Le(count.value_or(static_cast<uint32_t>(comments.size())));
  for (const std::string& c : comments) {
    w.WriteU32Le(static_cast<uint32_t>(c.size()));
    w.WriteText(c);
  }
  return std::move(w).Take();
}

// The fields of the list refer to the bytes passed in, so these must live as long as the list is
// used. On failure the error is reported and an empty list returned, which lets the calling test
// go on.
CommentList Parse(const Bytes& bytes) {
  auto list = ParseCommentList(bytes);
  EXPECT_TRUE(list.has_value()) << list.error().Text();
  return list.has_value() ? *list : CommentList{};
}

// A parsed list's fields as texts of their own, to compare with literals.
Fields Owned(const CommentList& list) {
  Fields fields;
  for (const auto& [key, value] : list.fields) fields.emplace_back(key, value);
  return fields;
}

GenericTag FromComments(std::string_view vendor, const std::vector<std::string>& comments) {
  // The stored bytes are a temporary that lasts until the end of this statement. That is long
  // enough, because the tag returned doesn't depend on them.
  return ToGeneric(Parse(ListBytes(vendor, comments)));
}

// With pictures_as_comments the tag's pictures follow the fields as METADATA_BLOCK_PICTURE
// comments; without it they aren't written. A refused render is reported and gives no bytes.
Bytes Render(const GenericTag& tag, std::string_view vendor, bool pictures_as_comments) {
  auto bytes = RenderCommentList(tag, vendor, pictures_as_comments);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().Text();
  return bytes.has_value() ? *bytes : Bytes{};
}

// A JPEG whose SOF0 header says 2x3 pixels, 8 bits, 3 components.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x03, 0x00, 0x02, 0x03, 0xAA, 0xBB};

Picture FrontCover() {
  Picture p;
  p.type_code = picture_type::kCoverFront;
  p.mime = MimeType::FromText("image/jpeg");
  p.description = "front";
  p.data = kJpeg;
  return p;
}

TEST(VorbisCommentList, ParsesVendorFieldsAndWhereTheListEnds) {
  // A comment is split at its first "=", so "KEY=a=b" has the value "a=b". An empty value still
  // makes a field, but a comment without "=" makes none and isn't an error.
  Bytes bytes = ListBytes("vendor", {"TITLE=Song", "no separator", "KEY=a=b", "EMPTY="});
  bytes.push_back(0x01);  // a Vorbis framing byte after the list
  CommentList list = Parse(bytes);
  EXPECT_EQ(list.vendor, "vendor");
  EXPECT_EQ(Owned(list), (Fields{{"TITLE", "Song"}, {"KEY", "a=b"}, {"EMPTY", ""}}));
  // Tells the caller where the list ends, so the framing byte must not be counted.
  EXPECT_EQ(list.consumed, bytes.size() - 1);
}

TEST(VorbisCommentList, DamagedListsFailWithoutReadingPastTheBytes) {
  Bytes vendor_past_end = ListBytes("vendor", {});
  // The lowest byte of the vendor length: it now claims 200 bytes in a list of 14.
  vendor_past_end[0] = 200;
  Bytes comment_past_end = ListBytes("v", {"TITLE=Song"});
  // The comment's length still says 10, but only 9 bytes are left.
  comment_past_end.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"vendor length alone", {3, 0, 0}},
      {"vendor past the end", vendor_past_end},
      {"no count", Bytes{1, 0, 0, 0, 'v'}},
      {"comment past the end", comment_past_end},
      // A count of four billion over a few bytes must fail, not reserve.
      {"count beyond the bytes", ListBytes("v", {"A=1"}, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    auto list = ParseCommentList(c.bytes);
    ASSERT_FALSE(list.has_value()) << c.name;
    // Every kind of damage gives the same text, whether a length field is incomplete, a text is
    // cut short or the count is too high.
    EXPECT_EQ(list.error().Text(), "failed to fill whole buffer") << c.name;
  }
}

TEST(VorbisToGeneric, KeysThroughTheTableValuesWholeRepeatsInOrder) {
  // Known keys match in any case and under more than one spelling, such as ENCODED-BY or
  // TOTALTRACKS. Values stay whole: "3/12" isn't split into number and total. A key outside the
  // table keeps its own letters, and the empty vendor adds no item.
  GenericTag tag = FromComments("", {
                                        "title=Song",
                                        "ARTIST=A",
                                        "Artist=B",
                                        "TRACKNUMBER=3/12",
                                        "ENCODED-BY=Someone",
                                        "TOTALTRACKS=12",
                                        "R128_TRACK_GAIN=-512",
                                        "Performer=Ann (viola)",
                                        "My Key=x",
                                    });
  const std::vector<Item> want = {
      Item::Text(ItemKey::kTitle, "Song"),
      Item::Text(ItemKey::kTrackArtist, "A"),
      Item::Text(ItemKey::kTrackArtist, "B"),
      Item::Text(ItemKey::kTrackNumber, "3/12"),
      Item::Text(ItemKey::kEncodedBy, "Someone"),
      Item::Text(ItemKey::kTrackTotal, "12"),
      Item::Text(ItemKey::kR128TrackGain, "-512"),
      Item::Text(ItemKey::kPerformer, "Ann (viola)"),
      Item::Text(Key::Other("My Key"), "x"),
  };
  EXPECT_EQ(tag.format(), TagFormat::kVorbisComments);
  EXPECT_EQ(tag.items(), want);
  EXPECT_TRUE(tag.pictures().empty());
}

TEST(VorbisToGeneric, VendorBecomesTheEncoderOnlyWithoutAnEncoderField) {
  struct Case {
    const char* name;
    std::string vendor;
    std::vector<std::string> comments;
    std::vector<Item> want;
  };
  // The vendor item goes after the fields. An encoder field in any letter case suppresses it, and
  // a vendor that is empty or not UTF-8 adds nothing.
  const Case cases[] = {
      {"vendor added", "Lavf60", {"TITLE=T"},
       {Item::Text(ItemKey::kTitle, "T"), Item::Text(ItemKey::kEncoderSoftware, "Lavf60")}},
      {"encoder field wins", "Lavf60", {"encoder=mine"}, {Item::Text(ItemKey::kEncoderSoftware, "mine")}},
      {"empty vendor", "", {"TITLE=T"}, {Item::Text(ItemKey::kTitle, "T")}},
      {"vendor not UTF-8", "\xFF\xFE", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FromComments(c.vendor, c.comments).items(), c.want) << c.name;
}

TEST(VorbisToGeneric, FieldsThatAreNoUtf8AreLeftOut) {
  // The first field has a broken value and the second a broken key. Each is dropped alone; the
  // list still parses and the field after them is kept.
  GenericTag tag = FromComments("", {"TITLE=\xC3", "\xFF=x", "ALBUM=Fine"});
  EXPECT_EQ(tag.items(), std::vector<Item>{Item::Text(ItemKey::kAlbum, "Fine")});
}

TEST(VorbisToGeneric, PictureCommentsBecomePicturesNeverFields) {
  const std::string block = Base64Encode(RenderFlacPicture(FrontCover()));
  const std::string cover_art = Base64Encode(kJpeg);
  // The last three entries fail at different stages: one isn't base64, one decodes to nine bytes
  // with no known image signature, and one decodes to a block too short for a picture.
  GenericTag tag = FromComments("", {
                                        "metadata_block_picture=" + block,
                                        "COVERART=" + cover_art,
                                        "METADATA_BLOCK_PICTURE=not base64!",
                                        "COVERART=" + Base64Encode(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                        "METADATA_BLOCK_PICTURE=" + Base64Encode(Bytes{0, 0, 0, 3}),
                                    });
  // COVERART holds nothing but the image bytes. The type is therefore "other", the MIME type comes
  // from the leading bytes, and there is no description.
  Picture old_form;
  old_form.type_code = picture_type::kOther;
  old_form.mime = MimeType::FromText("image/jpeg");
  old_form.data = kJpeg;
  EXPECT_EQ(tag.pictures(), (std::vector<Picture>{FrontCover(), old_form}));
  // A picture comment that can't be read is dropped and doesn't turn into an ordinary item either.
  EXPECT_TRUE(tag.items().empty());
}

// Kept runs and single items alike: picture comments between fields are
// passed over without being decoded, and the fields are what a read with
// pictures gives.
TEST(VorbisToGeneric, WithoutPicturesPictureCommentsAreLeftOutAndTheFieldsStay) {
  const std::vector<std::string> comments = {
      "TITLE=Listed", "METADATA_BLOCK_PICTURE=" + Base64Encode(RenderFlacPicture(FrontCover())), "ARTIST=A",
      "COVERART=" + Base64Encode(kJpeg), "ALBUM=B", "metadata_block_picture=not base64!"};
  // Kept in a variable because both conversions in the loop parse it again, and each parsed list
  // refers to these bytes.
  const Bytes bytes = ListBytes("vendor", comments);
  // A minimum of 1 lets even a single comment be kept as bytes, which covers the short stretches
  // between the pictures. The other value is the regular threshold.
  for (size_t min_run : {size_t{1}, kMinKeptRun}) {
    const GenericTag with = ToGeneric(Parse(bytes), nullptr, min_run);
    const GenericTag without = ToGeneric(Parse(bytes), nullptr, min_run, Pictures::kSkip);
    // Three comments carry a picture key, but the one that isn't base64 yields no picture.
    EXPECT_EQ(with.pictures().size(), 2u);
    EXPECT_TRUE(without.pictures().empty());
    auto items = [](const GenericTag& tag) {
      std::vector<Item> out;
      // AllItems also walks the comments kept as bytes, which items() alone would not show.
      for (const Item& item : tag.AllItems()) out.push_back(item);
      return out;
    };
    EXPECT_EQ(items(without), items(with)) << min_run;
  }
}

TEST(VorbisFromGeneric, WritesFirstKeysOwnTextsAndSkipsWhatHasNoField) {
  // A key with several spellings is written under one: the track total, also read from
  // TOTALTRACKS, goes out as TRACKTOTAL.
  GenericTag tag(TagFormat::kVorbisComments);
  tag.PushItem(Item::Text(ItemKey::kTitle, "Song"));
  tag.PushItem(Item::Text(ItemKey::kTrackNumber, "3"));
  tag.PushItem(Item::Text(ItemKey::kTrackTotal, "12"));
  tag.PushItem(Item::Text(ItemKey::kEncodedBy, "Someone"));
  tag.PushItem(Item::Text(ItemKey::kOriginalAlbum, "no Vorbis key"));
  tag.PushItem(Item::Text(Key::Other("REPLAYGAIN_FOO"), "1 dB"));
  // Written out, this would be "A=B=would split", which reads back as key "A" with the value
  // "B=would split".
  tag.PushItem(Item::Text(Key::Other("A=B"), "would split"));
  tag.PushItem(Item::Text(Key::Other("coverart"), "would read as a picture"));
  // Item::Text sets up the key, then the value is replaced. A locator is written like a text,
  // while the binary value below has no text form and is skipped.
  Item locator = Item::Text(ItemKey::kLicence, {});
  locator.value = ItemValue::Locator("http://example.org/");
  tag.PushItem(locator);
  Item binary = Item::Text(ItemKey::kComment, {});
  binary.value = ItemValue::Binary({1, 2});
  tag.PushItem(binary);
  EXPECT_EQ(FieldsOf(tag), (Fields{{"TITLE", "Song"},
                                   {"TRACKNUMBER", "3"},
                                   {"TRACKTOTAL", "12"},
                                   {"ENCODEDBY", "Someone"},
                                   {"REPLAYGAIN_FOO", "1 dB"},
                                   {"LICENSE", "http://example.org/"}}));
}

TEST(VorbisFromGeneric, RendersTheExactLayout) {
  GenericTag tag(TagFormat::kVorbisComments);
  tag.PushItem(Item::Text(ItemKey::kTitle, "T"));
  // An empty value is still written, as "ALBUM=", so the field survives saving.
  tag.PushItem(Item::Text(ItemKey::kAlbum, ""));
  tag.pictures().push_back(FrontCover());
  // FLAC keeps pictures in blocks of their own: none in the list.
  EXPECT_EQ(Render(tag, "ven", false), ListBytes("ven", {"TITLE=T", "ALBUM="}));
  EXPECT_EQ(Render(tag, "ven", true),
            ListBytes("ven", {"TITLE=T", "ALBUM=",
                              "METADATA_BLOCK_PICTURE=" + Base64Encode(RenderFlacPicture(FrontCover()))}));
  // Even an empty tag gives a complete list: a vendor length of 0 and a count of 0, eight bytes in
  // all.
  EXPECT_EQ(Render(GenericTag(TagFormat::kVorbisComments), "", true), ListBytes("", {}));
}

TEST(VorbisFromGeneric, AListLongerThanTheLimitIsRefused) {
  GenericTag tag(TagFormat::kVorbisComments);
  tag.PushItem(Item::Text(ItemKey::kTitle, "T"));
  // An empty key with an empty value becomes the one-character comment "=", whose length field
  // still counts towards the limit.
  tag.PushItem(Item::Text(Key::Other(""), ""));
  tag.pictures().push_back(FrontCover());
  // 27 bytes: 4 + 3 for the vendor, 4 for the count, 4 + 7 for the title and 4 + 1 for "=". A
  // limit of 27 is accepted and 26 refused, because the limit itself is still allowed.
  const Bytes fields = ListBytes("ven", {"TITLE=T", "="});
  // Rendered without a limit argument, so that its size can serve as the exact limit for the cases
  // with a picture.
  const Bytes with_picture = Render(tag, "ven", true);
  struct Case {
    const char* what;
    bool pictures;
    uint64_t limit;
    bool refused;
  };
  const Case cases[] = {
      {"fields, exactly the limit", false, fields.size(), false},
      {"fields, one byte over", false, fields.size() - 1, true},
      {"with the picture, exactly the limit", true, with_picture.size(), false},
      {"the picture one byte over", true, with_picture.size() - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rendered = RenderCommentList(tag, "ven", c.pictures, c.limit);
    if (c.refused) {
      ASSERT_FALSE(rendered.has_value());
      EXPECT_EQ(rendered.error().kind(), io::ErrorKind::kTooMuchData);
    } else {
      ASSERT_TRUE(rendered.has_value());
      // Reaching the limit exactly must not shorten or change the list.
      EXPECT_EQ(*rendered, c.pictures ? with_picture : fields);
    }
  }
}

// A list of many comments is read where it is stored: every field in order,
// those without "=" skipped, however many there are.
TEST(VorbisCommentList, ManyCommentsReadInOrder) {
  std::vector<std::string> comments;
  Fields expected;
  for (int i = 0; i < 5000; ++i) {
    // Every third comment has no "=", so 1667 of the 5000 are skipped and 3333 fields remain.
    comments.push_back(i % 3 == 0 ? "no separator" : "K" + std::to_string(i) + "=" + std::to_string(i));
    if (i % 3 != 0) expected.emplace_back("K" + std::to_string(i), std::to_string(i));
  }
  // The list below refers to these bytes, so they need a name and must outlive it.
  const Bytes bytes = ListBytes("v", comments);
  const CommentList list = Parse(bytes);
  EXPECT_EQ(list.fields.size(), expected.size());
  EXPECT_EQ(Owned(list), expected);
  // The skipped comments leave fields standing in pairs. Those stretches are too short to be kept
  // as bytes, so items() holds all of them.
  EXPECT_EQ(ToGeneric(list).items().size(), expected.size() + 1);  // and the vendor
}

TEST(VorbisFromGeneric, RenderedListReadsBackAsTheSameTag) {
  // Read, render, read: unlisted fields come back under their own text,
  // spellings accepted on reading come back under the first.
  GenericTag read = FromComments("enc", {"R128_TRACK_GAIN=-512", "R128_ALBUM_GAIN=12", "X_GAIN=1", "ENCODED_BY=x",
                                         "MUSICBRAINZ_TRACKID=abc", "title=T", "title=U",
                                         "METADATA_BLOCK_PICTURE=" +
                                             Base64Encode(RenderFlacPicture(FrontCover()))});
  Bytes rendered = Render(read, "enc", true);
  CommentList again = Parse(rendered);
  // The vendor became an encoder item on reading, so it is now written as an ENCODER field too. It
  // follows the other fields, and the picture comes last.
  EXPECT_EQ(Owned(again), (Fields{{"R128_TRACK_GAIN", "-512"},
                                  {"R128_ALBUM_GAIN", "12"},
                                  {"X_GAIN", "1"},
                                  {"ENCODEDBY", "x"},
                                  {"MUSICBRAINZ_TRACKID", "abc"},
                                  {"TITLE", "T"},
                                  {"TITLE", "U"},
                                  {"ENCODER", "enc"},
                                  {"METADATA_BLOCK_PICTURE", Base64Encode(RenderFlacPicture(FrontCover()))}}));
  // The rendered list has "enc" both as vendor and as ENCODER field. The field takes precedence,
  // so the encoder doesn't appear twice and the tags are equal.
  EXPECT_EQ(ToGeneric(again), read);
}

TEST(VorbisVendor, KeptWhenUtf8ElseEmpty) {
  EXPECT_EQ(VendorToKeep(Parse(ListBytes("reference 1.4", {}))), "reference 1.4");
  // 0xE9 alone isn't valid UTF-8. The vendor is given up as a whole, not just the bad byte.
  EXPECT_EQ(VendorToKeep(Parse(ListBytes("caf\xE9", {}))), "");
}

}  // namespace
}  // namespace tagforge::tags::vorbis

namespace tagforge::tags::vorbis {
namespace {

// Collects the items in tag order, those held singly and those read out of kept runs, so that a
// tag with runs can be compared with a plain list.
std::vector<Item> AllOf(const GenericTag& tag) {
  std::vector<Item> out;
  for (const Item& item : tag.AllItems()) out.push_back(item);
  return out;
}

// A long list keeps stretches of its comments as their bytes. Whatever is
// kept that way, the tag must read, change and save exactly as one that
// holds every comment as an item: here runs start at two comments, against
// a model that never keeps any.
TEST(VorbisKeptRuns, ReadChangedAndSavedAsTheSameItems) {
  const std::string picture = "METADATA_BLOCK_PICTURE=" + Base64Encode(RenderFlacPicture(FrontCover()));
  struct Case {
    const char* what;
    std::vector<std::string> comments;
    size_t runs;  // kept runs expected
  };
  // A run holds neighbouring comments that saving would write back unchanged. "title=c" would go
  // out as "TITLE=c", so it becomes an item and splits its list into runs of two and three. A
  // comment without "=", one that isn't UTF-8 and a picture end a run too. Single comments between
  // such breaks stay below the minimum of two.
  const Case cases[] = {
      {"other keys only", {"A=1", "B=2", "C=3"}, 1},
      {"empty comments", {"=", "=", "=", "="}, 1},
      {"a spelling saving changes splits the run",
       {"TITLE=a", "ARTIST=b", "title=c", "ALBUM=d", "ALBUM=e", "COMMENT=f"}, 2},
      {"comments that are no field between runs",
       {"X=1", "Y=2", "no separator", "Z=3", "W=4", "V=\xFF", "U=5", "T=6", picture, "S=7", "R=8"}, 4},
      {"an encoder field inside a run", {"A=1", "ENCODER=e", "B=2"}, 1},
      {"a run too short stays items", {"A=1", "no separator", "B=2", "no separator", "C=3"}, 0},
  };
  using Edit = void (*)(GenericTag&);
  // The edits touch comments inside runs, at their ends and outside them. The lambdas capture
  // nothing, which is what lets them convert to the function pointer type Edit.
  const std::pair<const char*, Edit> edits[] = {
      {"none", [](GenericTag&) {}},
      {"title replaced", [](GenericTag& t) { t.AddItem(Item::Text(ItemKey::kTitle, "new")); }},
      {"album removed, artist appended",
       [](GenericTag& t) {
         t.RemoveKey(ItemKey::kAlbum);
         t.AppendItem(Item::Text(ItemKey::kTrackArtist, "x"));
       }},
      {"encoder and comment removed",
       [](GenericTag& t) {
         t.RemoveKey(ItemKey::kEncoderSoftware);
         t.RemoveKey(ItemKey::kComment);
       }},
      {"other keys removed, one by its letters in any case, one exactly",
       [](GenericTag& t) {
         // The second argument says whether letter case is ignored: "b" with true removes "B",
         // while "x" with false doesn't match "X".
         t.RemoveOther("b", true);
         t.RemoveOther("Z", false);
         t.RemoveOther("x", false);  // "X" stays
       }},
  };
  for (const Case& c : cases) {
    const Bytes bytes = ListBytes("vendor", c.comments);
    for (const auto& [edit_name, edit] : edits) {
      SCOPED_TRACE(std::string(c.what) + ", edit: " + edit_name);
      const CommentList list = Parse(bytes);
      GenericTag kept = ToGeneric(list, nullptr, 2);
      // No run can reach SIZE_MAX comments, so every field of the model is a separate item.
      GenericTag model = ToGeneric(list, nullptr, SIZE_MAX);
      ASSERT_TRUE(model.runs().empty());
      // Counted before the edit, since an edit may split a run or take it apart.
      EXPECT_EQ(kept.runs().size(), c.runs);
      edit(kept);
      edit(model);
      EXPECT_EQ(AllOf(kept), model.items());
      // Equality must depend on what the tags contain and not on how it is held, although one has
      // runs and the other has none.
      EXPECT_EQ(kept, model);
      EXPECT_EQ(kept.ItemCount(), model.items().size());
      for (ItemKey key : {ItemKey::kTitle, ItemKey::kAlbum, ItemKey::kComment, ItemKey::kEncoderSoftware}) {
        // Lookups by key must also find values inside a run, and agree when an edit has removed
        // the key.
        EXPECT_EQ(kept.FirstText(key), model.FirstText(key));
        EXPECT_EQ(kept.ItemsOfKey(key).size(), model.ItemsOfKey(key).size());
      }
      EXPECT_EQ(HasFields(kept), HasFields(model));
      // The last check is on the saved bytes, where a run copied out as it stands must match the
      // same comments written one by one.
      EXPECT_EQ(Render(kept, "vendor", true), Render(model, "vendor", true));
    }
  }
}

// Kept bytes outlive the buffer they were read from: the tag copies them
// unless it may share a buffer that is mostly them.
TEST(VorbisKeptRuns, BytesOutliveTheListTheyCameFrom) {
  std::vector<std::string> comments;
  // Only seven keys occur, each many times over, and every comment is a plain field in the form
  // saving would use. All 3000 therefore fit into one run.
  for (int i = 0; i < 3000; ++i) comments.push_back("K" + std::to_string(i % 7) + "=" + std::to_string(i));
  GenericTag model = ToGeneric(Parse(ListBytes("v", comments)), nullptr, SIZE_MAX);
  for (const bool give_storage : {false, true}) {
    SCOPED_TRACE(give_storage ? "taken" : "copied");
    // Held by pointer so that the buffer can be destroyed below while the tag lives on.
    auto bytes = std::make_unique<Bytes>(ListBytes("v", comments));
    // Noted before the conversion: moving a vector keeps its storage in place, so an equal address
    // later means that the tag took over this buffer instead of copying from it.
    const uint8_t* const where = bytes->data();
    // The second argument offers the buffer to the tag. With nullptr the tag has to make a copy
    // and the caller's bytes stay as they were.
    GenericTag tag = ToGeneric(Parse(*bytes), give_storage ? bytes.get() : nullptr);
    // An ASSERT, because the next line reads the first run.
    ASSERT_EQ(tag.runs().size(), 1u);
    EXPECT_EQ(tag.runs()[0].owner->data() == where, give_storage);
    // A buffer that was taken leaves the caller's vector empty; one that was copied leaves it
    // full.
    EXPECT_EQ(bytes->empty(), give_storage);
    // Frees the caller's vector before the comparisons, so they can succeed only on bytes the tag
    // holds itself.
    bytes.reset();
    EXPECT_EQ(tag, model);
    EXPECT_EQ(Render(tag, "v", false), Render(model, "v", false));
  }
}

}  // namespace
}  // namespace tagforge::tags::vorbis
