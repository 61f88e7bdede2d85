// SPDX-License-Identifier: MIT
// AIFF and AIFF-C files built in code and the real fixtures: the text chunks
// in stream order, the faults that make locating or reading fail, and saving
// the text chunks regrouped byte for byte (COMT kept as it stands), their
// text encodings and the refusals.
#include "formats/aiff/aiff_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/read_cases.h"
#include "support/riff_bytes.h"
#include "support/riff_reads.h"
#include "support/saves.h"

namespace tagforge::formats::aiff {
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
using testing::Form;
using testing::Items;
using testing::Resave;
using testing::Samples;
using testing::SaveInto;
using testing::SsndChunk;
using testing::TagWith;
using testing::Text;

// Serves the ID3v2 save that has to be refused in the last test.
const GenericTag kTitle = TagWith(TagFormat::kId3v2, {Item::Text(ItemKey::kTitle, "New")});

TEST(AiffRead, TextChunksInStreamOrder) {
  // The comments stand at both ends, one in COMT and one in ANNO, with the other texts between
  // them. A reader that grouped items by key or by chunk kind would give a different list. COMT in
  // front of COMM also shows that text is picked up before the format chunk has been seen.
  const Bytes file = Form(Cat({ComtChunk({{1, "timed"}}), CommChunk(), BeChunk("NAME", Text("N")),
                               BeChunk("AUTH", Text("A")), BeChunk("(c) ", Text("C")), SsndChunk(40),
                               BeChunk("ANNO", Text("note"))}),
                          "AIFC");
  io::MemoryStream stream(file);
  auto read = formats::Read(stream, FileType::kAiff);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  // All the text chunks together make one tag. The assertion also guards the index below.
  ASSERT_EQ(read->tags.size(), 1u);
  EXPECT_EQ(Items(read->tags[0]), (std::vector<std::string>{"Comment=timed", "Title=N", "Track artist=A",
                                                            "Copyright message=C", "Comment=note"}));
}

TEST(AiffRead, BrokenFilesFailWithTheirError) {
  struct Broken {
    const char* what;
    Bytes file;
    std::string error;
  };
  // Each file has one fault and is otherwise complete, so the expected error can only come from
  // that fault. In the COMT row the bytes are a count of 1, a 4-byte time stamp, a 2-byte marker
  // and a text length of 9, with a single byte of text behind them.
  const Broken cases[] = {
      {"no COMM", Form(SsndChunk(4)), "Aiff: \"File does not contain a \\\"COMM\\\" chunk\""},
      {"COMM under 18 bytes", Form(Cat({BeChunk("COMM", Samples(16)), SsndChunk(4)})),
       "Aiff: \"COMM chunk is too short\""},
      {"no SSND", Form(CommChunk()), "Aiff: \"File does not contain a \\\"SSND\\\" chunk\""},
      {"COMT comment past its chunk",
       Form(Cat({CommChunk(), BeChunk("COMT", {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 'x'}), SsndChunk(4)})),
       "Aiff: \"COMT chunk runs past its size\""},
  };
  std::vector<testing::ReadCase> reads;
  // The two empty lists stand for the tags and texts of a successful read, of which a failing one
  // has none. The type is given because the forms are to be read as AIFF whatever recognition
  // would say.
  for (const Broken& c : cases) reads.push_back({c.what, c.file, c.error, {}, {}, FileType::kAiff});
  testing::ExpectReads(reads);
}

TEST(AiffFixtures, TextChunksReadAsListedAndSaveBackUnchanged) {
  testing::ExpectChunkTextFixturesReadAsListedAndSaveBack(FileType::kAiff);
}

// A filler chunk `whole` bytes long, header included.
Bytes Fllr(size_t whole) { return BeChunk("FLLR", Bytes(whole - 8, 0)); }

TEST(AiffSave, TextChunksAreRegroupedWhereTheFirstStood) {
  // The items are deliberately out of chunk order and hold a second title. There is no artist, so
  // the AUTH chunks in the files below must disappear instead of surviving from the old text.
  const GenericTag text = TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kComment, "one"),
                                                         Item::Text(ItemKey::kTitle, "T"),
                                                         Item::Text(ItemKey::kTitle, "second title is dropped"),
                                                         Item::Text(ItemKey::kCopyrightMessage, "(c) me"),
                                                         Item::Text(ItemKey::kComment, "three")});
  const Bytes regrouped = Cat({BeChunk("NAME", Text("T")), BeChunk("(c) ", Text("(c) me")), BeChunk("ANNO", Text("one")),
                               BeChunk("ANNO", Text("three"))});
  // Each row gives the file before, the tag to save and the file after. The filler sizes are
  // computed from the chunks they replace: the whole old size when the text moves behind SSND or
  // is removed, and old minus new when shorter text stays in front. In both cases SSND keeps its
  // offset.
  testing::ExpectSaves({
      {"no text chunks: after the first chunk",
       Form(Cat({CommChunk(), SsndChunk(40)})), TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "Tit")}),
       Form(Cat({CommChunk(), BeChunk("NAME", Text("Tit")), SsndChunk(40)}))},
      {"ANNO before and after SSND: all gone, the new ones where the first behind SSND was",
       Form(Cat({CommChunk(), BeChunk("ANNO", Text("old 1")), SsndChunk(40), BeChunk("ANNO", Text("old 2")),
                 BeChunk("AUTH", Text("x"))})),
       text, Form(Cat({CommChunk(), SsndChunk(40), regrouped}))},
      // Text in front of SSND never moves it: a filler chunk keeps the room.
      {"text only in front of SSND that grows: behind SSND, a filler in its room",
       Form(Cat({CommChunk(), BeChunk("ANNO", Text("old 1")), BeChunk("AUTH", Text("x")), SsndChunk(40)})), text,
       Form(Cat({CommChunk(), Fllr(BeChunk("ANNO", Text("old 1")).size() + BeChunk("AUTH", Text("x")).size()),
                 SsndChunk(40), regrouped}))},
      {"text in front of SSND that shrinks: where the first was, a filler behind it",
       Form(Cat({CommChunk(), BeChunk("ANNO", Text("a much longer old comment")), SsndChunk(40)})),
       TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kComment, "x")}),
       Form(Cat({CommChunk(), BeChunk("ANNO", Text("x")),
                 Fllr(BeChunk("ANNO", Text("a much longer old comment")).size() - BeChunk("ANNO", Text("x")).size()),
                 SsndChunk(40)}))},
      {"an empty tag leaves a filler of their size", Form(Cat({CommChunk(), BeChunk("NAME", Text("x")), SsndChunk(40)})),
       GenericTag(TagFormat::kAiffText), Form(Cat({CommChunk(), Fllr(BeChunk("NAME", Text("x")).size()), SsndChunk(40)}))},
  });
}

