// SPDX-License-Identifier: MIT
// FLAC streams built in code: locating the blocks, reading the tags, and the
// exact block layout that saving the Vorbis comments and removing a leading
// ID3v2 tag plan.
#include "formats/flac/flac_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "formats/container.h"
#include "formats/flac/flac_builders.h"
#include "formats/formats.h"
#include "io/buffer_pool.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/copying_stream.h"
#include "support/planned_edits.h"
#include "support/saves.h"

namespace tagforge::formats::flac {
namespace {

using namespace testing;  // NOLINT
using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;

// A memory stream that offers no view, as a file does not, so that the
// block walk reads through its window.
using NoViewStream = tagforge::testing::CopyingStream;

// Both kinds of stream, so every walk runs through views and through reads.
std::vector<std::unique_ptr<io::Stream>> StreamsOf(const Bytes& bytes) {
  std::vector<std::unique_ptr<io::Stream>> out;
  out.push_back(std::make_unique<io::MemoryStream>(bytes));
  out.push_back(std::make_unique<NoViewStream>(bytes));
  return out;
}

// One title frame, whose text differs from the titles used in comment blocks, so a read shows
// which tag a title came from.
const Bytes kId3v2 = tagforge::testing::Id3v2Tag(4, tagforge::testing::Id3v24TextFrame("TIT2", "From ID3v2"));

// Items go in as listed, and the expected comment blocks rely on that order: title then album is
// saved as TITLE=T, ALBUM=A.
GenericTag TagOf(std::initializer_list<Item> items, std::vector<tags::Picture> pictures = {}) {
  GenericTag tag(TagFormat::kVorbisComments);
  for (const Item& item : items) tag.PushItem(item);
  tag.pictures() = std::move(pictures);
  return tag;
}

// Does the whole path of a save short of writing: rewind, locate, describe the edits, plan. The
// rewind lets one stream be planned over more than once, as a successful Locate leaves it at the
// audio. A failure in any step comes back as the result, which the refusal tests compare by text.
io::Result<Plan> PlanSave(const GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  return tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteVorbisComments(tag, stream, layout, e); });
}

// The bytes a save of `tag` gives, the same through either kind of stream.
Bytes Saved(const GenericTag& tag, const Bytes& file) {
  Bytes first;
  bool have_first = false;
  for (auto& stream : StreamsOf(file)) {
    auto plan = PlanSave(tag, *stream);
    EXPECT_TRUE(plan.has_value()) << plan.error().Text();
    // An ASSERT cannot be used in a function that returns a value, so a failed plan is recorded
    // above and the function leaves before the plan is dereferenced.
    if (!plan.has_value()) return {};
    auto bytes = ApplyToMemory(*plan, *stream);
    EXPECT_TRUE(bytes.has_value());
    // The first stream's bytes become the reference that the other stream's must equal.
    if (!have_first) {
      first = *bytes;
      have_first = true;
    } else {
      EXPECT_EQ(*bytes, first);
    }
  }
  return first;
}

