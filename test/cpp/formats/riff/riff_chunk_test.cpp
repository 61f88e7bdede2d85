// SPDX-License-Identifier: MIT
// The chunk edits of both tag formats of a WAV or AIFF file saved in one
// plan: one container size for all of them, and the pad byte a stream lacks
// behind an odd last chunk put in once, only where a chunk is appended
// behind that chunk as it stands.
#include "formats/riff/riff_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/riff_bytes.h"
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
using testing::CommChunk;
using testing::FmtChunk;
using testing::Form;
using testing::InfoList;
using testing::LeChunk;
using testing::Riff;
using testing::Samples;
using testing::SsndChunk;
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

}  // namespace
}  // namespace tagforge::formats::riff
