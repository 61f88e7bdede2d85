// SPDX-License-Identifier: MIT
// The chunk structure that WAV and AIFF share, seen through reading and
// saving files of both: a missing pad byte after the last chunk, chunks
// running past the end of the stream, and a container size that no longer
// fits 32 bits; and the chunk edits of both tag formats saved in one plan:
// one container size for all of them, and the pad byte a stream lacks behind
// an odd last chunk put in once, only where a chunk is appended behind that
// chunk as it stands.
#include "formats/riff/riff_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/copying_stream.h"
#include "support/riff_bytes.h"
#include "support/saves.h"
#include "io/memory_stream.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::riff {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::BeChunk;
using testing::Bytes;
using testing::Cat;
using testing::ChunkOf;
using testing::CommChunk;
using testing::FmtChunk;
using testing::Form;
using testing::InfoList;
using testing::LeChunk;
using testing::Riff;
using testing::Samples;
using testing::SsndChunk;
using testing::TagWith;
using testing::Text;

GenericTag Titled(TagFormat format, std::string title) {
  GenericTag tag(format);
  if (!title.empty()) tag.PushItem(Item::Text(ItemKey::kTitle, std::move(title)));
  return tag;
}

Bytes Nul(std::string_view s) { return Cat({Text(s), {0}}); }

// Loads `before`, saves `saved` (in that order) over it as one plan.
Bytes SaveAll(const Bytes& before, const std::vector<GenericTag>& saved) {
  io::MemoryStream stream(before);
  auto file = Load(stream);
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  if (!file) return {};
  auto plan = PlanSaves(*file, saved, stream);
  EXPECT_TRUE(plan.has_value()) << plan.error().Text();
  if (!plan) return {};
  return ApplyToMemory(*plan, stream).value();
}

