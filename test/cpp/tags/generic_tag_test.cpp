// SPDX-License-Identifier: MIT
// Adding, appending and removing items under the acceptance rule.
#include "tags/generic_tag.h"

#include <gtest/gtest.h>

namespace tagforge::tags {
namespace {

// An item with a value of any kind.
Item WithValue(ItemKey key, ItemValue value) {
  // Item::Text only serves to set the key here; the empty text is replaced at once, which allows a
  // value of another kind under a key that normally holds text.
  Item item = Item::Text(key, "");
  item.value = std::move(value);
  return item;
}

// Keeps the stored order, so the comparisons below check positions as well as contents.
std::vector<std::string> Texts(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const Item& i : tag.items()) out.push_back(i.value.text);
  return out;
}

// PushItem keeps duplicates, so the tag starts as Jazz, T, Funk. AddItem drops both genres and
// puts Rock at the end instead of in the first free place; AppendItem removes nothing.
TEST(GenericTag, AddReplacesEveryItemOfTheKeyAndAppendsLast) {
  GenericTag tag(TagFormat::kVorbisComments);
  tag.PushItem(Item::Text(ItemKey::kGenre, "Jazz"));
  tag.PushItem(Item::Text(ItemKey::kTitle, "T"));
  tag.PushItem(Item::Text(ItemKey::kGenre, "Funk"));
  EXPECT_TRUE(tag.AddItem(Item::Text(ItemKey::kGenre, "Rock")));
  EXPECT_EQ(Texts(tag), (std::vector<std::string>{"T", "Rock"}));

  EXPECT_TRUE(tag.AppendItem(Item::Text(ItemKey::kGenre, "Pop")));
  EXPECT_EQ(Texts(tag), (std::vector<std::string>{"T", "Rock", "Pop"}));
  auto genres = tag.ItemsOfKey(ItemKey::kGenre);
  ASSERT_EQ(genres.size(), 2u);
  EXPECT_EQ(genres[0]->value.text, "Rock");
  EXPECT_EQ(genres[1]->value.text, "Pop");
}

TEST(GenericTag, RefusedItemsLeaveTheTagAlone) {
  GenericTag tag(TagFormat::kId3v2);
  tag.PushItem(Item::Text(ItemKey::kYear, "1999"));  // readers may push anything
  // The acceptance check has to come before the removal of old items. In the other order a refused
  // "2000" would already have deleted "1999".
  EXPECT_FALSE(tag.AddItem(Item::Text(ItemKey::kYear, "2000")));
  EXPECT_EQ(Texts(tag), (std::vector<std::string>{"1999"}));
  EXPECT_FALSE(tag.AppendItem(Item::Text(Key::Other("TXYZ"), "x")));
  EXPECT_FALSE(tag.AddItem(Item::Text(Key::Other("TIT2"), "x")));  // "other" even if it names a frame
  EXPECT_EQ(tag.items().size(), 1u);

  GenericTag id3v1(TagFormat::kId3v1);
  // The key refused for ID3v2 above is accepted here: the answer depends on the format the tag was
  // made with.
  EXPECT_TRUE(id3v1.AddItem(Item::Text(ItemKey::kYear, "1999")));
  EXPECT_FALSE(id3v1.AddItem(Item::Text(ItemKey::kAlbumArtist, "A")));
  EXPECT_FALSE(id3v1.AddItem(Item::Text(ItemKey::kTrackTotal, "9")));
}

TEST(GenericTag, FirstTextIsTheFirstItemOnlyWhenItIsText) {
  GenericTag tag(TagFormat::kApe);
  EXPECT_EQ(tag.FirstText(ItemKey::kTitle), std::nullopt);
  tag.PushItem(WithValue(ItemKey::kTitle, ItemValue::Binary({1, 2})));
  tag.PushItem(Item::Text(ItemKey::kTitle, "later"));
  // Only the first item of the key is looked at, so the binary value hides the text behind it.
  EXPECT_EQ(tag.FirstText(ItemKey::kTitle), std::nullopt);
  tag.RemoveKey(ItemKey::kTitle);
  EXPECT_TRUE(tag.items().empty());
  // An empty text is still a value, distinct from the nullopt of a missing key.
  tag.PushItem(Item::Text(ItemKey::kTitle, ""));
  EXPECT_EQ(tag.FirstText(ItemKey::kTitle), "");
}

}  // namespace
}  // namespace tagforge::tags
