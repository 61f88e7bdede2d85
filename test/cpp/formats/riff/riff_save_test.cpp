// SPDX-License-Identifier: MIT
// Saving into WAV and AIFF files built in code, byte for byte: the INFO
// list in place or appended, the ID3v2 chunk moved to the end, the AIFF
// text chunks regrouped, container sizes, pad bytes, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/riff_bytes.h"
#include "io/memory_stream.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::BeChunk;
using testing::Bytes;
using testing::Cat;
using testing::ComtChunk;
using testing::CommChunk;
using testing::FmtChunk;
using testing::Form;
using testing::InfoList;
using testing::LeChunk;
using testing::Riff;
using testing::Samples;
using testing::SsndChunk;
using testing::Text;
using testing::Zeros;

// Items are pushed in the order given and repeated keys stay, which the cases with two titles or
// two comments depend on.
GenericTag TagWith(TagFormat format, std::initializer_list<Item> items) {
  GenericTag tag(format);
  for (const Item& item : items) tag.PushItem(item);
  return tag;
}

// Runs one save on a byte vector and leaves the result in it.
io::Status Save(const GenericTag& tag, Bytes& bytes) {
  io::MemoryStream stream(bytes);
  io::Status status = SaveTag(tag, stream);
  // Copied back whatever the status, so a caller can see whether a failed save touched the stream.
  bytes = stream.bytes();
  return status;
}

// Reads the file, lets `change` edit its tags, saves every tag in turn: what
// writing and clearing do.
Bytes Resave(Bytes bytes, const std::function<void(formats::TaggedFile&)>& change = nullptr) {
  io::MemoryStream source(bytes);
  // Recognise finds the type first, on the same stream that Read then uses.
  auto file = Read(source, Recognise(source).value());
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded by the
  // EXPECT above and the function leaves by hand before touching the missing file.
  if (!file) return bytes;
  if (change) change(*file);
  // The tags were all read from the file as it first was, but each save works on the output of the
  // one before, so a save that disturbs another tag's chunks shows in the final bytes.
  for (const GenericTag& tag : file->tags) {
    io::Status saved = Save(tag, bytes);
    EXPECT_TRUE(saved.has_value()) << saved.error().Text();
  }
  return bytes;
}

Bytes Id3v2Of(const GenericTag& tag) { return tags::id3v2::RenderTag(tag).value(); }
// INFO values are stored with a closing zero byte, AIFF text chunks without one; the AIFF cases
// therefore use plain Text.
Bytes Nul(std::string_view s) { return Cat({Text(s), {0}}); }

const GenericTag kTitle = TagWith(TagFormat::kId3v2, {Item::Text(ItemKey::kTitle, "New")});
const Bytes kData = LeChunk("data", Samples(40));

// One save: the file before, the tag saved into it and the exact file expected after.
struct Case {
  const char* what;
  Bytes before;
  GenericTag tag;
  Bytes after;
};

void ExpectSaves(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since Save overwrites its argument and `before` belongs to the case.
    Bytes bytes = c.before;
    io::Status saved = Save(c.tag, bytes);
    // Without this stop, the second save below would run on the output of a failed first one and
    // report a misleading difference.
    ASSERT_TRUE(saved.has_value()) << saved.error().Text();
    EXPECT_EQ(bytes, c.after);
    // Saving again finds its own output and changes nothing.
    ASSERT_TRUE(Save(c.tag, bytes).has_value());
    // A save that added a chunk, a pad byte or a size step on each run would pass the first
    // comparison and fail here.
    EXPECT_EQ(bytes, c.after);
  }
}

