// SPDX-License-Identifier: MIT
// The format-independent form of one tag: its format, ordered items, ordered
// pictures and the raw frames or atoms set aside because no generic key
// holds them. Operations change fields only through AddItem, AppendItem and
// RemoveKey; readers fill tags directly with PushItem.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/item_key.h"
#include "tags/picture.h"

namespace tagforge::tags {

enum class TagFormat : uint8_t {
  kApe,
  kId3v1,
  kId3v2,
  kMp4Ilst,
  kVorbisComments,
  kRiffInfo,
  kAiffText,
};

/// A generic key, or an "other" key holding a stored key's own text.
class Key {
 public:
  Key(ItemKey key) : known_(key) {}  // NOLINT: a generic key is a key
  static Key Other(std::string text) {
    Key k;
    k.other_ = std::move(text);
    return k;
  }
  bool is_other() const { return !known_.has_value(); }
  /// Only for a generic key.
  ItemKey known() const { return *known_; }
  /// Only for an "other" key.
  const std::string& other_text() const { return other_; }
  bool Is(ItemKey key) const { return known_ == key; }
  bool operator==(const Key&) const = default;

 private:
  Key() = default;
  std::optional<ItemKey> known_;
  std::string other_;
};

enum class ValueKind : uint8_t { kText, kLocator, kBinary };

struct ItemValue {
  ValueKind kind = ValueKind::kText;
  std::string text;            ///< text or locator (UTF-8)
  std::vector<uint8_t> bytes;  ///< binary value

  static ItemValue Text(std::string t) { return {ValueKind::kText, std::move(t), {}}; }
  static ItemValue Locator(std::string t) { return {ValueKind::kLocator, std::move(t), {}}; }
  static ItemValue Binary(std::vector<uint8_t> b) { return {ValueKind::kBinary, {}, std::move(b)}; }
  bool operator==(const ItemValue&) const = default;
};

inline constexpr std::array<char, 3> kUnknownLanguage = {'X', 'X', 'X'};

struct Item {
  Key key;
  ItemValue value;
  std::array<char, 3> language = kUnknownLanguage;
  std::string description;

  static Item Text(Key key, std::string text) {
    return {std::move(key), ItemValue::Text(std::move(text)), kUnknownLanguage, {}};
  }
  bool operator==(const Item&) const = default;
};

/// A frame (ID3v2) or atom (MP4) kept whole because no item holds it. The
/// owning format decides what `id`, `data` and `flags` mean.
struct RawUnit {
  std::string id;
  std::vector<uint8_t> data;
  uint32_t flags = 0;
  bool operator==(const RawUnit&) const = default;
};

class GenericTag {
 public:
  explicit GenericTag(TagFormat format) : format_(format) {}

  TagFormat format() const { return format_; }
  const std::vector<Item>& items() const { return items_; }
  std::vector<Item>& items() { return items_; }
  const std::vector<Picture>& pictures() const { return pictures_; }
  std::vector<Picture>& pictures() { return pictures_; }
  const std::vector<RawUnit>& set_aside() const { return set_aside_; }
  std::vector<RawUnit>& set_aside() { return set_aside_; }

  /// The acceptance rule: a generic key with a stored key in this format.
  /// "Other" keys are never accepted this way.
  bool Accepts(const Key& key) const;
  /// Acceptance rule, then removes every item of the key and appends.
  bool AddItem(Item item);
  /// Acceptance rule, then appends.
  bool AppendItem(Item item);
  void RemoveKey(ItemKey key);
  std::vector<const Item*> ItemsOfKey(ItemKey key) const;
  /// The first item of the key, if there is one.
  const Item* FirstItem(ItemKey key) const;
  /// The text of the first item of the key when that item is text.
  std::optional<std::string_view> FirstText(ItemKey key) const;

  /// For readers: appends without the acceptance rule ("other" keys too).
  void PushItem(Item item) { items_.push_back(std::move(item)); }

  bool IsEmpty() const { return items_.empty() && pictures_.empty() && set_aside_.empty(); }
  bool operator==(const GenericTag&) const = default;

 private:
  TagFormat format_;
  std::vector<Item> items_;
  std::vector<Picture> pictures_;
  std::vector<RawUnit> set_aside_;
};

}  // namespace tagforge::tags
