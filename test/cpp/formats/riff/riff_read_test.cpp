// SPDX-License-Identifier: MIT
// Reading WAV and AIFF files built in code: which chunks give which tags,
// pad bytes, merged ID3v2 chunks, and the faults that make reading fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/riff_bytes.h"
#include "io/memory_stream.h"
#include "tags/key_table.h"

namespace tagforge::formats {
namespace {

using tags::ItemKey;
using tags::TagFormat;
using testing::BeChunk;
using testing::Bytes;
using testing::Cat;
using testing::ChunkOf;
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

// The caller names the type instead of having it recognised, so files with a broken header still
// reach the reader of that format and fail with its own error.
io::Result<formats::TaggedFile> ReadBytes(const Bytes& bytes, formats::FileType type) {
  io::MemoryStream stream(bytes);
  return Read(stream, type);
}

// "key=value" per item, "other" keys by their stored text.
std::vector<std::string> Items(const tags::GenericTag& tag) {
  std::vector<std::string> out;
  for (const tags::Item& item : tag.items()) {
    // Known keys give their readable name, such as "Track number", not the four-letter id they
    // were stored under; the expected lists below are written that way.
    std::string key = item.key.is_other() ? item.key.other_text() : std::string(tags::ItemKeyName(item.key.known()));
    key += '=';
    key += item.value.text;
    out.push_back(std::move(key));
  }
  return out;
}

// An even length, so no pad byte follows and the next chunk starts right behind the samples.
const Bytes kData = LeChunk("data", Samples(40));

// Three chunks must give two tags: the INFO list is one, and the two ID3v2 chunks, on either side
// of data and named in different case, fold into the other.
TEST(WavRead, InfoListAndMergedId3v2Chunks) {
  // The values end in two zero bytes, one and none, and all three must read without them. The
  // second ID3v2 chunk also has five zero bytes after its tag, which must not fail the read.
  const Bytes file = Riff(Cat({FmtChunk(),
                               InfoList({{"INAM", Cat({Text("Title"), {0, 0}})}, {"ITRK", Cat({Text("3"), {0}})}, {"IXYZ", Text("odd")}}),
                               LeChunk("ID3 ", testing::Id3v24Title("first")), kData,
                               LeChunk("id3 ", Cat({testing::Id3v2Tag(4, testing::Id3v24TextFrame("TALB", "Album")),
                                                    testing::Zeros(5)}))}));
  auto read = ReadBytes(file, formats::FileType::kWav);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  // An ASSERT, because the lines below index both tags and would run past the end if one were
  // absent.
  ASSERT_EQ(read->tags.size(), 2u);
  EXPECT_EQ(read->tags[0].format(), TagFormat::kRiffInfo);
  // "IXYZ" is no known key, so the item is kept under its stored id instead of being dropped.
  EXPECT_EQ(Items(read->tags[0]), (std::vector<std::string>{"Title=Title", "Track number=3", "IXYZ=odd"}));
  EXPECT_EQ(read->tags[1].format(), TagFormat::kId3v2);
  // The title comes from the first chunk and the album from the second, which shows that merging
  // adds to the tag and does not replace it.
  EXPECT_EQ(read->tags[1].FirstText(ItemKey::kTitle), "first");
  EXPECT_EQ(read->tags[1].FirstText(ItemKey::kAlbum), "Album");
}

// Five text chunks of four kinds plus COMT end up in a single tag, whatever stands between them;
// here COMT even comes before COMM.
TEST(AiffRead, TextChunksInStreamOrder) {
  const Bytes file = Form(Cat({ComtChunk({{1, "timed"}}), CommChunk(), BeChunk("NAME", Text("N")),
                               BeChunk("AUTH", Text("A")), BeChunk("(c) ", Text("C")), SsndChunk(40),
                               BeChunk("ANNO", Text("note"))}),
                          "AIFC");
  auto read = ReadBytes(file, formats::FileType::kAiff);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  ASSERT_EQ(read->tags.size(), 1u);
  // The two comments come from different chunks, the first from COMT and the last from ANNO, and
  // share one key. Their places in the list follow the stream, not the kind of chunk.
  EXPECT_EQ(Items(read->tags[0]), (std::vector<std::string>{"Comment=timed", "Title=N", "Track artist=A",
                                                            "Copyright message=C", "Comment=note"}));
}

TEST(RiffRead, OddLastChunkWithoutItsPadByteReads) {
  // The stream ends on the 41st sample byte, where a reader that insists on the pad byte would run
  // out of data.
  const Bytes wav = Riff(Cat({FmtChunk(), LeChunk("data", Samples(41), /*pad=*/false)}));
  EXPECT_TRUE(ReadBytes(wav, formats::FileType::kWav).has_value());
  const Bytes aiff = Form(Cat({CommChunk(), BeChunk("SSND", Samples(41), /*pad=*/false)}));
  EXPECT_TRUE(ReadBytes(aiff, formats::FileType::kAiff).has_value());
}

TEST(RiffRead, BrokenFilesFailWithTheirError) {
  // The shared message for reading past the end of the stream; cases where a size or header
  // promises more bytes than exist expect it.
  const std::string past_end = io::Error::Io(io::kFailedToFillWholeBuffer).Text();
  struct Broken {
    const char* what;
    Bytes file;
    formats::FileType type;
    std::string error;
  };
  // Each file breaks one rule, often by a hair: fmt has 14 bytes of the 16 needed, COMM 16 of 18,
  // a data chunk claims 41 bytes and holds 40, an INFO item claims 9 and holds 3. In the cut
  // header case the RIFF size of 0xFF keeps the walk going into a chunk that has an id but no
  // size.
  const Broken cases[] = {
      {"no fmt chunk", Riff(kData), formats::FileType::kWav, "Wav: \"File does not contain a valid \\\"fmt \\\" chunk\""},
      {"fmt chunk under 16 bytes", Riff(Cat({LeChunk("fmt ", Samples(14)), kData})), formats::FileType::kWav,
       "Wav: \"File does not contain a valid \\\"fmt \\\" chunk\""},
      {"not RIFF", Cat({Text("RIFX"), Riff(FmtChunk())}), formats::FileType::kWav,
       "Wav: \"WAV file doesn't contain a RIFF chunk\""},
      {"not WAVE", Cat({Text("RIFF"), {4, 0, 0, 0}, Text("AVI ")}), formats::FileType::kWav,
       "Wav: \"Found RIFF file, format is not WAVE\""},
      {"LIST of size 0", Riff(Cat({FmtChunk(), LeChunk("LIST", {}), kData})), formats::FileType::kWav,
       "Wav: \"Found a LIST chunk too small for its type\""},
      {"data chunk of size 0xFFFFFFFF (a streamed recording)",
       Riff(Cat({FmtChunk(), ChunkOf("data", Samples(40), false, 0xFFFFFFFFu)}), 0xFFFFFFFFu), formats::FileType::kWav,
       past_end},
      {"chunk one byte past the end", Riff(Cat({FmtChunk(), ChunkOf("data", Samples(40), false, 41)})),
       formats::FileType::kWav, past_end},
      {"chunk header cut short", Riff(Cat({FmtChunk(), Text("data")}), 0xFFu), formats::FileType::kWav, past_end},
      {"INFO item past its list", Riff(Cat({FmtChunk(), LeChunk("LIST", Cat({Text("INFOINAM"), {9, 0, 0, 0}, Text("abc")}))})),
       formats::FileType::kWav, "Wav: \"INFO item runs past its list\""},
      {"ID3 chunk holding no ID3v2 tag", Riff(Cat({FmtChunk(), LeChunk("ID3 ", Samples(20))})), formats::FileType::kWav,
       io::Error::FakeTag().Text()},
      {"no COMM", Form(SsndChunk(4)), formats::FileType::kAiff, "Aiff: \"File does not contain a \\\"COMM\\\" chunk\""},
      {"COMM under 18 bytes", Form(Cat({BeChunk("COMM", Samples(16)), SsndChunk(4)})), formats::FileType::kAiff,
       "Aiff: \"COMM chunk is too short\""},
      {"no SSND", Form(CommChunk()), formats::FileType::kAiff, "Aiff: \"File does not contain a \\\"SSND\\\" chunk\""},
      {"COMT comment past its chunk", Form(Cat({CommChunk(), BeChunk("COMT", {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 'x'}), SsndChunk(4)})),
       formats::FileType::kAiff, "Aiff: \"COMT chunk runs past its size\""},
      {"SSND of size 0xFFFFFFFF", Form(Cat({CommChunk(), ChunkOf("SSND", Samples(8), true, 0xFFFFFFFFu)})),
       formats::FileType::kAiff, past_end},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = ReadBytes(c.file, c.type);
    // error() may only be asked for after a failed read. The ASSERT also ends the test, so cases
    // after an unexpected success do not run.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace tagforge::formats