TEST(WavSave, InfoListGoesInPlaceOrAfterTheLastChunk) {
  // The name speaks of the text length. "abc" and its zero byte make 4 bytes, so the item needs no
  // pad.
  const GenericTag odd = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")});
  // "ab" and its zero byte make 3 bytes: the item size says 3 and a second zero follows that the
  // size does not count. The empty artist must leave no item behind, and the unknown key is
  // written under its own id.
  const GenericTag even = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "ab"),
                                                         Item::Text(ItemKey::kTrackArtist, ""),
                                                         Item::Text(tags::Key::Other("IXYZ"), "q")});
  // Longer than either new list, so replacing it shrinks the file and the data chunk has to move
  // towards the front.
  const Bytes old_list = InfoList({{"INAM", Nul("a much longer old title")}});
  // The type inside a LIST chunk decides, not the chunk name: the "adtl" list is left alone and a
  // new INFO list goes to the end, although a LIST already stands in front of data.
  ExpectSaves({
      {"no list: appended after data, the size grows by the list",
       Riff(Cat({FmtChunk(), kData})), odd,
       Riff(Cat({FmtChunk(), kData, LeChunk("LIST", Cat({Text("INFO"), Text("INAM"), {4, 0, 0, 0}, Nul("abc")}))}))},
      {"an even value gets two zero bytes, an empty value none, other keys their own",
       Riff(Cat({FmtChunk(), kData})), even,
       Riff(Cat({FmtChunk(), kData,
                 LeChunk("LIST", Cat({Text("INFO"), Text("INAM"), {3, 0, 0, 0}, Nul("ab"), {0}, Text("IXYZ"),
                                      {2, 0, 0, 0}, Nul("q")}))}))},
      {"a list in front of data is replaced where it stands; data moves",
       Riff(Cat({FmtChunk(), old_list, kData})), odd,
       Riff(Cat({FmtChunk(), InfoList({{"INAM", Nul("abc")}}), kData}))},
      {"an empty tag removes the list", Riff(Cat({FmtChunk(), old_list, kData})), GenericTag(TagFormat::kRiffInfo),
       Riff(Cat({FmtChunk(), kData}))},
      {"a LIST of another type stays",
       Riff(Cat({FmtChunk(), LeChunk("LIST", Text("adtlxxxx")), kData})), odd,
       Riff(Cat({FmtChunk(), LeChunk("LIST", Text("adtlxxxx")), kData, InfoList({{"INAM", Nul("abc")}})}))},
  });
}

TEST(WavSave, Id3v2ChunkIsRemovedWhereverItStoodAndAppendedAtTheEnd) {
  const Bytes tag = Id3v2Of(kTitle);
  const Bytes old = testing::Id3v24Title("old");
  const Bytes old2 = testing::Id3v2Tag(3, Cat({testing::Id3v24TextFrame("TALB", "x"), Zeros(3)}));
  // Built without its pad byte so that the cases can place the zero themselves, inside or outside
  // the RIFF size.
  const Bytes odd_data = LeChunk("data", Samples(41), /*pad=*/false);
  ExpectSaves({
      {"no chunk: appended", Riff(Cat({FmtChunk(), kData})), kTitle, Riff(Cat({FmtChunk(), kData, LeChunk("ID3 ", tag)}))},
      {"an \"id3 \" chunk in front of data goes; \"ID3 \" at the end",
       Riff(Cat({FmtChunk(), LeChunk("id3 ", old), kData})), kTitle,
       Riff(Cat({FmtChunk(), kData, LeChunk("ID3 ", tag)}))},
      {"every merged chunk goes, not only the first",
       Riff(Cat({FmtChunk(), LeChunk("ID3 ", old), kData, LeChunk("id3 ", old2)})), kTitle,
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

TEST(AiffSave, Id3v2ChunkIsBigEndianAndAtTheEnd) {
  const Bytes tag = Id3v2Of(kTitle);
  const Bytes base = Cat({CommChunk(), SsndChunk(40)});
  ExpectSaves({
      {"appended", Form(base), kTitle, Form(Cat({base, BeChunk("ID3 ", tag)}))},
      {"every ID3v2 chunk goes", Form(Cat({BeChunk("id3 ", testing::Id3v24Title("a")), base,
                                           BeChunk("ID3 ", testing::Id3v24Title("b"))}), "AIFC"),
       kTitle, Form(Cat({base, BeChunk("ID3 ", tag)}), "AIFC")},
  });
}

TEST(AiffSave, TextChunksAreRegroupedWhereTheFirstStood) {
  // The order is mixed on purpose: a comment comes before the title, and the second title has
  // nowhere to go, as one NAME chunk is written.
  const GenericTag text = TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kComment, "one"),
                                                         Item::Text(ItemKey::kTitle, "T"),
                                                         Item::Text(ItemKey::kTitle, "second title is dropped"),
                                                         Item::Text(ItemKey::kCopyrightMessage, "(c) me"),
                                                         Item::Text(ItemKey::kComment, "three")});
  // Output goes by kind, NAME then "(c) " then ANNO, not by the order of the items. Comments keep
  // their own order, one ANNO chunk each.
  const Bytes regrouped = Cat({BeChunk("NAME", Text("T")), BeChunk("(c) ", Text("(c) me")), BeChunk("ANNO", Text("one")),
                               BeChunk("ANNO", Text("three"))});
  // With no text chunk to replace, the new ones go right behind the first chunk, not at the end of
  // the file. In the second case AUTH goes too, though the tag holds no artist: a save replaces
  // the whole set of text chunks, so what the tag lacks is lost from the file.
  ExpectSaves({
      {"no text chunks: after the first chunk",
       Form(Cat({CommChunk(), SsndChunk(40)})), TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "Tit")}),
       Form(Cat({CommChunk(), BeChunk("NAME", Text("Tit")), SsndChunk(40)}))},
      {"ANNO before and after SSND: all gone, the new ones where the first was",
       Form(Cat({CommChunk(), BeChunk("ANNO", Text("old 1")), SsndChunk(40), BeChunk("ANNO", Text("old 2")),
                 BeChunk("AUTH", Text("x"))})),
       text, Form(Cat({CommChunk(), regrouped, SsndChunk(40)}))},
      {"an empty tag removes them", Form(Cat({CommChunk(), BeChunk("NAME", Text("x")), SsndChunk(40)})),
       GenericTag(TagFormat::kAiffText), Form(Cat({CommChunk(), SsndChunk(40)}))},
  });
}