// Neighbouring blocks with the same header byte become one entry, as the two application blocks
// do. The two paddings at the end stay apart because the last one carries the 0x80 flag in its
// type.
TEST(FlacLocate, WalksTheBlocksAndJoinsRunsThatStayTogether) {
  const Bytes file = Cat({kId3v2, Stream({StreamInfo(), BlockBytes(kSeekTable, Bytes(18, 1)),
                                          BlockBytes(kApplication, Text("abcd")), BlockBytes(kApplication, Text("ef")),
                                          CommentBlock("v", {}), PictureBlock(Cover()), Padding(8),
                                          Padding(16, true)})});
  for (auto& stream : StreamsOf(file)) {
    auto layout = Locate(*stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    // Offsets in a layout count from the start of the file, not from the marker, so the length of
    // the ID3v2 tag goes into each expected one.
    const uint64_t m = kId3v2.size();
    EXPECT_EQ(layout->marker, m);
    EXPECT_EQ(layout->id3v2.tags.size(), 1u);
    EXPECT_EQ(layout->stream_info, (Block{0, Region{m + 4, 38}}));
    // Each block costs a 4-byte header: STREAMINFO ends at m + 4 + 38, the seek table takes 4 +
    // 18, the two application blocks 8 and 6, and the comment block 4 + 9 (vendor length, "v",
    // count).
    const uint64_t seek = m + 42, app = seek + 22, comments = app + 8 + 6, picture = comments + 13;
    const uint64_t picture_size = 4 + tags::RenderFlacPicture(Cover()).size();
    const uint64_t padding = picture + picture_size;
    // STREAMINFO has its own field and is not repeated in this list. 0x81 is padding, type 1, with
    // the last flag kept.
    EXPECT_EQ(layout->blocks, (std::vector<Block>{{kSeekTable, {seek, 22}},
                                                  {kApplication, {app, 14}},
                                                  {kVorbisComment, {comments, 13}},
                                                  {kPicture, {picture, picture_size}},
                                                  {kPadding, {padding, 12}},
                                                  {0x81, {padding + 12, 20}}}));
    EXPECT_EQ(layout->comments, (Region{comments, 13}));
    EXPECT_EQ(layout->pictures, std::vector<Region>{Region({picture, picture_size})});
    EXPECT_EQ(layout->audio, padding + 32);
    EXPECT_EQ(layout->length, file.size());
    // On success the stream is left at the first audio byte.
    EXPECT_EQ(*stream->Position(), layout->audio);
  }
}

TEST(FlacLocate, StructuralFaultsAreDecodingErrors) {
  struct Case {
    const char* name;
    Bytes file;
    std::string text;
  };
  const std::string no_marker = R"(Flac: "File missing \"fLaC\" stream marker")";
  const std::string no_stream_info = R"(Flac: "File missing mandatory STREAMINFO block")";
  const std::string past_end = R"(Flac: "Found a metadata block past the end of the file")";
  // Built without frames, so the byte taken off belongs to the comment block and its declared
  // length ends one past the file.
  Bytes cut = Stream({StreamInfo(), CommentBlock("vendor", {"A=1"}, true)}, {});
  cut.pop_back();
  // STREAMINFO has to be the first block, not merely present, which is why a file with comments in
  // front of it counts as having none. Cases about running out of file pass empty frames: with
  // audio behind the blocks, the walk would take frame bytes for the next header or for the
  // missing content.
  const Case cases[] = {
      {"no marker", Cat({Text("fLaX"), StreamInfo(true)}), no_marker},
      {"ID3v2 then no marker", Cat({kId3v2, Text("RIFF"), StreamInfo(true)}), no_marker},
      {"nothing after the marker", Text("fLaC"), no_stream_info},
      {"comments first", Stream({CommentBlock("v", {}), StreamInfo(true)}), no_stream_info},
      {"short STREAMINFO", Stream({BlockBytes(0, Bytes(17, 0), true)}),
       R"(Flac: "Found a STREAMINFO block under 18 bytes")"},
      {"two comment blocks", Stream({StreamInfo(), CommentBlock("v", {}), CommentBlock("v", {}, true)}),
       R"(Flac: "Found more than one VORBIS_COMMENT block")"},
      {"a block cut short", cut, past_end},
      {"no block flagged last", Stream({StreamInfo(), Padding(4)}, {}), past_end},
      {"a header cut short", Cat({Stream({StreamInfo()}, {}), Bytes{1, 0}}), past_end},
  };
  for (const Case& c : cases) {
    for (auto& stream : StreamsOf(c.file)) {
      auto layout = Locate(*stream);
      ASSERT_FALSE(layout.has_value()) << c.name;
      EXPECT_EQ(layout.error().Text(), c.text) << c.name;
      // A failed walk leaves the stream at 0, where it was handed over, however far the headers
      // were read.
      EXPECT_EQ(*stream->Position(), 0u) << c.name;
    }
  }
}

