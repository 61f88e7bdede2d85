// SPDX-License-Identifier: MIT
// WAV files built in code and the real fixtures: which chunks give which
// tags, the faults that make locating fail, and saving the INFO list byte
// for byte (in place or appended), its text encodings and the refusals.
#include "formats/wav/wav_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/read_cases.h"
#include "support/riff_bytes.h"
#include "support/riff_reads.h"
#include "support/saves.h"
#include "tags/key_table.h"

namespace tagforge::formats::wav {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::FmtChunk;
using testing::InfoList;
using testing::Items;
using testing::LeChunk;
using testing::Resave;
using testing::Riff;
using testing::Samples;
using testing::SaveInto;
using testing::TagWith;
using testing::Text;

// Adds the zero byte that ends an INFO text. The item's size counts it: "abc" is stored with size
// 4.
Bytes Nul(std::string_view s) { return Cat({Text(s), {0}}); }

// Stands before or behind the INFO list in the cases below, which decides how a save may move that
// list.
const Bytes kData = LeChunk("data", Samples(40));
// An ID3v2 tag for the refusals, to show that they are not tied to INFO tags.
const GenericTag kTitle = TagWith(TagFormat::kId3v2, {Item::Text(ItemKey::kTitle, "New")});

// Two chunks, "ID3 " and "id3 ", stand on either side of the data and must give one ID3v2 tag: the
// title comes from the first, the album from the second.
TEST(WavRead, InfoListAndMergedId3v2Chunks) {
  // The INFO values end in two zeros, one zero and none, and all must read as plain text. IXYZ has
  // no key of its own and keeps its id as its name. The five zeros behind the second ID3v2 tag
  // must not disturb reading.
  const Bytes file = Riff(Cat({FmtChunk(),
                               InfoList({{"INAM", Cat({Text("Title"), {0, 0}})}, {"ITRK", Cat({Text("3"), {0}})}, {"IXYZ", Text("odd")}}),
                               LeChunk("ID3 ", testing::Id3v24Title("first")), kData,
                               LeChunk("id3 ", Cat({testing::Id3v2Tag(4, testing::Id3v24TextFrame("TALB", "Album")),
                                                    testing::Zeros(5)}))}));
  io::MemoryStream stream(file);
  auto read = formats::Read(stream, FileType::kWav);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  // Two tags and not three: this is what shows that the ID3v2 chunks were merged.
  ASSERT_EQ(read->tags.size(), 2u);
  EXPECT_EQ(read->tags[0].format(), TagFormat::kRiffInfo);
  EXPECT_EQ(Items(read->tags[0]), (std::vector<std::string>{"Title=Title", "Track number=3", "IXYZ=odd"}));
  EXPECT_EQ(read->tags[1].format(), TagFormat::kId3v2);
  EXPECT_EQ(read->tags[1].FirstText(ItemKey::kTitle), "first");
  EXPECT_EQ(read->tags[1].FirstText(ItemKey::kAlbum), "Album");
}

TEST(WavRead, BrokenFilesFailWithTheirError) {
  struct Broken {
    const char* what;
    Bytes file;
    std::string error;
  };
  // The messages hold a quoted text with quotes inside it, so `\\\"` stands for a backslash and a
  // quote in the output. A missing fmt chunk and one of 14 bytes give the same error. A LIST of
  // size 0 has no room for its four-byte type, and the INAM item claims 9 bytes where 3 are left.
  const Broken cases[] = {
      {"no fmt chunk", Riff(kData), "Wav: \"File does not contain a valid \\\"fmt \\\" chunk\""},
      {"fmt chunk under 16 bytes", Riff(Cat({LeChunk("fmt ", Samples(14)), kData})),
       "Wav: \"File does not contain a valid \\\"fmt \\\" chunk\""},
      {"not RIFF", Cat({Text("RIFX"), Riff(FmtChunk())}), "Wav: \"WAV file doesn't contain a RIFF chunk\""},
      {"not WAVE", Cat({Text("RIFF"), {4, 0, 0, 0}, Text("AVI ")}), "Wav: \"Found RIFF file, format is not WAVE\""},
      {"LIST of size 0", Riff(Cat({FmtChunk(), LeChunk("LIST", {}), kData})),
       "Wav: \"Found a LIST chunk too small for its type\""},
      {"INFO item past its list", Riff(Cat({FmtChunk(), LeChunk("LIST", Cat({Text("INFOINAM"), {9, 0, 0, 0}, Text("abc")}))})),
       "Wav: \"INFO item runs past its list\""},
  };
  std::vector<testing::ReadCase> reads;
  // Each case names WAV as its type, even where the bytes carry no RIFF or WAVE marker, since the
  // errors wanted are the WAV reader's own.
  for (const Broken& c : cases) reads.push_back({c.what, c.file, c.error, {}, {}, FileType::kWav});
  testing::ExpectReads(reads);
}

TEST(WavFixtures, InfoListsReadAsListedAndSaveBackUnchanged) {
  testing::ExpectChunkTextFixturesReadAsListedAndSaveBack(FileType::kWav);
}

TEST(WavSave, InfoListGoesInPlaceOrAfterTheLastChunk) {
  // The names speak of the title's length without its zero byte. "abc" makes 4 bytes and needs no
  // padding.
  const GenericTag odd = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")});
  // "ab" makes 3 bytes with its zero, so a pad byte follows that the size of 3 leaves out. The
  // empty artist must produce no item, and IXYZ is written under its own id.
  const GenericTag even = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "ab"),
                                                         Item::Text(ItemKey::kTrackArtist, ""),
                                                         Item::Text(tags::Key::Other("IXYZ"), "q")});
  // Whole chunks take 8 bytes of header, 4 of "INFO", 8 of item header and the value: 44 for this
  // list, 24 for `new_list` and 22 for `small_list`.
  const Bytes old_list = InfoList({{"INAM", Nul("a much longer old title")}});
  const Bytes new_list = InfoList({{"INAM", Nul("abc")}});
  const Bytes small_list = InfoList({{"INAM", Nul("a")}});
  // A JUNK chunk `whole` bytes long, header included.
  auto Junk = [](size_t whole) { return LeChunk("JUNK", Bytes(whole - 8, 0)); };
  // In front of the data, a new list stays in place only if the room left over can hold a JUNK
  // chunk, whose header alone takes 8 bytes. From 44 to 24 leaves 20, so JUNK fills it; from 22 to
  // 24 does not fit; "abcdef" leaves less than 8. In the last two the whole old list becomes JUNK
  // and the new one goes to the end. `Junk` subtracts 8 from an unsigned size, so it must not be
  // given less. Behind the data no filler is needed.
  testing::ExpectSaves({
      {"no list: appended after data, the size grows by the list",
       Riff(Cat({FmtChunk(), kData})), odd,
       Riff(Cat({FmtChunk(), kData, LeChunk("LIST", Cat({Text("INFO"), Text("INAM"), {4, 0, 0, 0}, Nul("abc")}))}))},
      {"an even value gets two zero bytes, an empty value none, other keys their own",
       Riff(Cat({FmtChunk(), kData})), even,
       Riff(Cat({FmtChunk(), kData,
                 LeChunk("LIST", Cat({Text("INFO"), Text("INAM"), {3, 0, 0, 0}, Nul("ab"), {0}, Text("IXYZ"),
                                      {2, 0, 0, 0}, Nul("q")}))}))},
      // A list in front of the data never moves it.
      {"a list in front of data that shrinks stands where it stood, JUNK behind it",
       Riff(Cat({FmtChunk(), old_list, kData})), odd,
       Riff(Cat({FmtChunk(), new_list, Junk(old_list.size() - new_list.size()), kData}))},
      {"a list in front of data that grows goes to the end, JUNK in its place",
       Riff(Cat({FmtChunk(), small_list, kData})), odd,
       Riff(Cat({FmtChunk(), Junk(small_list.size()), kData, new_list}))},
      {"one that shrinks by less than a chunk header goes to the end too",
       Riff(Cat({FmtChunk(), InfoList({{"INAM", Nul("abcdef")}}), kData})), odd,
       Riff(Cat({FmtChunk(), Junk(InfoList({{"INAM", Nul("abcdef")}}).size()), kData, new_list}))},
      {"an empty tag leaves JUNK of the list's size", Riff(Cat({FmtChunk(), old_list, kData})),
       GenericTag(TagFormat::kRiffInfo), Riff(Cat({FmtChunk(), Junk(old_list.size()), kData}))},
      {"a list behind the data is replaced where it stands",
       Riff(Cat({FmtChunk(), kData, old_list})), odd, Riff(Cat({FmtChunk(), kData, new_list}))},
      {"a LIST of another type stays",
       Riff(Cat({FmtChunk(), LeChunk("LIST", Text("adtlxxxx")), kData})), odd,
       Riff(Cat({FmtChunk(), LeChunk("LIST", Text("adtlxxxx")), kData, InfoList({{"INAM", Nul("abc")}})}))},
  });
}

