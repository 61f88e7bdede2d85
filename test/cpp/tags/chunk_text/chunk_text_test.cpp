// SPDX-License-Identifier: MIT
// Text values of RIFF INFO items and AIFF text chunks: trailing NULs, the
// UTF-8-else-ISO-8859-1 rule, the stored bytes kept beside a value that was
// not UTF-8, and the bytes a save writes for each item.
#include "tags/chunk_text/chunk_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_builders.h"

namespace tagforge::tags::chunk_text {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;

const Bytes kLatin1Cafe = {'C', 'a', 'f', 0xE9};

std::string AsString(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ChunkText, TrimNulsDropsOnlyTrailingNuls) {
  const struct {
    Bytes in;
    Bytes out;
  } cases[] = {
      {{}, {}},
      {Text("abc"), Text("abc")},
      {Cat({Text("abc"), {0}}), Text("abc")},  // terminator
      {Cat({Text("ab"), {0, 0}}), Text("ab")},  // terminator and pad byte
      {{0, 0, 0}, {}},
      {Cat({Text("a"), {0}, Text("b"), {0}}), Cat({Text("a"), {0}, Text("b")})},  // a NUL inside stays
      {Cat({{0}, Text("a")}), Cat({{0}, Text("a")})},
  };
  for (const auto& c : cases) EXPECT_EQ(Bytes(TrimNuls(c.in).begin(), TrimNuls(c.in).end()), c.out) << AsString(c.in);
}

TEST(ChunkText, DecodeTakesUtf8WhenValidElseEachByteAsItsCodePoint) {
  const struct {
    const char* what;
    Bytes in;
    std::string text;
  } cases[] = {
      {"empty", {}, ""},
      {"ASCII", Text("Title 1"), "Title 1"},
      {"UTF-8", Text("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"ISO-8859-1", kLatin1Cafe, "Caf\xC3\xA9"},
      // Bytes that spell valid UTF-8 are UTF-8, whatever a writer meant.
      {"ISO-8859-1 that is valid UTF-8", {0xC3, 0xA9}, "\xC3\xA9"},
      {"a C1 control byte", {'a', 0x85}, "a\xC2\x85"},
      {"a cut-short UTF-8 sequence", {'a', 0xE2, 0x82}, "a\xC3\xA2\xC2\x82"},
      {"an overlong form", {0xC0, 0xAF}, "\xC3\x80\xC2\xAF"},
      {"a UTF-16 surrogate in UTF-8", {0xED, 0xA0, 0x80}, "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"0xFF", {0xFF}, "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.text) << c.what;
}

TEST(ChunkText, PushValueLooksTheKeyUpAndKeepsTheBytesOfNonUtf8Values) {
  GenericTag tag(TagFormat::kRiffInfo);
  PushValue(tag, "INAM", Text("Caf\xC3\xA9"));
  PushValue(tag, "IART", kLatin1Cafe);
  PushValue(tag, "IXYZ", Text("own key"));
  PushValue(tag, "icmt", Text("lower case"));
  PushValue(tag, "ICMT", {});

  const std::vector<Item> expected = {
      Item::Text(ItemKey::kTitle, "Caf\xC3\xA9"),
      Item::Text(ItemKey::kTrackArtist, "Caf\xC3\xA9"),
      Item::Text(Key::Other("IXYZ"), "own key"),
      Item::Text(ItemKey::kComment, "lower case"),
      Item::Text(ItemKey::kComment, ""),
  };
  EXPECT_EQ(tag.items(), expected);
  // Only the ISO-8859-1 value keeps its bytes, under the key as stored and
  // the index of its item.
  EXPECT_EQ(tag.set_aside(), (std::vector<RawUnit>{RawUnit{"IART", kLatin1Cafe, 1}}));

  // The key is looked up in the tag's own format.
  GenericTag aiff(TagFormat::kAiffText);
  PushValue(aiff, "NAME", kLatin1Cafe);
  PushValue(aiff, "INAM", Text("x"));
  EXPECT_EQ(aiff.items(), (std::vector<Item>{Item::Text(ItemKey::kTitle, "Caf\xC3\xA9"),
                                             Item::Text(Key::Other("INAM"), "x")}));
  EXPECT_EQ(aiff.set_aside(), (std::vector<RawUnit>{RawUnit{"NAME", kLatin1Cafe, 0}}));
}

TEST(ChunkText, EncodeGivesBackTheBytesAValueWasReadFrom) {
  // Every single byte and a few longer values, in and out again unchanged.
  std::vector<Bytes> values = {Text("plain"), Text("Caf\xC3\xA9"), kLatin1Cafe, {0xC3}, {0xE2, 0x82},
                               {0xC0, 0xAF}, {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80}, {0xC3, 0xA9, 0xE9}};
  for (int b = 0; b < 256; ++b) values.push_back({static_cast<uint8_t>(b)});
  for (const Bytes& value : values) {
    GenericTag tag(TagFormat::kRiffInfo);
    PushValue(tag, "INAM", value);
    EXPECT_EQ(Encode(tag, 0), value) << AsString(value);
  }
}

TEST(ChunkText, EncodeUsesTheStoredBytesOnlyForTheirOwnItemUnchanged) {
  // One text read twice, once in each encoding: each item keeps its own.
  GenericTag twice(TagFormat::kRiffInfo);
  PushValue(twice, "INAM", Text("Caf\xC3\xA9"));
  PushValue(twice, "INAM", kLatin1Cafe);
  EXPECT_EQ(Encode(twice, 0), Text("Caf\xC3\xA9"));
  EXPECT_EQ(Encode(twice, 1), kLatin1Cafe);

  // A changed text is written as UTF-8.
  GenericTag changed(TagFormat::kRiffInfo);
  PushValue(changed, "INAM", kLatin1Cafe);
  changed.items()[0].value.text = "Caf\xC3\xA9s";
  EXPECT_EQ(Encode(changed, 0), Text("Caf\xC3\xA9s"));

  // Another key now at the item's place, with the same text: not its bytes.
  GenericTag replaced(TagFormat::kRiffInfo);
  PushValue(replaced, "INAM", kLatin1Cafe);
  replaced.items()[0] = Item::Text(ItemKey::kTrackArtist, "Caf\xC3\xA9");
  EXPECT_EQ(Encode(replaced, 0), Text("Caf\xC3\xA9"));

  // A second spelling of a key ("ITRK" for "IPRT") still names the item's key.
  GenericTag spelled(TagFormat::kRiffInfo);
  const Bytes latin1_five = {'5', 0xB2};
  PushValue(spelled, "ITRK", latin1_five);
  ASSERT_TRUE(spelled.items()[0].key.Is(ItemKey::kTrackNumber));
  EXPECT_EQ(Encode(spelled, 0), latin1_five);
}

}  // namespace
}  // namespace tagforge::tags::chunk_text