// Thousands of small blocks of two types in turn (so that no run joins):
// their headers come from several windows, one of them across the edge of
// the first, and every block is found through a view and through reads; a
// flood that ends in a block or a header cut short fails as a short file
// does.
TEST(FlacLocate, AFloodOfSmallBlocksIsWalkedThroughTheWindow) {
  // 7 bytes a block from offset 42 on: the header at 4095 crosses 4096.
  Bytes blocks;
  for (int i = 0; i < 3000; ++i) blocks = Cat({blocks, BlockBytes(i % 2 ? kSeekTable : kApplication, Text("abc"))});
  // 4 bytes of marker and 38 of STREAMINFO put the first small block at offset 42.
  const Bytes head = Cat({Text("fLaC"), StreamInfo()});
  const uint64_t comments_at = head.size() + blocks.size();
  const Bytes comments = CommentBlock("v", {"TITLE=Far"});
  const Bytes file = Cat({head, blocks, comments, Padding(8, true), Frames()});
  for (auto& stream : StreamsOf(file)) {
    auto layout = Locate(*stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    // The 3000 small blocks, the comments and the padding; STREAMINFO is held apart.
    ASSERT_EQ(layout->blocks.size(), 3002u);
    // 42 + 579 * 7 = 4095, and odd indexes are seek tables.
    EXPECT_EQ(layout->blocks[579], (Block{kSeekTable, Region{4095, 7}}));
    EXPECT_EQ(layout->comments, (Region{comments_at, comments.size()}));
    // The padding block is 4 + 8 bytes.
    EXPECT_EQ(layout->audio, comments_at + comments.size() + 12);
    EXPECT_EQ(*stream->Position(), layout->audio);
  }
  const std::string past_end = R"(Flac: "Found a metadata block past the end of the file")";
  Bytes block_cut = Cat({head, blocks, CommentBlock("v", {"TITLE=Far"}, true)});
  block_cut.pop_back();
  // Two of the four header bytes, so not even the length can be read.
  const Bytes header_cut = Cat({head, blocks, Bytes{1, 0}});
  for (const Bytes& broken : {block_cut, header_cut}) {
    for (auto& stream : StreamsOf(broken)) {
      auto layout = Locate(*stream);
      ASSERT_FALSE(layout.has_value());
      EXPECT_EQ(layout.error().Text(), past_end);
      EXPECT_EQ(*stream->Position(), 0u);
    }
  }
}

// A picture block that cannot be parsed is skipped and the read goes on, while a comment list that
// runs past its block fails the whole read in a test below.
TEST(FlacRead, CommentsPicturesAndTheLeadingId3v2Tag) {
  tags::Picture back = Cover(tags::picture_type::kCoverBack, "back");
  // Fields longer than what a file read looks at before the image bytes.
  tags::Picture long_description = Cover(8, std::string(5000, 'd'));
  Bytes mime_past_end = tags::RenderFlacPicture(Cover());
  // This is the low byte of the big-endian MIME length, which goes from 9 for "image/png" to 255.
  mime_past_end[7] = 0xFF;  // the MIME length runs past the block
  // The block of 31 zeros is one byte short of the eight 32-bit fields a FLAC picture has even
  // when its texts and data are empty. The METADATA_BLOCK_PICTURE comment tries the other way a
  // picture can arrive, with a value that does not decode.
  const Bytes file =
      Cat({kId3v2, Stream({StreamInfo(), PictureBlock(Cover()),
                           CommentBlock("ven", {"TITLE=Song", "METADATA_BLOCK_PICTURE=no base64"}),
                           BlockBytes(6, Bytes(31, 0)), BlockBytes(6, mime_past_end), PictureBlock(long_description),
                           PictureBlock(back, true)})});
  for (auto& stream : StreamsOf(file)) {
    auto read = ReadWith<Layout, Locate, Read>(*stream);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    // The leading ID3v2 tag comes first and the Vorbis comments second, in file order.
    ASSERT_EQ(read->tags.size(), 2u);
    EXPECT_EQ(read->tags[0].format(), TagFormat::kId3v2);
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), "From ID3v2");
    const GenericTag& vorbis = read->tags[1];
    // The vendor string arrives as the encoder software item, behind the fields. The undecodable
    // picture comment gives no item either.
    EXPECT_EQ(vorbis.items(), (std::vector<Item>{Item::Text(ItemKey::kTitle, "Song"),
                                                 Item::Text(ItemKey::kEncoderSoftware, "ven")}));
    // Blocks and comments that hold no readable picture are left out.
    EXPECT_EQ(vorbis.pictures(), (std::vector<tags::Picture>{Cover(), long_description, back}));
  }
}

