// SPDX-License-Identifier: MIT
// The format-independent form of one tag: its format, ordered items, ordered
// pictures and the raw frames or atoms set aside because no generic key
// holds them. Operations change fields only through AddItem, AppendItem and
// RemoveKey; readers fill tags directly with PushItem and PushRun.
//
// A long list read from a file may keep stretches of its items as the bytes
// they were read from (kept runs), decoded only when looked at, so that a
// list of millions costs its bytes rather than an object per item. items()
// is the items held as objects; AllItems() and the lookups by key see both.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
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

/// The generic keys among a run's items.
using ItemKeySet = std::bitset<256>;

/// Consecutive items kept as the bytes they were read from, back to back.
/// A reader keeps only items whose save writes back exactly those bytes, so
/// that its format's renderer may copy a run whole.
struct KeptRun {
  /// Decodes the item stored at offset `at` of `bytes` into `out`; returns
  /// the offset of the next item. The reader has checked every length.
  using Decode = size_t (*)(std::span<const uint8_t> bytes, size_t at, Item& out);

  std::shared_ptr<const std::vector<uint8_t>> owner;  ///< holds `bytes`
  std::span<const uint8_t> bytes;
  uint64_t count = 0;
  ItemKeySet keys;  ///< generic keys of its items ("other" keys are not in it)
  Decode decode = nullptr;
  /// Items held as objects in front of the run (its place in the order).
  size_t anchor = 0;

  bool HasKey(ItemKey key) const { return keys.test(static_cast<size_t>(key)); }
};

class GenericTag;

/// Every item of a tag in order, kept runs decoded one item at a time. An
/// item from a run is valid until the iterator moves.
class ItemIterator {
 public:
  using value_type = Item;
  using difference_type = std::ptrdiff_t;

  ItemIterator() = default;
  explicit ItemIterator(const GenericTag& tag) : tag_(&tag) { Next(); }
  ItemIterator(const ItemIterator& other) { *this = other; }
  ItemIterator& operator=(const ItemIterator& other);
  const Item& operator*() const { return *current_; }
  const Item* operator->() const { return current_; }
  ItemIterator& operator++() {
    Next();
    return *this;
  }
  bool operator==(const ItemIterator& other) const { return current_ == nullptr && other.current_ == nullptr; }
  /// Whether the current item is decoded from a kept run.
  bool from_run() const { return current_ == &decoded_; }

 private:
  void Next();

  const GenericTag* tag_ = nullptr;
  size_t owned_ = 0;  // the next item held as an object
  size_t run_ = 0;    // the next run, or the current one while in_run_
  bool in_run_ = false;
  size_t at_ = 0;
  uint64_t left_ = 0;
  Item decoded_ = Item::Text(ItemKey::kTitle, {});
  const Item* current_ = nullptr;
};

struct ItemRange {
  const GenericTag* tag;
  ItemIterator begin() const { return ItemIterator(*tag); }
  ItemIterator end() const { return {}; }
};

class GenericTag {
 public:
  explicit GenericTag(TagFormat format) : format_(format) {}

  TagFormat format() const { return format_; }
  /// The items held as objects (a tag without kept runs: all of them).
  const std::vector<Item>& items() const { return items_; }
  std::vector<Item>& items() { return items_; }
  /// Every item in order, kept runs included.
  ItemRange AllItems() const { return ItemRange{this}; }
  const std::vector<KeptRun>& runs() const { return runs_; }
  std::vector<KeptRun>& runs() { return runs_; }
  /// The number of items, kept runs included.
  uint64_t ItemCount() const;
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
  /// Removes every item of the "other" key `text`, its letters compared
  /// without regard to ASCII case when `ignore_ascii_case`.
  void RemoveOther(std::string_view text, bool ignore_ascii_case);
  std::vector<const Item*> ItemsOfKey(ItemKey key) const;
  /// The first item of the key, if there is one.
  const Item* FirstItem(ItemKey key) const;
  /// The text of the first item of the key when that item is text.
  std::optional<std::string_view> FirstText(ItemKey key) const;

  /// Calls `visit(item)` for each item of the key in order until it returns
  /// false; kept runs without the key are passed over undecoded.
  template <typename Visit>
  void ForEachItemOfKey(ItemKey key, Visit visit) const;
  /// The same for the items whose generic key is in `keys`.
  template <typename Visit>
  void ForEachItemIn(const ItemKeySet& keys, Visit visit) const;
  /// Visits the held items and the kept runs in order: `on_item(item)`,
  /// `on_run(run)`, until one returns false.
  template <typename OnItem, typename OnRun>
  void ForEachPiece(OnItem on_item, OnRun on_run) const;