TEST(AiffSave, CommentsChunkIsKeptAsItStandsAndStillRead) {
  // The first time stamp uses the top bit of its 32 bits, and the second comment has an odd number
  // of letters. The byte comparison below would show a change to either.
  const Bytes comt = ComtChunk({{0xC0FFEE00u, "Processed by SoX"}, {7, "odd"}});
  const Bytes file = Form(Cat({comt, CommChunk(), BeChunk("ANNO", Text("note")), SsndChunk(40)}));
  // Writing and clearing save the text tag as it was read.
  const Bytes resaved = Resave(file, [](formats::TaggedFile& f) { f.InsertTag(GenericTag(TagFormat::kId3v2)); });
  // The inserted ID3v2 tag is empty and adds nothing, so the whole file must come back byte for
  // byte, with COMT still in front of COMM.
  EXPECT_EQ(resaved, file);

  io::MemoryStream stream(file);
  auto read = formats::Read(stream, FileType::kAiff);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->tags.size(), 1u);
  std::vector<std::string> comments;
  // Collects the comments in tag order: both from COMT first, then the one from ANNO.
  for (const Item* item : read->tags[0].ItemsOfKey(ItemKey::kComment)) comments.push_back(item->value.text);
  EXPECT_EQ(comments, (std::vector<std::string>{"Processed by SoX", "odd", "note"}));

  // A new comment becomes an ANNO chunk; the timed ones stay in COMT alone.
  Bytes with_new = file;
  // Starts from the tag as it was read, so the save receives all four comments, the two timed ones
  // included, and has to tell which already stand in COMT. Writing those as ANNO too would make
  // them appear twice at the next read.
  GenericTag more = read->tags[0];
  more.PushItem(Item::Text(ItemKey::kComment, "added"));
  ASSERT_TRUE(SaveInto(more, with_new).has_value());
  // Two ANNO chunks no longer fit in the room of one, so they go behind SSND and a filler takes
  // the old place. COMT is not counted as part of that room.
  EXPECT_EQ(with_new, Form(Cat({comt, CommChunk(), Fllr(BeChunk("ANNO", Text("note")).size()), SsndChunk(40),
                                BeChunk("ANNO", Text("note")), BeChunk("ANNO", Text("added"))})));
}