TEST(FlacRead, TextsKeepTheirBytesOnceTheBlockBufferIsReused) {
  // Read from a file, the comment block goes back to the buffer pool when
  // the read ends; the tag's texts must be its own.
  const std::string long_text(100000, 'L');
  const std::string title = "TITLE=" + long_text;
  const Bytes file = Stream({StreamInfo(), CommentBlock("ven", {title, "ARTIST=a"}, true)});
  for (auto& stream : StreamsOf(file)) {
    auto read = ReadWith<Layout, Locate, Read>(*stream);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    // Asks the pool for buffers of the file's and the text's size, overwrites them and hands them
    // back. If one is the buffer the read gave up, a text still pointing into it would now show
    // 0xEE bytes instead of its own.
    for (size_t size : {file.size(), long_text.size()}) {
      std::vector<uint8_t> reused = io::TakeBuffer(size);
      std::fill(reused.begin(), reused.end(), 0xEE);
      io::GiveBackBuffer(std::move(reused));
    }
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), long_text);
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTrackArtist), "a");
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kEncoderSoftware), "ven");
  }
}

// The Vorbis comments tag exists if the file has a comment block, even one with no vendor and no
// fields, or a readable picture block. With neither, PrimaryTag gives null, which callers have to
// check before they add items.
TEST(FlacRead, PictureBlocksAloneMakeTheVorbisCommentsTag) {
  struct Case {
    const char* name;
    Bytes file;
    bool vorbis_tag;
  };
  const Case cases[] = {
      {"pictures only", Stream({StreamInfo(), PictureBlock(Cover(), true)}), true},
      {"comments only", Stream({StreamInfo(), CommentBlock("", {}, true)}), true},
      {"neither", Stream({StreamInfo(), Padding(10, true)}), false},
  };
  for (const Case& c : cases) {
    io::MemoryStream stream(c.file);
    auto read = ReadWith<Layout, Locate, Read>(stream);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(read->PrimaryTag() != nullptr, c.vorbis_tag) << c.name;
  }
}

TEST(FlacRead, ACommentListRunningPastItsBlockFailsTheRead) {
  Bytes list = CommentList("vendor", {"TITLE=x"});
  // The low byte of the little-endian length goes from 6 to 64, in a list of 25 bytes. The default
  // 300 frame bytes follow the block, so the file itself is long enough and the error has to come
  // from the block's own end.
  list[0] = 0x40;  // a vendor length past the block
  io::MemoryStream stream(Stream({StreamInfo(), BlockBytes(4, list, true)}));
  auto read = ReadWith<Layout, Locate, Read>(stream);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), "failed to fill whole buffer");
}