// ITRK and IPRT both stand for the track number, and a save writes IPRT. Such a file does not come
// back byte for byte, though its size stays the same.
TEST(WavSave, SecondSpellingOfTrackIsWrittenUnderTheFirst) {
  const Bytes file = Riff(Cat({FmtChunk(), InfoList({{"ITRK", Nul("5")}}), kData}));
  EXPECT_EQ(Resave(file), Riff(Cat({FmtChunk(), InfoList({{"IPRT", Nul("5")}}), kData})));
}

TEST(WavSave, InfoValuesComeBackInTheEncodingTheyWereReadWith) {
  // 0xE9 is é in ISO-8859-1, but alone at the end of a text it is not valid UTF-8, so the two
  // encodings can be told apart.
  const Bytes latin1 = {'C', 'a', 'f', 0xE9};
  const Bytes utf8 = Text("Caf\xC3\xA9");
  struct TextCase {
    const char* what;
    Bytes file;
  };
  // The last case holds the same text twice in different bytes, so the encoding has to be kept for
  // each item; one choice for the whole tag, or for each text, would change one of them.
  const TextCase cases[] = {
      {"INFO ISO-8859-1", Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({latin1, {0}})}}), kData}))},
      {"INFO UTF-8", Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({utf8, {0}})}}), kData}))},
      {"INFO one text twice, in each encoding",
       Riff(Cat({FmtChunk(), InfoList({{"INAM", Cat({utf8, {0}})}, {"INAM", Cat({latin1, {0}})}}), kData}))},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    io::MemoryStream stream(c.file);
    auto read = formats::Read(stream, formats::Recognise(stream).value());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->tags.size(), 1u);
    EXPECT_EQ(read->tags[0].format(), TagFormat::kRiffInfo);
    // Both encodings read as the same UTF-8 text, so this check cannot tell them apart. Only the
    // comparison of the saved bytes below does, and it also covers the second INAM item.
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), "Caf\xC3\xA9");
    EXPECT_EQ(Resave(c.file), c.file);
  }
}