TEST(AiffSave, TextValuesComeBackInTheEncodingTheyWereReadWith) {
  // The same word twice: é is the single byte E9 in ISO-8859-1 and the pair C3 A9 in UTF-8.
  const Bytes latin1 = {'C', 'a', 'f', 0xE9};
  const Bytes utf8 = Text("Caf\xC3\xA9");
  struct TextCase {
    const char* what;
    Bytes file;
  };
  // The last file holds one text in both encodings within the same tag, so the encoding has to be
  // remembered for each item; one setting per tag or per text would change one of the two chunks.
  const TextCase cases[] = {
      {"NAME ISO-8859-1", Form(Cat({CommChunk(), BeChunk("NAME", latin1), SsndChunk(4)}))},
      {"NAME UTF-8", Form(Cat({CommChunk(), BeChunk("NAME", utf8), SsndChunk(4)}))},
      {"ANNO one text twice, in each encoding",
       Form(Cat({CommChunk(), BeChunk("NAME", utf8), BeChunk("ANNO", latin1), BeChunk("ANNO", utf8), SsndChunk(4)}))},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    io::MemoryStream stream(c.file);
    auto read = formats::Read(stream, formats::Recognise(stream).value());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->tags.size(), 1u);
    EXPECT_EQ(read->tags[0].format(), TagFormat::kAiffText);
    // The title is UTF-8 in memory whichever encoding the chunk used, so this line alone cannot
    // show that the encoding was remembered.
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), "Caf\xC3\xA9");
    // The byte comparison does show it: ISO-8859-1 text written back as UTF-8 would be one byte
    // longer.
    EXPECT_EQ(Resave(c.file), c.file);
  }
}

TEST(AiffSave, AShortFormSizeStopsTheId3v2ChunkButNotTheTextChunks) {
  // Built only to learn the true size. The FORM size field does not count its own 8 bytes of ID
  // and size, hence the - 8 below before one byte too many is claimed.
  const Bytes aiff = Form(Cat({CommChunk(), SsndChunk(40)}));
  // A size claiming one byte more than the stream holds.
  const Bytes short_aiff = Form(Cat({CommChunk(), SsndChunk(40)}), "AIFF", static_cast<uint32_t>(aiff.size() - 8 + 1));
  // The save works on a copy, so the original is there to prove that a refused save leaves the
  // bytes untouched.
  Bytes refused = short_aiff;
  io::Status saved = SaveInto(kTitle, refused);
  ASSERT_FALSE(saved.has_value());
  // Compared with the library's own error text, so the wording is not repeated here.
  EXPECT_EQ(saved.error().Text(), io::Error::SizeMismatch().Text());
  EXPECT_EQ(refused, short_aiff);
  // The text chunks only need the walk.
  Bytes bytes = short_aiff;
  // The same wrong size is no obstacle to a text save. Only success is checked, not the resulting
  // bytes.
  EXPECT_TRUE(SaveInto(TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "abc")}), bytes).has_value());
}

}  // namespace
}  // namespace tagforge::formats::aiff