// The new comment block goes in where the first old comment or picture block stood, or right after
// STREAMINFO if there was none, and the pictures follow it. Other blocks keep their order, old
// padding is dropped wherever it stood, and one padding block is written at the end with the last
// flag.
TEST(FlacWrite, BlockLayoutsAfterASave) {
  const GenericTag two_fields =
      TagOf({Item::Text(ItemKey::kTitle, "T"), Item::Text(ItemKey::kAlbum, "A")});
  // The vendor is the one in the file's old comment block. It is empty where there was no such
  // block and the tag names no encoder.
  const Bytes two_fields_block = CommentBlock("vendor", {"TITLE=T", "ALBUM=A"});
  // The form without the last flag: a seek table that ended the blocks has its flag cleared once
  // padding is put behind it, while its content stays as it was.
  const Bytes seek = BlockBytes(kSeekTable, Bytes(18, 7));
  const Bytes app = BlockBytes(kApplication, Text("APPLdata"));
  struct Case {
    const char* name;
    GenericTag tag;
    Bytes before, after;
  };
  // The last padding takes up what the other blocks gain or lose.
  const Bytes old_comments = CommentBlock("vendor", {"TITLE=old"});
  // 18 bytes: a 4-byte header, the vendor length, "vendor" and the count. It goes into the case
  // with padding in the middle, whose final padding is 10 + 18 + 54 - 40 = 42, the 54 being the
  // middle padding's 50 bytes and its header.
  const Bytes empty_comments = CommentBlock("vendor", {});
  const Bytes old_picture = PictureBlock(Cover());
  const Bytes one_field = CommentBlock("v", {"A=1"});
  // In the first case, 31 bytes of old comments and 57 of picture make way for 40 bytes, so the
  // padding goes from 100 to 148. In the case with new blocks in the old place, 57 + 13 bytes
  // become 24 + 57, a growth of 11 that the 4 bytes of padding cannot cover, hence 1024. In the
  // final case 13 bytes are given up with no padding to add them to; the new block spends 4 on its
  // header and holds 9.
  const Case cases[] = {
      {"old blocks go, the last padding absorbs them", two_fields,
       Stream({StreamInfo(), old_comments, old_picture, Padding(100, true)}),
       Stream({StreamInfo(), two_fields_block,
               Padding(100 + old_comments.size() + old_picture.size() - two_fields_block.size(), true)})},
      {"padding added after a last seek table", two_fields,
       Stream({StreamInfo(), BlockBytes(kSeekTable, Bytes(18, 7), true)}),
       Stream({StreamInfo(), CommentBlock("", {"TITLE=T", "ALBUM=A"}), seek,
               Padding(1024, true)})},
      {"padding in the middle goes", two_fields,
       Stream({StreamInfo(), empty_comments, Padding(50), app, Padding(10, true)}),
       Stream({StreamInfo(), two_fields_block, app,
               Padding(10 + empty_comments.size() + 54 - two_fields_block.size(), true)})},
      {"STREAMINFO alone", TagOf({Item::Text(ItemKey::kTitle, "T")}), Stream({StreamInfo(true)}),
       Stream({StreamInfo(), CommentBlock("", {"TITLE=T"}), Padding(1024, true)})},
      {"an empty tag leaves no comment or picture block", TagOf({}),
       Stream({StreamInfo(), one_field, old_picture, seek, Padding(4, true)}),
       Stream({StreamInfo(), seek, Padding(4 + one_field.size() + old_picture.size(), true)})},
      {"new blocks where the first old one was", TagOf({Item::Text(ItemKey::kTitle, "T")}, {Cover()}),
       Stream({StreamInfo(), app, PictureBlock(Cover(4)), seek, CommentBlock("v", {}), Padding(4, true)}),
       Stream({StreamInfo(), app, CommentBlock("v", {"TITLE=T"}), PictureBlock(Cover()), seek, Padding(1024, true)})},
      {"a vendor that is no UTF-8 becomes empty", TagOf({Item::Text(ItemKey::kTitle, "T")}),
       Stream({StreamInfo(), CommentBlock("caf\xE9", {}, true)}),
       Stream({StreamInfo(), CommentBlock("", {"TITLE=T"}), Padding(1024, true)})},
      {"without a comment block the encoder names the vendor",
       TagOf({Item::Text(ItemKey::kEncoderSoftware, "enc 1.0")}), Stream({StreamInfo(), Padding(4, true)}),
       Stream({StreamInfo(), CommentBlock("enc 1.0", {"ENCODER=enc 1.0"}), Padding(1024, true)})},
      {"pictures without fields", TagOf({}, {Cover(), Cover(8, "artist")}), Stream({StreamInfo(), Padding(4, true)}),
       Stream({StreamInfo(), PictureBlock(Cover()), PictureBlock(Cover(8, "artist")), Padding(1024, true)})},
      {"the last block is the old comment block", TagOf({}), Stream({StreamInfo(), seek, CommentBlock("v", {}, true)}),
       Stream({StreamInfo(), seek, Padding(CommentBlock("v", {}).size() - 4, true)})},
  };
  for (const Case& c : cases) EXPECT_EQ(Saved(c.tag, c.before), c.after) << c.name;
}

