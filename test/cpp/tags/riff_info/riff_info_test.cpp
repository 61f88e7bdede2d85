// SPDX-License-Identifier: MIT
// RIFF INFO lists: the sub-chunks read into items (terminators, pad bytes,
// encodings, keys), the faults that fail a read, the exact "LIST" chunk a
// save writes, and round trips both ways.
#include "tags/riff_info/riff_info.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/byte_builders.h"

namespace tagforge::tags::riff_info {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;

Bytes U32Le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A sub-chunk with `size` as its size field (the value's length unless
// given) and a pad byte after an odd size when `pad`.
Bytes Sub(std::string_view id, const Bytes& value, bool pad = true, std::optional<uint32_t> size = std::nullopt) {
  Bytes out = Cat({Text(id), U32Le(size.value_or(static_cast<uint32_t>(value.size()))), value});
  if (pad && value.size() % 2 == 1) out.push_back(0);
  return out;
}

// The "LIST" chunk around sub-chunks, as RenderList writes it.
Bytes List(const Bytes& subs) { return Cat({Text("LIST"), U32Le(static_cast<uint32_t>(subs.size() + 4)), Text("INFO"), subs}); }

Bytes Nul(std::string_view text) { return Cat({Text(text), {0}}); }

const Bytes kLatin1Cafe = {'C', 'a', 'f', 0xE9};

GenericTag Parsed(const Bytes& subs) {
  auto tag = ParseList(subs);
  EXPECT_TRUE(tag.has_value()) << tag.error().Text();
  return tag.has_value() ? *tag : GenericTag(TagFormat::kRiffInfo);
}

Bytes Rendered(const GenericTag& tag) {
  auto out = RenderList(tag);
  EXPECT_TRUE(out.has_value()) << out.error().Text();
  return out.has_value() ? *out : Bytes{};
}

GenericTag TagOf(std::vector<Item> items) {
  GenericTag tag(TagFormat::kRiffInfo);
  for (Item& item : items) tag.PushItem(std::move(item));
  return tag;
}

TEST(RiffInfoParse, OneItemPerSubChunkInListOrder) {
  const GenericTag tag = Parsed(Cat({
      Sub("INAM", Nul("Title")),          // odd with its terminator: pad byte follows
      Sub("IART", Nul("Artist")),         // even with its terminator
      Sub("ICMT", Text("no terminator")),
      Sub("IPRD", Cat({Text("Album"), {0, 0, 0}})),  // NULs of padding within the size
      Sub("IXYZ", Nul("own")),
      Sub("ignr", Nul("Folk")),           // keys are matched without regard to case
      Sub("ICOP", {}),
      Sub("INAM", Nul("Second title")),
  }));
  const std::vector<Item> expected = {
      Item::Text(ItemKey::kTitle, "Title"),        Item::Text(ItemKey::kTrackArtist, "Artist"),
      Item::Text(ItemKey::kComment, "no terminator"), Item::Text(ItemKey::kAlbum, "Album"),
      Item::Text(Key::Other("IXYZ"), "own"),       Item::Text(ItemKey::kGenre, "Folk"),
      Item::Text(ItemKey::kCopyrightMessage, ""),  Item::Text(ItemKey::kTitle, "Second title"),
  };
  EXPECT_EQ(tag.format(), TagFormat::kRiffInfo);
  EXPECT_EQ(tag.items(), expected);
  EXPECT_TRUE(tag.set_aside().empty());
  EXPECT_TRUE(tag.pictures().empty());
}

TEST(RiffInfoParse, EndsOfListsThatStillRead) {
  const struct {
    const char* what;
    Bytes subs;
    std::vector<Item> items;
  } cases[] = {
      {"empty list", {}, {}},
      // A writer that left out the pad byte of the last sub-chunk.
      {"odd last sub-chunk without its pad byte", Sub("INAM", Text("abc"), /*pad=*/false),
       {Item::Text(ItemKey::kTitle, "abc")}},
      {"fewer than 8 bytes after the last sub-chunk", Cat({Sub("INAM", Nul("ab")), Text("IART\x01")}),
       {Item::Text(ItemKey::kTitle, "ab")}},
      {"a sub-chunk exactly as long as what is left", Sub("INAM", Text("ab")), {Item::Text(ItemKey::kTitle, "ab")}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.subs).items(), c.items) << c.what;
}

TEST(RiffInfoParse, ASubChunkPastTheListFailsTheRead) {
  const std::string past = "Wav: \"INFO item runs past its list\"";
  const struct {
    const char* what;
    Bytes subs;
  } cases[] = {
      {"one byte past", Sub("INAM", Text("abc"), false, 4)},
      {"after a good one", Cat({Sub("INAM", Nul("ab")), Sub("IART", Text("xy"), false, 3)})},
      {"size of 4 GiB - 1", Cat({Sub("INAM", Text("abcd"), false, 0xFFFFFFFF)})},
  };
  for (const auto& c : cases) {
    auto tag = ParseList(c.subs);
    ASSERT_FALSE(tag.has_value()) << c.what;
    EXPECT_EQ(tag.error().Text(), past) << c.what;
  }
}

TEST(RiffInfoParse, ValuesThatAreNoUtf8AreIso88591AndKeepTheirBytes) {
  const GenericTag tag = Parsed(Cat({Sub("INAM", Nul("Caf\xC3\xA9")), Sub("IART", Cat({kLatin1Cafe, {0}}))}));
  EXPECT_EQ(tag.items(), (std::vector<Item>{Item::Text(ItemKey::kTitle, "Caf\xC3\xA9"),
                                            Item::Text(ItemKey::kTrackArtist, "Caf\xC3\xA9")}));
  // The terminator is not part of the kept bytes.
  EXPECT_EQ(tag.set_aside(), (std::vector<RawUnit>{RawUnit{"IART", kLatin1Cafe, 1}}));
}

TEST(RiffInfoRender, WritesTheListChunkWithTerminatorsAndPadBytes) {
  const GenericTag tag = TagOf({
      Item::Text(ItemKey::kTitle, "abc"),       // 3 + NUL: even, no pad
      Item::Text(ItemKey::kTrackArtist, "ab"),  // 2 + NUL: odd, pad
      Item::Text(Key::Other("IXYZ"), "own"),
      Item::Text(ItemKey::kTrackNumber, "5"),   // 1 + NUL: even, no pad
  });
  const Bytes expected = Cat({Text("LIST"), U32Le(4 + 12 + 12 + 12 + 10), Text("INFO"),
                              Text("INAM"), U32Le(4), Text("abc"), {0},
                              Text("IART"), U32Le(3), Text("ab"), {0, 0},
                              Text("IXYZ"), U32Le(4), Text("own"), {0},
                              Text("IPRT"), U32Le(2), Text("5"), {0}});
  EXPECT_EQ(Rendered(tag), expected);
}

TEST(RiffInfoRender, LeavesOutWhatHasNoPlaceInAList) {
  GenericTag tag = TagOf({
      Item::Text(ItemKey::kTitle, ""),                                  // empty
      Item{ItemKey::kComment, ItemValue::Binary({1, 2}), kUnknownLanguage, {}},  // not text
      Item::Text(ItemKey::kSubtitle, "no INFO key"),
      Item::Text(Key::Other("IXY"), "three letters"),
      Item::Text(Key::Other("IXYZW"), "five letters"),
  });
  EXPECT_EQ(Rendered(tag), Bytes{});  // nothing at all, not an empty "LIST"
  tag.PushItem(Item::Text(ItemKey::kAlbum, "kept"));
  EXPECT_EQ(Rendered(tag), List(Sub("IPRD", Nul("kept"))));
  EXPECT_EQ(Rendered(GenericTag(TagFormat::kRiffInfo)), Bytes{});
}

TEST(RiffInfoRoundTrip, ListsInTheSavedLayoutComeBackByteForByte) {
  const Bytes subs = Cat({
      Sub("INAM", Nul("Title")),
      Sub("IART", Cat({kLatin1Cafe, {0}})),      // ISO-8859-1 is written back as such
      Sub("ICMT", Nul("Caf\xC3\xA9")),
      Sub("ICMT", Cat({kLatin1Cafe, {0}})),      // the same text in the other encoding
      Sub("IXYZ", Nul("own key")),
      Sub("IPRT", Nul("7")),
  });
  const GenericTag tag = Parsed(subs);
  const Bytes out = Rendered(tag);
  EXPECT_EQ(out, List(subs));
  // And the rendered list parses to the same tag.
  EXPECT_EQ(Parsed(Bytes(out.begin() + 12, out.end())), tag);
}

TEST(RiffInfoRoundTrip, WhatReadingTidiesIsWrittenTidily) {
  // The second spelling of the track key, a value without terminator and one
  // with extra NULs are written in the saved layout, and read back the same.
  const GenericTag tag = Parsed(Cat({Sub("ITRK", Nul("5")), Sub("INAM", Text("ab")), Sub("IART", Cat({Text("A"), {0, 0, 0}}))}));
  const Bytes out = Rendered(tag);
  EXPECT_EQ(out, List(Cat({Sub("IPRT", Nul("5")), Sub("INAM", Nul("ab")), Sub("IART", Nul("A"))})));
  EXPECT_EQ(Parsed(Bytes(out.begin() + 12, out.end())).items(), tag.items());
}

}  // namespace
}  // namespace tagforge::tags::riff_info