TEST(AiffSave, CommentsChunkIsKeptAsItStandsAndStillRead) {
  // One text of 16 characters and one of 3, so both an even and an odd length are covered.
  const Bytes comt = ComtChunk({{0xC0FFEE00u, "Processed by SoX"}, {7, "odd"}});
  const Bytes file = Form(Cat({comt, CommChunk(), BeChunk("ANNO", Text("note")), SsndChunk(40)}));
  // Writing and clearing save the text tag as it was read.
  const Bytes resaved = Resave(file, [](formats::TaggedFile& f) { f.InsertTag(GenericTag(TagFormat::kId3v2)); });
  // The text tag holds the COMT comments next to the ANNO one. Writing them all out as ANNO would
  // double them on each save. The empty ID3v2 tag that was inserted has no chunk to remove and
  // must change nothing either.
  EXPECT_EQ(resaved, file);

  io::MemoryStream stream(file);
  auto read = Read(stream, formats::FileType::kAiff);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->tags.size(), 1u);
  std::vector<std::string> comments;
  for (const Item* item : read->tags[0].ItemsOfKey(ItemKey::kComment)) comments.push_back(item->value.text);
  // A reader sees no difference between the sources: all three are plain comments, in stream
  // order.
  EXPECT_EQ(comments, (std::vector<std::string>{"Processed by SoX", "odd", "note"}));

  // A new comment becomes an ANNO chunk; the timed ones stay in COMT alone.
  Bytes with_new = file;
  // A tag that came from the file, with one item pushed, not a tag built anew: the save has to
  // tell the comments already held in COMT from the rest.
  GenericTag more = read->tags[0];
  more.PushItem(Item::Text(ItemKey::kComment, "added"));
  ASSERT_TRUE(Save(more, with_new).has_value());
  // Two ANNO chunks, the old one and the added one, in the place of the old; COMT is unchanged
  // byte for byte.
  EXPECT_EQ(with_new, Form(Cat({comt, CommChunk(), BeChunk("ANNO", Text("note")), BeChunk("ANNO", Text("added")),
                                SsndChunk(40)})));
}

TEST(ChunkText, ValuesComeBackInTheEncodingTheyWereReadWith) {
  // The same word in two encodings. The lone 0xE9 at the end cannot be UTF-8, which is what tells
  // the two apart. They are 4 and 5 bytes long, so the pad byte differs as well.
  const Bytes latin1 = {'C', 'a', 'f', 0xE9};
  const Bytes utf8 = Text("Caf\xC3\xA9");
  struct TextCase {
    const char* what;
    Bytes file;
    TagFormat format;
  };
  // The last two cases hold the same text in both encodings, UTF-8 first in one and ISO-8859-1
  // first in the other, so one choice of encoding for a whole tag, or a lookup by text alone,
  // could not restore them.
  const TextCase cases[] = {
      {"INFO ISO-8859-1", Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({latin1, {0}})}}), kData})), TagFormat::kRiffInfo},
      {"INFO UTF-8", Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({utf8, {0}})}}), kData})), TagFormat::kRiffInfo},
      {"NAME ISO-8859-1", Form(Cat({CommChunk(), BeChunk("NAME", latin1), SsndChunk(4)})), TagFormat::kAiffText},
      {"NAME UTF-8", Form(Cat({CommChunk(), BeChunk("NAME", utf8), SsndChunk(4)})), TagFormat::kAiffText},
      {"INFO one text twice, in each encoding",
       Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({utf8, {0}})}, {"INAM", Cat({latin1, {0}})}}), kData})),
       TagFormat::kRiffInfo},
      {"ANNO one text twice, in each encoding",
       Form(Cat({CommChunk(), BeChunk("NAME", utf8), BeChunk("ANNO", latin1), BeChunk("ANNO", utf8), SsndChunk(4)})),
       TagFormat::kAiffText},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    io::MemoryStream stream(c.file);
    auto read = Read(stream, Recognise(stream).value());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->tags.size(), 1u);
    // Both encodings give the same UTF-8 text in memory, so the text of an item does not say how
    // it was stored.
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), "Caf\xC3\xA9");
    EXPECT_EQ(Resave(c.file), c.file);
  }
}