// The frames stay where they were whenever the last padding (or a new one
// of the bytes given up) can take up the change; otherwise the padding gets
// the standard 1024 bytes. "TITLE=o" to "TITLE=ooooooo" grows by 6.
TEST(FlacWrite, TheLastPaddingTakesUpTheChangeWithinItsLimit) {
  // 24 bytes with its header; the long form is 30, and the paddings below are chosen around that
  // difference of 6.
  const Bytes short_title = CommentBlock("v", {"TITLE=o"});
  const Bytes long_title = CommentBlock("v", {"TITLE=ooooooo"});
  const GenericTag shorter = TagOf({Item::Text(ItemKey::kTitle, "o")});
  const GenericTag longer = TagOf({Item::Text(ItemKey::kTitle, "ooooooo")});
  const Bytes seek = BlockBytes(kSeekTable, Bytes(18, 7));
  // Files without padding end in this flagged form. It survives only where the save needs no
  // padding block; otherwise the expected output has the unflagged one.
  const Bytes seek_last = BlockBytes(kSeekTable, Bytes(18, 7), true);
  tags::Picture big = Cover();
  // The image data alone is 1 MiB, so removing the block frees more than the padding may grow to.
  big.data.resize(size_t{1} << 20);
  const Bytes big_picture = PictureBlock(big);
  struct Case {
    const char* name;
    GenericTag tag;
    Bytes before, after;
  };
  // The edges are exact. Six bytes of padding still cover the growth of 6 and leave an empty
  // block, five do not. A middle padding of 20 frees 24 bytes with its header, giving 3 + 24 - 6 =
  // 21. With no padding, "TITLE=oooo" shrinks the block from 30 to 27, and 3 free bytes cannot
  // hold a 4-byte padding header.
  const Case cases[] = {
      {"grows into the padding", longer, Stream({StreamInfo(), short_title, Padding(100, true)}),
       Stream({StreamInfo(), long_title, Padding(94, true)})},
      {"grows by all of the padding: an empty padding block stays", longer,
       Stream({StreamInfo(), short_title, Padding(6, true)}), Stream({StreamInfo(), long_title, Padding(0, true)})},
      {"grows past the padding: the standard padding", longer, Stream({StreamInfo(), short_title, Padding(5, true)}),
       Stream({StreamInfo(), long_title, Padding(1024, true)})},
      {"shrinks: the padding grows", shorter, Stream({StreamInfo(), long_title, Padding(10, true)}),
       Stream({StreamInfo(), short_title, Padding(16, true)})},
      {"a middle padding and a seek table between: the last padding takes both", longer,
       Stream({StreamInfo(), short_title, Padding(20), seek, Padding(3, true)}),
       Stream({StreamInfo(), long_title, seek, Padding(3 + 24 - 6, true)})},
      {"a removed cover would leave over 1 MiB: the standard padding", TagOf({}),
       Stream({StreamInfo(), big_picture, Padding(10, true)}), Stream({StreamInfo(), Padding(1024, true)})},
      {"no padding, shrinks by 4 or more: a padding block of the bytes given up", TagOf({}),
       Stream({StreamInfo(), short_title, seek_last}),
       Stream({StreamInfo(), seek, Padding(short_title.size() - 4, true)})},
      {"no padding, shrinks by less than 4: the standard padding", TagOf({Item::Text(ItemKey::kTitle, "oooo")}),
       Stream({StreamInfo(), long_title, seek_last}),
       Stream({StreamInfo(), CommentBlock("v", {"TITLE=oooo"}), seek, Padding(1024, true)})},
      {"no padding, the same size: nothing changes", TagOf({Item::Text(ItemKey::kTitle, "x")}),
       Stream({StreamInfo(), short_title, seek_last}),
       Stream({StreamInfo(), CommentBlock("v", {"TITLE=x"}), seek_last})},
      {"no padding, grows: the standard padding", longer, Stream({StreamInfo(), short_title, seek_last}),
       Stream({StreamInfo(), long_title, seek, Padding(1024, true)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes after = Saved(c.tag, c.before);
    EXPECT_EQ(after, c.after);
    // Holds for the standard padding too: a save that finds its own output must neither grow the
    // 1024 bytes nor move them.
    EXPECT_EQ(Saved(c.tag, after), after) << "a second save changes nothing";
  }
}

// Only the bytes that change are written: the padding's zeros that stay are
// a kept range at their old offset.
TEST(FlacWrite, AnEditThatFitsKeepsThePaddingAndFramesInPlace) {
  const Bytes frames = Frames(5000);
  const Bytes before = Stream({StreamInfo(), CommentBlock("v", {"TITLE=o"}), Padding(8192, true)}, frames);
  io::MemoryStream stream(before);
  auto plan = PlanSave(TagOf({Item::Text(ItemKey::kTitle, "ooooooo")}), stream);
  ASSERT_TRUE(plan.has_value());
  // The block grows by 6 and the padding shrinks from 8192 to 8186, so the length and the offset
  // of the frames stay the same.
  EXPECT_EQ(plan->length(), before.size());
  // Writing the padding afresh would count over 8000 inserted bytes; the limit leaves room for the
  // comment block and the new padding header.
  EXPECT_LE(plan->InsertedBytes(), 64u);
  // The offset in the output of the piece at hand. Kept and inserted pieces both advance it, and a
  // kept piece is in place when its source offset equals it.
  uint64_t at = 0;
  for (const Piece& piece : plan->pieces()) {
    if (piece.is_kept()) {
      EXPECT_EQ(piece.source.offset, at) << "a kept range moved";
    }
    at += piece.size();
  }
}

TEST(FlacWrite, TheFramesAreAKeptRangeAndASecondSaveChangesNothing) {
  const GenericTag tag = TagOf({Item::Text(ItemKey::kTitle, "T")}, {Cover()});
  const Bytes frames = Frames(5000);
  const Bytes before = Stream({StreamInfo(), Padding(10, true)}, frames);
  io::MemoryStream stream(before);
  auto plan = PlanSave(tag, stream);
  ASSERT_TRUE(plan.has_value());
  // The frames are one kept range (the padding, too short for the new
  // blocks, is rewritten with the standard size in front of them).
  const Piece& tail = plan->pieces().back();
  // Had the frames been copied into the plan, the last piece would be inserted bytes. The region
  // below also has to match exactly, so no padding byte may be joined to it.
  ASSERT_TRUE(tail.is_kept());
  EXPECT_EQ(tail.source, (Region{before.size() - frames.size(), frames.size()}));

  // The second save runs over the output of the first, with the same tag.
  io::MemoryStream after(*ApplyToMemory(*plan, stream));
  auto again = PlanSave(tag, after);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->IsIdentity());
  // "U" for "T" changes no size, so the plan has to notice a difference in content alone.
  auto changed = PlanSave(TagOf({Item::Text(ItemKey::kTitle, "U")}, {Cover()}), after);
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(changed->IsIdentity());
}

// These saves fail while the edits are being described, so there is no plan to apply and the
// caller gets only the error.
TEST(FlacWrite, RefusalsBeforeAnythingIsPlanned) {
  tags::Picture huge = Cover();
  huge.data.resize(kMaxBlockSize);  // with its fields, the block outgrows 24 bits
  Bytes list = CommentList("vendor", {});
  // The vendor length goes from 6 to 64 in a list of 14 bytes.
  list[0] = 0x40;
  struct Case {
    const char* name;
    GenericTag tag;
    Bytes file;
    std::string text;
  };
  // The tag in the last case is empty and would write no comment block, yet the old list is still
  // read and its fault stops the save.
  const Case cases[] = {
      {"a picture block over 24 bits", TagOf({}, {huge}), Stream({StreamInfo(true)}),
       "Attempted to read/write an abnormally large amount of data"},
      {"a comment block over 24 bits", TagOf({Item::Text(ItemKey::kComment, std::string(kMaxBlockSize, 'c'))}),
       Stream({StreamInfo(true)}), "Attempted to read/write an abnormally large amount of data"},
      {"an old vendor length past its block", TagOf({}), Stream({StreamInfo(), BlockBytes(4, list, true)}),
       "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    io::MemoryStream stream(c.file);
    auto plan = PlanSave(c.tag, stream);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error().Text(), c.text) << c.name;
  }
}

// Both writers describe their saves over the file as it was located: the
// comment blocks are saved behind a leading ID3v2 tag, which only the ID3v2
// writer takes out; a save of the whole file does both in one plan.
TEST(FlacWrite, CommentsAreSavedBehindALeadingId3v2Tag) {
  const Bytes flac = Stream({StreamInfo(), CommentBlock("v", {"TITLE=x"}, true)});
  const GenericTag tag = TagOf({Item::Text(ItemKey::kTitle, "T")});
  // The result for the same stream without the ID3v2 tag serves as the expectation for both plans
  // below.
  const Bytes expected = Saved(tag, flac);
  const Bytes tagged = Cat({kId3v2, flac});
  io::MemoryStream stream(tagged);
  auto comments_only = PlanSave(tag, stream);
  ASSERT_TRUE(comments_only.has_value()) << comments_only.error().Text();
  EXPECT_EQ(*ApplyToMemory(*comments_only, stream), Cat({kId3v2, expected}));

  // Planning and applying have moved the stream, so it is rewound before the file is loaded
  // afresh.
  ASSERT_TRUE(stream.SeekTo(0).has_value());
  auto read = Load(stream);
  ASSERT_TRUE(read.has_value());
  // Only the Vorbis comments are changed. The ID3v2 tag that was loaded stays in the list, and the
  // plan still takes it out of the file, since FLAC does not write that format.
  read->InsertTag(tag);
  auto both = PlanSaves(*read, stream);
  ASSERT_TRUE(both.has_value()) << both.error().Text();
  EXPECT_EQ(*ApplyToMemory(*both, stream), expected);
}

TEST(FlacRemoveId3v2, TakesOutTheLeadingTagsOnly) {
  const Bytes flac = Stream({StreamInfo(), CommentBlock("v", {"TITLE=x"}, true)});
  // Has a title on purpose: the writer ignores the tag's content and removes what the file has, so
  // the text must not turn up in the output.
  const GenericTag id3v2_with_frames = [] {
    GenericTag tag(TagFormat::kId3v2);
    tag.PushItem(Item::Text(ItemKey::kTitle, "kept nowhere"));
    return tag;
  }();
  // Two tags in a row both go. The bare stream has nothing to remove, and its plan must be the
  // identity rather than a rewrite of equal bytes.
  for (const Bytes& file : {Cat({kId3v2, kId3v2, flac}), flac}) {
    io::MemoryStream stream(file);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value());
    auto plan = tagforge::testing::PlanOfEdits(
        stream, [&](Edits& e) { return RemoveId3v2(id3v2_with_frames, stream, *layout, e); });
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(*ApplyToMemory(*plan, stream), flac);
    EXPECT_EQ(plan->IsIdentity(), file == flac);
  }
}

TEST(FlacSave, TheLeadingId3v2TagGoesFirstThenTheBlocksAreSaved) {
  // Saved in the tagged file's order: ID3v2 (removed), then the comments.
  Bytes bytes = Cat({kId3v2, Stream({StreamInfo(), PictureBlock(Cover()), Padding(10, true)})});
  io::MemoryStream stream(bytes);
  auto read = ReadWith<Layout, Locate, Read>(stream);
  ASSERT_TRUE(read.has_value());
  // The tag exists although the file has no comment block, because the picture block made it.
  read->PrimaryTag()->PushItem(Item::Text(ItemKey::kTitle, "New"));
  io::MemoryStream destination(bytes);
  // Each call saves a single tag into what the call before left. After the ID3v2 tag is gone, the
  // second save has to find the marker at offset 0.
  for (const GenericTag& tag : read->tags) ASSERT_TRUE(SaveTag(tag, destination).has_value());
  // The new comment block takes 25 bytes, more than the 10 of padding, so the standard size is
  // written.
  EXPECT_EQ(destination.bytes(),
            Stream({StreamInfo(), CommentBlock("", {"TITLE=New"}), PictureBlock(Cover()), Padding(1024, true)}));
}

TEST(FlacSave, Id3v2IsRemoveOnly) {
  namespace t = tagforge::testing;
  // A minimal stream: 0x80 is STREAMINFO with the last flag, and 0x22 is its length of 34.
  const Bytes body = t::Cat({t::Text("fLaC"), Bytes{0x80, 0, 0, 0x22}, t::Zeros(34)});
  Bytes file = t::Cat({t::ForeignId3v2(), t::Id3v2Tag(4, t::Id3v24TextFrame("TALB", "Second")), body});
  // Succeeds although the title it is given has nowhere to go; the effect on the file is that both
  // leading tags are gone.
  ASSERT_TRUE(t::SaveInto(t::TitleTag(TagFormat::kId3v2), file).has_value());
  EXPECT_EQ(file, body);
}

}  // namespace
}  // namespace tagforge::formats::flac