  /// For readers: appends without the acceptance rule ("other" keys too).
  void PushItem(Item item) { items_.push_back(std::move(item)); }
  /// For readers: appends a kept run (of at least one item).
  void PushRun(KeptRun run);

  bool IsEmpty() const { return items_.empty() && runs_.empty() && pictures_.empty() && set_aside_.empty(); }
  /// Equal format, items in order (however held), pictures and set-aside units.
  bool operator==(const GenericTag& other) const;

 private:
  friend class ItemIterator;
  // Where the item of a lookup by key lives: held, or decoded from a run
  // into the lookup cache.
  const Item* Keep(const Item& item, bool from_run) const;
  // Removes the items whose key `matches`, splitting the kept runs that
  // `may_hold` says may hold one.
  template <typename Matches, typename MayHold>
  void RemoveMatching(Matches matches, MayHold may_hold);

  TagFormat format_;
  std::vector<Item> items_;
  std::vector<KeptRun> runs_;  // in order; anchors never decrease
  // Items of kept runs handed out by FirstItem and ItemsOfKey, so that their
  // pointers hold until the tag changes.
  mutable std::deque<Item> looked_up_;
  std::vector<Picture> pictures_;
  std::vector<RawUnit> set_aside_;
};

/// Builds a tag's kept runs while a reader walks its list: an item that a
/// save writes back byte for byte joins the current stretch, anything else
/// ends it (Close). A stretch of at least `min_run` items becomes a run, a
/// shorter one held items. Until Finish, runs point into the list's bytes.
class RunBuilder {
 public:
  RunBuilder(GenericTag& tag, KeptRun::Decode decode, size_t min_run)
      : tag_(tag), decode_(decode), min_run_(min_run) {}

  /// A kept item stored at [start, end), with its generic key (nullopt for
  /// an "other" key). One that does not follow the last ends the stretch.
  void Keep(const uint8_t* start, const uint8_t* end, std::optional<ItemKey> key);
  /// Ends the stretch.
  void Close();
  /// Closes, then gives the runs their bytes: `storage` itself (taken from
  /// the caller) when it holds them and they are most of it, else a copy of
  /// the tag's own. `storage` may be null, and is left alone without runs.
  void Finish(std::vector<uint8_t>* storage);

 private:
  GenericTag& tag_;
  KeptRun::Decode decode_;
  size_t min_run_;
  const uint8_t* start_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t count_ = 0;
  ItemKeySet keys_;
  uint64_t run_bytes_ = 0;
};

/// Calls `visit(item)` for each item of `run` in order until it returns
/// false; false when it did.
template <typename Visit>
bool ForEachItemOfRun(const KeptRun& run, Visit visit) {
  Item decoded = Item::Text(ItemKey::kTitle, {});
  size_t at = 0;
  for (uint64_t i = 0; i < run.count; ++i) {
    at = run.decode(run.bytes, at, decoded);
    if (!visit(static_cast<const Item&>(decoded))) return false;
  }
  return true;
}

template <typename OnItem, typename OnRun>
void GenericTag::ForEachPiece(OnItem on_item, OnRun on_run) const {
  size_t held = 0;
  for (const KeptRun& run : runs_) {
    for (; held < run.anchor; ++held)
      if (!on_item(items_[held])) return;
    if (!on_run(run)) return;
  }
  for (; held < items_.size(); ++held)
    if (!on_item(items_[held])) return;
}

template <typename Visit>
void GenericTag::ForEachItemIn(const ItemKeySet& keys, Visit visit) const {
  auto wanted = [&](const Item& item) { return !item.key.is_other() && keys.test(static_cast<size_t>(item.key.known())); };
  ForEachPiece([&](const Item& item) { return !wanted(item) || visit(item); },
               [&](const KeptRun& run) {
                 if ((run.keys & keys).none()) return true;
                 return ForEachItemOfRun(run, [&](const Item& item) { return !wanted(item) || visit(item); });
               });
}

template <typename Visit>
void GenericTag::ForEachItemOfKey(ItemKey key, Visit visit) const {
  ItemKeySet keys;
  keys.set(static_cast<size_t>(key));
  ForEachItemIn(keys, visit);
}

}  // namespace tagforge::tags
