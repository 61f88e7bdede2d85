// SPDX-License-Identifier: MIT
// AIFF text chunks: which chunks hold text, the comments of a COMT chunk
// (pad bytes, encodings, the faults that fail a read), the items each chunk
// gives, the exact chunks a save writes, and round trips.
#include "tags/aiff_text/aiff_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/endian.h"
#include "support/byte_builders.h"

namespace tagforge::tags::aiff_text {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::U32Be;
using testing::U8;

Bytes U16Be(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// One comment of a COMT chunk: time stamp, marker, length, text, and a pad
// byte after an odd length when `pad`.
Bytes Comment(const Bytes& text, bool pad = true, uint32_t stamp = 0xB5D3E0F1, uint16_t marker = 0) {
  Bytes out = Cat({U32Be(stamp), U16Be(marker), U16Be(static_cast<uint16_t>(text.size())), text});
  if (pad && text.size() % 2 == 1) out.push_back(0);
  return out;
}

// A COMT body: the count, then the comments.
Bytes Comments(uint16_t count, const Bytes& comments) { return Cat({U16Be(count), comments}); }

// A chunk as RenderChunks writes it: id, big-endian size, body, pad byte.
Bytes Chunk(std::string_view id, const Bytes& body) {
  Bytes out = Cat({Text(id), U32Be(static_cast<uint32_t>(body.size())), body});
  if (body.size() % 2 == 1) out.push_back(0);
  return out;
}

const Bytes kLatin1Cafe = {'C', 'a', 'f', 0xE9};

GenericTag TagOf(std::vector<Item> items) {
  GenericTag tag(TagFormat::kAiffText);
  for (Item& item : items) tag.PushItem(std::move(item));
  return tag;
}

std::vector<std::string> ParsedComments(const Bytes& body) {
  auto comments = ParseComments(body);
  EXPECT_TRUE(comments.has_value()) << comments.error().Text();
  return comments.has_value() ? *comments : std::vector<std::string>{"<failed>"};
}

// Reads chunks as RenderChunks lays them out, each through ParseChunk.
GenericTag ParsedChunks(const Bytes& chunks) {
  GenericTag tag(TagFormat::kAiffText);
  size_t at = 0;
  while (at + 8 <= chunks.size()) {
    const std::string id(chunks.begin() + static_cast<long>(at), chunks.begin() + static_cast<long>(at) + 4);
    const size_t size = io::LoadU32Be(chunks.data() + at + 4);
    EXPECT_TRUE(IsTextChunk(id)) << id;
    const Bytes body(chunks.begin() + static_cast<long>(at + 8), chunks.begin() + static_cast<long>(at + 8 + size));
    EXPECT_TRUE(ParseChunk(id, body, tag).has_value()) << id;
    at += 8 + size + size % 2;
  }
  EXPECT_EQ(at, chunks.size());
  return tag;
}

TEST(AiffText, TextChunksAreTheFiveIdentifiersExactly) {
  for (const char* id : {"NAME", "AUTH", "(c) ", "ANNO", "COMT"}) EXPECT_TRUE(IsTextChunk(id)) << id;
  for (const char* id : {"name", "COMM", "SSND", "ID3 ", "(c)", "ANNOT", "MARK", ""}) EXPECT_FALSE(IsTextChunk(id)) << id;
}

TEST(AiffTextComments, EachCommentWithItsPadByteAndEncoding) {
  const struct {
    const char* what;
    Bytes body;
    std::vector<std::string> comments;
  } cases[] = {
      {"none", Comments(0, {}), {}},
      {"odd and even lengths",
       Comments(5, Cat({Comment(Text("odd")), Comment(Text("x")), Comment(Text("ab")), Comment(Text("even")),
                        Comment(Text("last"))})),
       {"odd", "x", "ab", "even", "last"}},
      {"empty comment", Comments(2, Cat({Comment({}), Comment(Text("b"))})), {"", "b"}},
      {"trailing NULs dropped", Comments(1, Comment(Cat({Text("ab"), {0, 0}}))), {"ab"}},
      {"ISO-8859-1", Comments(1, Comment(kLatin1Cafe)), {"Caf\xC3\xA9"}},
      {"UTF-8", Comments(1, Comment(Text("Caf\xC3\xA9"))), {"Caf\xC3\xA9"}},
      // A writer that left out the pad byte of the last comment.
      {"odd last comment without its pad byte", Comments(1, Comment(Text("abc"), /*pad=*/false)), {"abc"}},
      {"bytes after the counted comments", Comments(1, Cat({Comment(Text("ab")), Text("more")})), {"ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsedComments(c.body), c.comments) << c.what;
}

TEST(AiffTextComments, ACountOrCommentPastTheChunkFailsTheRead) {
  const std::string past = "Aiff: \"COMT chunk runs past its size\"";
  const Bytes good = Comment(Text("ab"));
  const struct {
    const char* what;
    Bytes body;
  } cases[] = {
      {"empty body", {}},
      {"one byte of count", U8(1)},
      {"count of two, one comment", Comments(2, good)},
      {"time stamp cut short", Comments(1, Bytes(good.begin(), good.begin() + 3))},
      {"length cut short", Comments(1, Bytes(good.begin(), good.begin() + 7))},
      {"text past the end", Comments(1, Cat({U32Be(0), U16Be(0), U16Be(5), Text("abcd")}))},
  };
  for (const auto& c : cases) {
    auto comments = ParseComments(c.body);
    ASSERT_FALSE(comments.has_value()) << c.what;
    EXPECT_EQ(comments.error().Text(), past) << c.what;
  }
  GenericTag tag(TagFormat::kAiffText);
  auto status = ParseChunk("COMT", U8(1), tag);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Text(), past);
  EXPECT_TRUE(tag.items().empty());
}

TEST(AiffTextParse, EachChunkGivesItsItems) {
  GenericTag tag(TagFormat::kAiffText);
  ASSERT_TRUE(ParseChunk("NAME", Cat({Text("Title"), {0}}), tag).has_value());
  ASSERT_TRUE(ParseChunk("AUTH", kLatin1Cafe, tag).has_value());
  ASSERT_TRUE(ParseChunk("(c) ", Text("2024 Someone"), tag).has_value());
  ASSERT_TRUE(ParseChunk("ANNO", Text("note"), tag).has_value());
  ASSERT_TRUE(ParseChunk("COMT", Comments(2, Cat({Comment(kLatin1Cafe), Comment(Text("timed"))})), tag).has_value());
  ASSERT_TRUE(ParseChunk("ANNO", {}, tag).has_value());
  const std::vector<Item> expected = {
      Item::Text(ItemKey::kTitle, "Title"),
      Item::Text(ItemKey::kTrackArtist, "Caf\xC3\xA9"),
      Item::Text(ItemKey::kCopyrightMessage, "2024 Someone"),
      Item::Text(ItemKey::kComment, "note"),
      Item::Text(ItemKey::kComment, "Caf\xC3\xA9"),
      Item::Text(ItemKey::kComment, "timed"),
      Item::Text(ItemKey::kComment, ""),
  };
  EXPECT_EQ(tag.items(), expected);
  // Only a text chunk's value keeps its bytes: COMT is never written again.
  EXPECT_EQ(tag.set_aside(), (std::vector<RawUnit>{RawUnit{"AUTH", kLatin1Cafe, 1}}));
}

TEST(AiffTextRender, ChunksInTheirOrderWithPadBytes) {
  const GenericTag tag = TagOf({
      Item::Text(ItemKey::kComment, "first note"),
      Item::Text(ItemKey::kCopyrightMessage, "(C) 2024"),
      Item::Text(ItemKey::kTrackArtist, "Artist"),
      Item::Text(ItemKey::kTitle, "Title"),
      Item::Text(ItemKey::kTitle, "Second title"),
      Item::Text(ItemKey::kComment, "odd"),
      Item::Text(ItemKey::kAlbum, "no chunk"),
  });
  // NAME, AUTH and "(c) " from the first item of each, then every comment.
  const Bytes expected = Cat({Text("NAME"), U32Be(5), Text("Title"), {0},
                              Text("AUTH"), U32Be(6), Text("Artist"),
                              Text("(c) "), U32Be(8), Text("(C) 2024"),
                              Text("ANNO"), U32Be(10), Text("first note"),
                              Text("ANNO"), U32Be(3), Text("odd"), {0}});
  EXPECT_EQ(RenderChunks(tag, {}), expected);
  EXPECT_EQ(RenderChunks(GenericTag(TagFormat::kAiffText), {}), Bytes{});
}

TEST(AiffTextRender, CommentsTheComtChunkHoldsAreNotWrittenAgain) {
  const GenericTag tag = TagOf({
      Item::Text(ItemKey::kComment, "timed"),
      Item::Text(ItemKey::kComment, "same"),
      Item::Text(ItemKey::kComment, "same"),
      Item::Text(ItemKey::kComment, "new"),
  });
  // Each kept text stands for one item: the second "same" is a comment of its own.
  EXPECT_EQ(RenderChunks(tag, {"same", "timed", "not in the tag"}),
            Cat({Chunk("ANNO", Text("same")), Chunk("ANNO", Text("new"))}));
}

TEST(AiffTextRender, LeavesOutValuesThatAreNotText) {
  const GenericTag tag = TagOf({
      Item{ItemKey::kTitle, ItemValue::Binary({1, 2, 3}), kUnknownLanguage, {}},
      Item{ItemKey::kComment, ItemValue::Binary({4}), kUnknownLanguage, {}},
      Item::Text(ItemKey::kComment, "text"),
  });
  // The binary title is the first title: no NAME chunk, not the next title.
  EXPECT_EQ(RenderChunks(tag, {}), Chunk("ANNO", Text("text")));
}

TEST(AiffTextRoundTrip, ChunksInTheSavedLayoutComeBackByteForByte) {
  const Bytes chunks = Cat({
      Chunk("NAME", kLatin1Cafe),          // ISO-8859-1 is written back as such
      Chunk("AUTH", Text("Caf\xC3\xA9")),
      Chunk("(c) ", Text("odd")),
      Chunk("ANNO", kLatin1Cafe),
      Chunk("ANNO", Text("Caf\xC3\xA9")),  // the same text in the other encoding
  });
  const GenericTag tag = ParsedChunks(chunks);
  ASSERT_EQ(tag.items().size(), 5u);
  EXPECT_EQ(RenderChunks(tag, {}), chunks);
  EXPECT_EQ(ParsedChunks(RenderChunks(tag, {})), tag);
}

}  // namespace
}  // namespace tagforge::tags::aiff_text