TEST(RiffSaves, BothFormatsInOnePlanWithOneSizeAndOnePadByte) {
  const GenericTag id3 = Titled(TagFormat::kId3v2, "New");
  const Bytes id3_chunk = LeChunk("ID3 ", tags::id3v2::RenderTag(id3).value());
  const Bytes odd_data = LeChunk("data", Samples(41), /*pad=*/false);
  const Bytes data = LeChunk("data", Samples(40));
  const Bytes new_info = InfoList({{"INAM", Nul("abc")}});
  const Bytes odd_info = LeChunk("LIST", Cat({Text("INFO"), Text("INAM"), {3, 0, 0, 0}, Text("ab"), {0}}), false);
  struct Case {
    const char* what;
    Bytes before;
    GenericTag info;
    Bytes after;
  };
  const Case cases[] = {
      {"both appended behind an odd last chunk: one pad byte, in front of the first",
       Riff(Cat({FmtChunk(), odd_data})), Titled(TagFormat::kRiffInfo, "abc"),
       Riff(Cat({FmtChunk(), odd_data, {0}, new_info, id3_chunk}))},
      {"the odd last chunk replaced by a list with its pad byte: none more",
       Riff(Cat({FmtChunk(), data, odd_info})), Titled(TagFormat::kRiffInfo, "abc"),
       Riff(Cat({FmtChunk(), data, new_info, id3_chunk}))},
      {"the odd last chunk removed: the chunk before it is whole",
       Riff(Cat({FmtChunk(), data, odd_info})), Titled(TagFormat::kRiffInfo, ""),
       Riff(Cat({FmtChunk(), data, id3_chunk}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes after = SaveAll(c.before, {c.info, id3});
    EXPECT_EQ(after, c.after);
    // Saved again, nothing changes.
    EXPECT_EQ(SaveAll(after, {c.info, id3}), c.after);
  }
}

TEST(RiffSaves, AiffTextAndId3v2InOnePlan) {
  const GenericTag id3 = Titled(TagFormat::kId3v2, "New");
  const Bytes id3_chunk = BeChunk("ID3 ", tags::id3v2::RenderTag(id3).value());
  const Bytes base = Cat({CommChunk(), SsndChunk(40)});
  const Bytes odd_name = BeChunk("NAME", Text("old"), /*pad=*/false);
  const GenericTag text = Titled(TagFormat::kAiffText, "abcd");
  const Bytes after = SaveAll(Form(Cat({base, odd_name})), {text, id3});
  EXPECT_EQ(after, Form(Cat({base, BeChunk("NAME", Text("abcd")), id3_chunk})));
  EXPECT_EQ(SaveAll(after, {text, id3}), after);
}

io::Result<TaggedFile> ReadBytes(const Bytes& bytes, FileType type) {
  io::MemoryStream stream(bytes);
  return formats::Read(stream, type);
}

TEST(RiffChunks, OddLastChunkWithoutItsPadByteReads) {
  const Bytes wav = Riff(Cat({FmtChunk(), LeChunk("data", Samples(41), /*pad=*/false)}));
  EXPECT_TRUE(ReadBytes(wav, FileType::kWav).has_value());
  const Bytes aiff = Form(Cat({CommChunk(), BeChunk("SSND", Samples(41), /*pad=*/false)}));
  EXPECT_TRUE(ReadBytes(aiff, FileType::kAiff).has_value());
}

TEST(RiffChunks, ChunksPastTheEndOfTheStreamFailTheRead) {
  const std::string past_end = io::Error::Io(io::kFailedToFillWholeBuffer).Text();
  struct Broken {
    const char* what;
    Bytes file;
    FileType type;
  };
  const Broken cases[] = {
      {"data chunk of size 0xFFFFFFFF in a RIFF of its real size",
       Riff(Cat({FmtChunk(), ChunkOf("data", Samples(40), false, 0xFFFFFFFFu)})), FileType::kWav},
      {"chunk one byte past the end", Riff(Cat({FmtChunk(), ChunkOf("data", Samples(40), false, 41)})), FileType::kWav},
      {"chunk header cut short", Riff(Cat({FmtChunk(), Text("data")}), 0xFFu), FileType::kWav},
      {"SSND of size 0xFFFFFFFF", Form(Cat({CommChunk(), ChunkOf("SSND", Samples(8), true, 0xFFFFFFFFu)})),
       FileType::kAiff},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = ReadBytes(c.file, c.type);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().Text(), past_end);
  }
}

// A WAV written to a pipe says 0xFFFFFFFF for its RIFF and "data" sizes:
// the data runs to the end of the stream, and a save gives what saving the
// same file with its real sizes gives (an odd data length ends without its
// pad byte).
TEST(RiffChunks, AStreamedWavReadsToTheEndAndSavesWithItsRealSizes) {
  std::vector<testing::SaveCase> cases;
  for (const auto& [what, samples] : {std::pair("even data", size_t{40}), std::pair("odd data", size_t{41})}) {
    SCOPED_TRACE(what);
    const Bytes streamed =
        Riff(Cat({FmtChunk(), ChunkOf("data", Samples(samples), false, 0xFFFFFFFFu, /*pad=*/false)}), 0xFFFFFFFFu);
    const Bytes real = Riff(Cat({FmtChunk(), LeChunk("data", Samples(samples), /*pad=*/false)}));
    ASSERT_TRUE(ReadBytes(streamed, FileType::kWav).has_value());
    Bytes expected = real;
    ASSERT_TRUE(testing::SaveInto(testing::TitleTag(TagFormat::kId3v2), expected));
    cases.push_back({what, streamed, testing::TitleTag(TagFormat::kId3v2), expected});
  }
  testing::ExpectSaves(cases);
}

// Thousands of small chunks, so that the walk's headers come from several
// windows and one of them straddles the edge of the first: every chunk is
// found, through a view and through reads alike, and a container that ends
// in a cut header or in a chunk longer than the stream fails as one with a
// single chunk does.
TEST(RiffChunks, AWalkOverManyWindowsFindsEveryChunkAndFailsAsAShortOneDoes) {
  const std::string past_end = io::Error::Io(io::kFailedToFillWholeBuffer).Text();
  // 12 bytes a chunk from offset 36 on: the header at 4092 crosses 4096.
  const Bytes junk = LeChunk("JUNK", Samples(3));
  Bytes chunks = FmtChunk();
  std::vector<uint64_t> offsets = {12};
  for (int i = 0; i < 3000; ++i) {
    offsets.push_back(12 + chunks.size());
    chunks = Cat({chunks, junk});
  }
  ASSERT_NE(std::find(offsets.begin(), offsets.end(), 4092u), offsets.end());
  // The container says where a last chunk would end; the stream ends first.
  const Bytes cut = Cat({chunks, Text("JUNK")});
  const auto cut_size = static_cast<uint32_t>(4 + cut.size() + 4);
  const Bytes too_long = Cat({chunks, ChunkOf("JUNK", Samples(3), false, 5)});
  struct Case {
    const char* what;
    Bytes file;
    std::string error;  ///< empty when the walk succeeds
  };
  const Case cases[] = {
      {"every chunk", Riff(chunks), ""},
      {"a last header cut short", Riff(cut, cut_size), past_end},
      {"a last chunk longer than the stream", Riff(too_long), past_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool in_memory : {true, false}) {
      SCOPED_TRACE(in_memory ? "view" : "reads");
      std::unique_ptr<io::Stream> stream;
      if (in_memory) {
        stream = std::make_unique<io::MemoryStream>(c.file);
      } else {
        stream = std::make_unique<testing::CopyingStream>(c.file);
      }
      auto head = ReadHead(*stream, ByteOrder::kLittle);
      ASSERT_TRUE(head.has_value() && head->complete);
      std::vector<uint64_t> seen;
      auto walk = WalkChunks(*stream, head->head, [&](const Chunk& chunk) -> io::Status {
        seen.push_back(chunk.offset);
        return io::Ok();
      });
      if (!c.error.empty()) {
        ASSERT_FALSE(walk.has_value());
        EXPECT_EQ(walk.error().Text(), c.error);
        continue;
      }
      ASSERT_TRUE(walk.has_value()) << walk.error().Text();
      EXPECT_EQ(seen, offsets);
      EXPECT_EQ(walk->end, c.file.size());
      EXPECT_EQ(*stream->Position(), walk->end);
    }
  }
}

TEST(RiffChunks, ContainerPastFourGibibytesIsTooMuchDataBeforeAnythingIsWritten) {
  // Containers whose size field is nearly full: any chunk added overflows it.
  const uint32_t full = 0xFFFFFFF8u;
  const uint64_t length = uint64_t{full} + 8;
  const Bytes wav_head = Riff(Cat({FmtChunk(), ChunkOf("data", {}, false, full - 4 - 24 - 8)}), full);
  const Bytes aiff_head = Form(Cat({CommChunk(), ChunkOf("SSND", {}, true, full - 4 - 26 - 8)}), "AIFF", full);
  const GenericTag title = TagWith(TagFormat::kId3v2, {Item::Text(ItemKey::kTitle, "New")});
  struct Big {
    const char* what;
    Bytes head;
    GenericTag tag;
  };
  const Big cases[] = {
      {"ID3v2 into WAV", wav_head, title},
      {"INFO into WAV", wav_head, TagWith(TagFormat::kRiffInfo, {Item::Text(ItemKey::kTitle, "abc")})},
      {"ID3v2 into AIFF", aiff_head, title},
      {"text into AIFF", aiff_head, TagWith(TagFormat::kAiffText, {Item::Text(ItemKey::kTitle, "abc")})},
  };
  for (const Big& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HugeStream stream(c.head, length);
    io::Status saved = SaveTag(c.tag, stream);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), io::ErrorKind::kTooMuchData);
    EXPECT_FALSE(stream.written());
  }
}

}  // namespace
}  // namespace tagforge::formats::riff
