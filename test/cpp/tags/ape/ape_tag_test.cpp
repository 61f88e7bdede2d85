// SPDX-License-Identifier: MIT
// Footer and item parsing, with the hostile inputs a file can hold.
#include <gtest/gtest.h>

#include "tags/ape/ape_tag.h"
#include "tags/ape/ape_test_util.h"

namespace tagforge::tags::ape {
namespace {

using namespace testing;  // NOLINT

template <typename T>
std::string ErrorText(const io::Result<T>& r) {
  return r.has_value() ? "(ok)" : r.error().Text();
}

TEST(ApeFooter, ParsesFieldsOfFooterAndHeader) {
  auto footer = ParseFooter(FooterBytes(2000, 120, 3, 0x80000000u));
  ASSERT_TRUE(footer.has_value());
  EXPECT_EQ(footer->version, 2000u);
  EXPECT_EQ(footer->size, 120u);
  EXPECT_EQ(footer->item_count, 3u);
  EXPECT_TRUE(footer->has_header());
  EXPECT_FALSE(footer->is_header());
  EXPECT_EQ(footer->TotalSize(), 152u);

  auto header = ParseFooter(FooterBytes(1000, 32, 0, 0xA0000001u));
  ASSERT_TRUE(header.has_value());
  EXPECT_TRUE(header->is_header());
  EXPECT_TRUE(header->read_only());
}

TEST(ApeFooter, RefusesWhatIsNoFooterAndSizesUnder32) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  const std::string fake = "Reading: Expected a tag, found invalid data";
  Bytes short_footer = FooterBytes(2000, 64, 1, 0);
  short_footer.pop_back();
  const Case cases[] = {
      {"other magic", Cat({B("APETAGEY"), Bytes(24, 0)}), fake},
      {"cut short", short_footer, fake},
      {"empty", {}, fake},
      {"size 31", FooterBytes(2000, 31, 0, 0), "Ape: \"APE tag has an invalid size (< 32)\""},
      {"size 0", FooterBytes(2000, 0, 0, 0), "Ape: \"APE tag has an invalid size (< 32)\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(ParseFooter(c.bytes)), c.error) << c.name;
}

TEST(ApeFooter, TagMustFitInTheBytesInFrontOfIt) {
  auto footer = *ParseFooter(FooterBytes(2000, 100, 1, 0x80000000u));  // 132 bytes with header
  EXPECT_TRUE(CheckTagFits(footer, 132).has_value());
  auto status = CheckTagFits(footer, 131);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Text(), "Ape: \"APE tag has an invalid size (> file size)\"");
  // Without a header the size alone counts.
  auto bare = *ParseFooter(FooterBytes(2000, 100, 1, 0));
  EXPECT_TRUE(CheckTagFits(bare, 100).has_value());
  // The largest size field never wraps around.
  auto huge = *ParseFooter(FooterBytes(2000, 0xFFFFFFFFu, 1, 0x80000000u));
  EXPECT_FALSE(CheckTagFits(huge, 0xFFFFFFFFu).has_value());
}

TEST(ApeItems, ParsesKindsFlagsAndValues) {
  Bytes region = Cat({ItemBytes("Title", B("Song")), ItemBytes("Link", B("http://x"), kItemLocator),
                      ItemBytes("Blob", {0xFF, 0x00, 0xFE}, kItemBinary | kItemReadOnly),
                      ItemBytes("Empty", {})});
  auto items = ParseItems(region, *ParseFooter(FooterBytes(2000, static_cast<uint32_t>(32 + region.size()), 4, 0)));
  ASSERT_TRUE(items.has_value()) << ErrorText(items);
  ASSERT_EQ(items->size(), 4u);
  EXPECT_EQ((*items)[0], (RawItem{"Title", 0, B("Song")}));
  EXPECT_EQ((*items)[1], (RawItem{"Link", kItemLocator, B("http://x")}));
  EXPECT_EQ((*items)[2], (RawItem{"Blob", kItemBinary | kItemReadOnly, {0xFF, 0x00, 0xFE}}));
  EXPECT_TRUE((*items)[2].read_only());
  EXPECT_EQ((*items)[3], (RawItem{"Empty", 0, {}}));
}

TEST(ApeItems, Version1ItemsAreAllText) {
  Bytes region = ItemBytes("Title", B("Song"), kItemBinary | kItemReadOnly);
  auto items = ParseItems(region, *ParseFooter(FooterBytes(1000, static_cast<uint32_t>(32 + region.size()), 1, 0)));
  ASSERT_TRUE(items.has_value()) << ErrorText(items);
  EXPECT_EQ((*items)[0].kind(), kItemText);
  EXPECT_TRUE((*items)[0].read_only());
  // Text rules then apply to what a version 2 tag would call binary.
  Bytes bad = ItemBytes("Title", {0xFF}, kItemBinary);
  EXPECT_EQ(ErrorText(ParseItems(bad, *ParseFooter(FooterBytes(1000, static_cast<uint32_t>(32 + bad.size()), 1, 0)))),
            "Ape: \"Failed to convert text item into a UTF-8 string\"");
}

TEST(ApeItems, RefusesHostileAndMalformedItems) {
  struct Case {
    const char* name;
    Bytes region;
    uint32_t count;
    std::string error;
  };
  const std::string size = "Encountered an invalid item size, either too big or too small to be valid";
  const std::string illegal = "Ape: \"APE tag item contains an illegal key\"";
  const Case cases[] = {
      {"value length past the end", ItemBytes("Title", B("abc"), 0, 4), 1, size},
      {"value length 4 GiB", ItemBytes("Title", B("abc"), 0, 0xFFFFFFFFu), 1, size},
      {"count larger than the items", ItemBytes("Title", B("abc")), 2, size},
      {"huge count, no bytes", {}, 0xFFFFFFFFu, size},
      {"item header cut short", {5, 0, 0, 0, 0, 0}, 1, size},
      {"key without terminator", Cat({Bytes{1, 0, 0, 0, 0, 0, 0, 0}, B("Title")}), 1, size},
      {"key longer than 255", ItemBytes(std::string(256, 'K'), B("v")), 1, illegal},
      {"empty key", ItemBytes("", B("v")), 1, illegal},
      {"one-letter key", ItemBytes("K", B("v")), 1, illegal},
      {"control character", ItemBytes("Ti\ttle", B("v")), 1, illegal},
      {"DEL", ItemBytes("Ti\x7Ftle", B("v")), 1, illegal},
      {"reserved key", ItemBytes("tag", B("v")), 1, illegal},
      {"reserved key OggS", ItemBytes("OGGS", B("v")), 1, illegal},
      {"UTF-8 key", ItemBytes("Caf\xC3\xA9", B("v")), 1, illegal},
      {"non UTF-8 key", ItemBytes("Caf\xE9", B("v")), 1, "Ape: \"APE tag item contains a non UTF-8 key\""},
      {"kind 3", ItemBytes("Title", B("v"), 6), 1, "Ape: \"APE tag item contains an invalid item type\""},
      {"text not UTF-8", ItemBytes("Title", {0xC3, 0x28}), 1,
       "Ape: \"Failed to convert text item into a UTF-8 string\""},
      {"locator not UTF-8", ItemBytes("Link", {0xE9}, kItemLocator), 1,
       "Ape: \"Failed to convert locator item into a UTF-8 string\""},
  };
  for (const Case& c : cases) {
    Footer footer;
    footer.version = 2000;
    footer.size = static_cast<uint32_t>(32 + c.region.size());
    footer.item_count = c.count;
    EXPECT_EQ(ErrorText(ParseItems(c.region, footer)), c.error) << c.name;
  }
}

TEST(ApeItems, IgnoresBytesAfterTheCountedItems) {
  Bytes region = Cat({ItemBytes("Title", B("a")), Bytes(7, 0xEE)});
  Footer footer;
  footer.version = 2000;
  footer.item_count = 1;
  auto items = ParseItems(region, footer);
  ASSERT_TRUE(items.has_value()) << ErrorText(items);
  EXPECT_EQ(items->size(), 1u);
}

}  // namespace
}  // namespace tagforge::tags::ape