TEST(WavSave, RefusalsLeaveTheStreamAsItWas) {
  const GenericTag info = TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")});
  // The RIFF size leaves out the 8 bytes of id and size field, so `wav.size() - 8` would be the
  // exact value.
  const Bytes wav = Riff(Cat({FmtChunk(), kData}));
  // A size claiming one byte more than the stream holds.
  const Bytes short_wav = Riff(Cat({FmtChunk(), kData}), static_cast<uint32_t>(wav.size() - 8 + 1));
  struct Refusal {
    const char* what;
    Bytes file;
    GenericTag tag;
    std::string error;
  };
  // Taken from the error itself, so a change of wording does not break these cases.
  const std::string mismatch = io::Error::SizeMismatch().Text();
  // The first two get past recognition and fail on the size, whichever tag is saved. The third is
  // a RIFF file of another form, so no type is found for it and the error is a different one.
  const Refusal refusals[] = {
      {"INFO into a WAV shorter than its RIFF size", short_wav, info, mismatch},
      {"ID3v2 into a WAV shorter than its RIFF size", short_wav, kTitle, mismatch},
      {"RIFF into a WAVE-less RIFF", Cat({Text("RIFF"), {4, 0, 0, 0}, Text("AVI ")}), info,
       io::Error::UnrecognisedFormat().Text()},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // The save gets a copy, and `r.file` stays as the measure for the last check: a save that
    // fails must do so before it writes.
    Bytes bytes = r.file;
    io::Status saved = SaveInto(r.tag, bytes);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().Text(), r.error);
    EXPECT_EQ(bytes, r.file);
  }
}

}  // namespace
}  // namespace tagforge::formats::wav