// "ITRK" and "IPRT" read as the same key, and a key is written under one id. This is a case where
// saving a tag as read does change the file: four bytes of the id, with sizes and places the same.
TEST(WavSave, SecondSpellingOfTrackIsWrittenUnderTheFirst) {
  const Bytes file = Riff(Cat({FmtChunk(), InfoList({{"ITRK", Nul("5")}}), kData}));
  EXPECT_EQ(Resave(file), Riff(Cat({FmtChunk(), InfoList({{"IPRT", Nul("5")}}), kData})));
}

TEST(RiffSave, RefusalsLeaveTheStreamAsItWas) {
  const GenericTag info = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")});
  const GenericTag text = TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "abc")});
  const Bytes wav = Riff(Cat({FmtChunk(), kData}));
  const Bytes aiff = Form(Cat({CommChunk(), SsndChunk(40)}));
  // Sizes claiming one byte more than the stream holds.
  const Bytes short_wav = Riff(Cat({FmtChunk(), kData}), static_cast<uint32_t>(wav.size() - 8 + 1));
  // The size field leaves out the 8 bytes of id and size, hence the - 8. For the WAV above that is
  // 84 - 8 = 76 bytes present and 77 claimed.
  const Bytes short_aiff = Form(Cat({CommChunk(), SsndChunk(40)}), "AIFF", static_cast<uint32_t>(aiff.size() - 8 + 1));
  // A save that must fail with this error text and leave `file` as it is.
  struct Refusal {
    const char* what;
    Bytes file;
    GenericTag tag;
    std::string error;
  };
  const std::string mismatch = io::Error::SizeMismatch().Text();
  // The last file is a well-formed RIFF header of another type, so it is turned down at
  // recognition, before the tag matters.
  const Refusal refusals[] = {
      {"INFO into a WAV shorter than its RIFF size", short_wav, info, mismatch},
      {"ID3v2 into a WAV shorter than its RIFF size", short_wav, kTitle, mismatch},
      {"ID3v2 into an AIFF shorter than its FORM size", short_aiff, kTitle, mismatch},
      {"RIFF into a WAVE-less RIFF", Cat({Text("RIFF"), {4, 0, 0, 0}, Text("AVI ")}), info,
       io::Error::UnrecognisedFormat().Text()},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Bytes bytes = r.file;
    io::Status saved = Save(r.tag, bytes);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().Text(), r.error);
    // This comparison means something because Save copies the stream back on failure too; a
    // half-done write would show here.
    EXPECT_EQ(bytes, r.file);
  }
  // A short FORM size does not stop the text chunks: they only need the walk.
  Bytes bytes = short_aiff;
  EXPECT_TRUE(Save(text, bytes).has_value());
}

TEST(RiffSave, ContainerPastFourGibibytesIsTooMuchDataBeforeAnythingIsWritten) {
  // Containers whose size field is nearly full: any chunk added overflows it.
  const uint32_t full = 0xFFFFFFF8u;
  // Added in 64 bits: 0xFFFFFFF8 + 8 is exactly 4 GiB and would wrap to 0 in 32. Even an empty
  // chunk is 8 bytes of header, so nothing more fits in the size field.
  const uint64_t length = uint64_t{full} + 8;
  // The data size is what is left after "WAVE" (4), the fmt chunk (24) and data's own header (8),
  // so the chunk ends exactly where the container does and the walk finds no fault before the size
  // check.
  const Bytes wav_head = Riff(Cat({FmtChunk(), testing::ChunkOf("data", {}, false, full - 4 - 24 - 8)}), full);
  // The same sum for AIFF, with 26 bytes for the COMM chunk: 8 of header and 18 of content.
  const Bytes aiff_head = Form(Cat({CommChunk(), testing::ChunkOf("SSND", {}, true, full - 4 - 26 - 8)}), "AIFF", full);
  // Only the first bytes of the file are held; the length is given to the stream apart from them,
  // so no test allocates 4 GiB.
  struct Big {
    const char* what;
    Bytes head;
    GenericTag tag;
  };
  const Big cases[] = {
      {"ID3v2 into WAV", wav_head, kTitle},
      {"INFO into WAV", wav_head, TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")})},
      {"ID3v2 into AIFF", aiff_head, kTitle},
      {"text into AIFF", aiff_head, TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "abc")})},
  };
  // Appending and inserting are both covered: the AIFF text chunks would go in front of SSND and
  // push nearly 4 GiB along.
  for (const Big& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HugeStream stream(c.head, length);
    io::Status saved = SaveTag(c.tag, stream);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), io::ErrorKind::kTooMuchData);
    // The size has to be checked before the first write, since an error found halfway would leave
    // chunks moved and the container size out of step.
    EXPECT_FALSE(stream.written());
  }
}

}  // namespace
}  // namespace tagforge::formats
