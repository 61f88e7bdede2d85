// SPDX-License-Identifier: MIT
// A generic tag as item records and item changes applied to it: the parts
// the JavaScript tests reach only through whole files.
#include "util/item_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/vorbis/vorbis_comments.h"

namespace tagforge::util {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::RawUnit;
using tags::TagFormat;

// Writes the low 32 bits of the number, lowest byte first, so 300 becomes 2C 01 00 00.
void AppendU32Le(std::vector<uint8_t>& out, size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// A Vorbis comment list, read with kept runs from two comments on, and
// without any.
std::vector<uint8_t> CommentList(const std::vector<std::string>& comments) {
  std::vector<uint8_t> out;
  // The list opens with the length of the vendor string, zero here, so the comment count follows
  // at once.
  AppendU32Le(out, 0);
  AppendU32Le(out, comments.size());
  for (const std::string& c : comments) {
    AppendU32Le(out, c.size());
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// The smallest run to keep is the caller's choice: 2 lets neighbouring comments stay together as a
// run, while SIZE_MAX is a length no list reaches, so every comment becomes an item.
GenericTag Read(const std::vector<uint8_t>& bytes, size_t min_run) {
  auto list = tags::vorbis::ParseCommentList(bytes);
  EXPECT_TRUE(list.has_value());
  return tags::vorbis::ToGeneric(*list, nullptr, min_run);
}

TEST(ItemMapping, AChangeReadsTheSameFromATagOfKeptRunsAsFromOneOfItems) {
  // The two COMPOSER comments stand apart on purpose: reading must gather a and b under one key at
  // the place of the first. MYKEY and mykey differ only in case and read as two separate keys.
  const std::vector<uint8_t> bytes =
      CommentList({"TITLE=t", "COMPOSER=a", "MYKEY=1", "mykey=2", "OTHER=x", "COMPOSER=b", "RATING=80", "LYRICS=la"});
  struct Case {
    const char* what;
    ApiTagItemsChange change;
    ApiTagItems want;
  };
  // A replaced key moves behind the untouched ones, as COMPOSER does after LYRICS. One change to
  // MyKey takes the place of both MYKEY and mykey, and an empty value list deletes the key.
  // Ratings or lyrics left unset stay as they are, whereas an empty lyrics list removes them.
  const Case cases[] = {
      {"nothing", {}, {{{ItemKey::kTitle, {"t"}}, {ItemKey::kComposer, {"a", "b"}}, {ItemKey::kPopularimeter, {"80"}},
                        {ItemKey::kLyrics, {"la"}}},
                       {{"MYKEY", {"1"}}, {"mykey", {"2"}}, {"OTHER", {"x"}}},
                       {{80, {}, {}}},
                       {{"la", {}, {}}}}},
      {"a generic key and an other one in any case replaced, another deleted",
       {{{ItemKey::kComposer, {"c"}}}, {{"MyKey", {"3", "4"}}, {"OTHER", {}}}, {}, {}},
       {{{ItemKey::kTitle, {"t"}}, {ItemKey::kPopularimeter, {"80"}}, {ItemKey::kLyrics, {"la"}}, {ItemKey::kComposer, {"c"}}},
        {{"MyKey", {"3", "4"}}},
        {{80, {}, {}}},
        {{"la", {}, {}}}}},
      {"ratings and lyrics replaced",
       {{}, {}, std::vector<ApiRating>{{0.5, {}, {}}, {3, {}, {}}}, std::vector<ApiLyrics>{}},
       {{{ItemKey::kTitle, {"t"}}, {ItemKey::kComposer, {"a", "b"}}, {ItemKey::kPopularimeter, {"0.5", "3"}}},
        {{"MYKEY", {"1"}}, {"mykey", {"2"}}, {"OTHER", {"x"}}},
        {{0.5, {}, {}}, {3, {}, {}}},
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenericTag kept = Read(bytes, 2);
    GenericTag model = Read(bytes, SIZE_MAX);
    // Without a run in this tag both sides would hold plain items and the comparison below would
    // prove nothing.
    ASSERT_FALSE(kept.runs().empty());
    ASSERT_FALSE(RefusalOf(c.change, model));
    ASSERT_TRUE(ItemsToTag(c.change, kept));
    ASSERT_TRUE(ItemsToTag(c.change, model));
    EXPECT_EQ(kept, model);
    const ApiTagItems read = TagToItems(kept);
    EXPECT_EQ(read.items, c.want.items);
    EXPECT_EQ(read.other, c.want.other);
    EXPECT_EQ(read.ratings, c.want.ratings);
    EXPECT_EQ(read.lyrics, c.want.lyrics);
  }
}

TEST(ItemMapping, PopularimeterFramesReadAsRatingsAndKeepTheirDetailsWhenTheTextChanges) {
  GenericTag tag(TagFormat::kId3v2);
  // The body is the email, a zero byte that ends it, then the rating byte and the play counter if
  // given.
  auto popm = [](std::string email, std::vector<uint8_t> rest) {
    std::vector<uint8_t> body(email.begin(), email.end());
    body.push_back(0);
    body.insert(body.end(), rest.begin(), rest.end());
    return RawUnit{"POPM", body, 0};
  };
  // The counter bytes 0, 0, 1, 0 are big-endian and give 256 plays.
  tag.set_aside().push_back(popm("a@b", {196, 0, 0, 1, 0}));
  // An empty email and no counter: the rating 7 reads with its count unset.
  tag.set_aside().push_back(popm("", {7}));
  tag.set_aside().push_back(popm("no rating", {}));          // no rating byte: no rating
  tag.set_aside().push_back(RawUnit{"POPM", {'x', 0, 9}, 0x0C});  // kept as stored (encrypted): no rating
  const ApiTagItems read = TagToItems(tag);
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].values, (std::vector<std::string>{"196", "7"}));
  EXPECT_EQ(read.ratings, (std::vector<ApiRating>{{196, "a@b", 256}, {7, "", {}}}));

  ApiTagItemsChange change;
  // New texts pair with the old ratings by position: 10 takes over a@b and 256, 20 the empty
  // email, and 30 has no predecessor, so it starts without details.
  change.items = {{ItemKey::kPopularimeter, {"10", "20", "30"}}};
  ASSERT_FALSE(RefusalOf(change, tag));
  ASSERT_TRUE(ItemsToTag(change, tag));
  // The change replaces the whole key, so the two frames that gave no rating go as well.
  EXPECT_TRUE(tag.set_aside().empty());
  EXPECT_EQ(TagToItems(tag).ratings, (std::vector<ApiRating>{{10, "a@b", 256}, {20, "", {}}, {30, "", {}}}));
}

}  // namespace
}  // namespace tagforge::util
