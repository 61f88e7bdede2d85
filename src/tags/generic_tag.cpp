// SPDX-License-Identifier: MIT
#include "tags/generic_tag.h"

#include <algorithm>

#include "io/text.h"
#include "tags/key_table.h"

namespace tagforge::tags {

// Walks, looks up, edits and compares the items of a tag that holds some as objects and some as
// undecoded byte runs. A run's anchor, the number of held items in front of it, is what merges the
// two lists into one order. RunBuilder makes the runs: Keep grows a stretch, Close turns it into a
// run or into held items, and Finish comes last because it gives the runs an owner for their
// bytes.
ItemIterator& ItemIterator::operator=(const ItemIterator& other) {
  if (this == &other) return *this;
  tag_ = other.tag_;
  owned_ = other.owned_;
  run_ = other.run_;
  in_run_ = other.in_run_;
  at_ = other.at_;
  left_ = other.left_;
  decoded_ = other.decoded_;
  // A decoded item is the copy's own.
  current_ = other.from_run() ? &decoded_ : other.current_;
  return *this;
}

void ItemIterator::Next() {
  const std::vector<KeptRun>& runs = tag_->runs_;
  for (;;) {
    if (in_run_) {
      if (left_ > 0) {
        const KeptRun& run = runs[run_];
        at_ = run.decode(run.bytes, at_, decoded_);
        --left_;
        current_ = &decoded_;
        return;
      }
      in_run_ = false;
      ++run_;
      continue;
    }
    // Tested before the held items and again after each run, so runs with equal anchors follow one
    // another. With anchor 2 the run starts once items 0 and 1 have been handed out and owned_ is
    // 2.
    if (run_ < runs.size() && runs[run_].anchor == owned_) {
      in_run_ = true;
      at_ = 0;
      left_ = runs[run_].count;
      continue;
    }
    if (owned_ < tag_->items_.size()) {
      current_ = &tag_->items_[owned_++];
      return;
    }
    // A null current item is the end state that comparison with a default iterator tests for.
    current_ = nullptr;
    return;
  }
}

uint64_t GenericTag::ItemCount() const {
  uint64_t count = items_.size();
  for (const KeptRun& run : runs_) count += run.count;
  return count;
}

void GenericTag::PushRun(KeptRun run) {
  // With three items held the anchor is 3, and items pushed later come after the run.
  run.anchor = items_.size();
  runs_.push_back(std::move(run));
}

bool GenericTag::Accepts(const Key& key) const {
  // The test for an "other" key must come first, since known() reads an optional that is empty for
  // such a key.
  return !key.is_other() && FormatAcceptsKey(format_, key.known());
}

bool GenericTag::AddItem(Item item) {
  if (!Accepts(item.key)) return false;
  // Runs after the acceptance check, so a refused item removes nothing. The new item goes to the
  // end of the order, not to the place of the old one.
  RemoveKey(item.key.known());
  items_.push_back(std::move(item));
  return true;
}

bool GenericTag::AppendItem(Item item) {
  if (!Accepts(item.key)) return false;
  items_.push_back(std::move(item));
  return true;
}

void GenericTag::RemoveKey(ItemKey key) {
  RemoveMatching([key](const Key& k) { return k.Is(key); },
                 [key](const KeptRun& run) { return run.HasKey(key); });
}

void GenericTag::RemoveOther(std::string_view text, bool ignore_ascii_case) {
  auto matches = [&](const Key& k) {
    if (!k.is_other()) return false;
    return ignore_ascii_case ? io::EqualsIgnoreAsciiCase(k.other_text(), text) : k.other_text() == text;
  };
  // A run's key set names its generic keys only: any run may hold the key.
  RemoveMatching(matches, [](const KeptRun&) { return true; });
}

template <typename Matches, typename MayHold>
void GenericTag::RemoveMatching(Matches matches, MayHold may_hold) {
  // Ends the life of pointers handed out by earlier lookups, even when nothing matches; those to
  // held items go too, as items_ is rebuilt below.
  looked_up_.clear();
  // Runs keep their place: each anchor loses the held items removed in
  // front of it.
  size_t removed = 0;
  size_t next_run = 0;
  // Called before the item at index is judged, because that item stands behind a run anchored
  // there. With items 0 and 3 removed, a run at anchor 3 moves to 2. Each run is adjusted once,
  // which relies on anchors being in ascending order.
  auto settle_runs_before = [&](size_t index) {
    for (; next_run < runs_.size() && runs_[next_run].anchor <= index; ++next_run) runs_[next_run].anchor -= removed;
  };
  std::vector<Item> kept;
  kept.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    settle_runs_before(i);
    if (matches(items_[i].key)) {
      ++removed;
    } else {
      kept.push_back(std::move(items_[i]));
    }
  }
  // Runs behind the last held item are reached only here.
  settle_runs_before(items_.size());
  items_ = std::move(kept);

  // A run holding the key splits into the stretches between its items of
  // the key.
  std::vector<KeptRun> runs;
  runs.reserve(runs_.size());
  Item decoded = Item::Text(ItemKey::kTitle, {});
  for (KeptRun& run : runs_) {
    if (!may_hold(run)) {
      runs.push_back(std::move(run));
      continue;
    }
    // The copy keeps the owner, decoder and settled anchor, so all parts share one buffer and one
    // anchor and stay in order by their place in the list.
    KeptRun part = run;
    part.count = 0;
    part.keys.reset();
    size_t start = 0;
    size_t at = 0;
    // Emits the stretch from start up to end, or nothing when it has no items, so matches at
    // either edge or side by side leave no empty run. Five items with the third matching become
    // two runs of two.
    auto close = [&](size_t end) {
      if (part.count > 0) {
        part.bytes = run.bytes.subspan(start, end - start);
        runs.push_back(part);
      }
      part.count = 0;
      part.keys.reset();
    };
    for (uint64_t i = 0; i < run.count; ++i) {
      const size_t next = run.decode(run.bytes, at, decoded);
      if (matches(decoded.key)) {
        close(at);
        start = next;
      } else {
        ++part.count;
        if (!decoded.key.is_other()) part.keys.set(static_cast<size_t>(decoded.key.known()));
      }
      at = next;
    }
    close(at);
  }
  runs_ = std::move(runs);
}

const Item* GenericTag::Keep(const Item& item, bool from_run) const {
  if (!from_run) return &item;
  // Appending to a deque leaves its existing elements in place, so pointers from earlier lookups
  // stay valid. The copy is needed because the decoded item is overwritten by the next one.
  looked_up_.push_back(item);
  return &looked_up_.back();
}

std::vector<const Item*> GenericTag::ItemsOfKey(ItemKey key) const {
  std::vector<const Item*> out;
  if (runs_.empty()) {
    for (const Item& i : items_)
      if (i.key.Is(key)) out.push_back(&i);
    return out;
  }
  ForEachItemOfKey(key, [&](const Item& item) {
    // The visitor gets no word of where an item lives; an address inside the items_ array marks a
    // held one.
    const bool held = &item >= items_.data() && &item < items_.data() + items_.size();
    out.push_back(Keep(item, !held));
    return true;
  });
  return out;
}

const Item* GenericTag::FirstItem(ItemKey key) const {
  const Item* found = nullptr;
  ForEachItemOfKey(key, [&](const Item& item) {
    const bool held = &item >= items_.data() && &item < items_.data() + items_.size();
    found = Keep(item, !held);
    return false;
  });
  return found;
}

std::optional<std::string_view> GenericTag::FirstText(ItemKey key) const {
  const Item* i = FirstItem(key);
  // Only the first item counts: a locator or binary value there gives nullopt even if a text item
  // follows. The returned view points into that item's text.
  if (i == nullptr || i->value.kind != ValueKind::kText) return std::nullopt;
  return std::string_view(i->value.text);
}

void RunBuilder::Keep(const uint8_t* start, const uint8_t* end, std::optional<ItemKey> key) {
  // A run is decoded and copied as one unbroken stretch, so a gap in front of this item has to
  // start a new one.
  if (count_ > 0 && start != end_) Close();
  if (count_ == 0) start_ = start;
  end_ = end;
  ++count_;
  if (key) keys_.set(static_cast<size_t>(*key));
}

void RunBuilder::Close() {
  if (count_ == 0) return;
  const std::span<const uint8_t> bytes(start_, end_);
  if (count_ >= min_run_) {
    KeptRun run;
    run.bytes = bytes;
    run.count = count_;
    run.keys = keys_;
    run.decode = decode_;
    tag_.PushRun(std::move(run));
    run_bytes_ += bytes.size();
  } else {
    // Too short for a run: the items are decoded and pushed as objects now, which keeps them in
    // front of whatever the reader adds next.
    size_t at = 0;
    for (uint64_t i = 0; i < count_; ++i) {
      Item item = Item::Text(ItemKey::kTitle, {});
      at = decode_(bytes, at, item);
      tag_.PushItem(std::move(item));
    }
  }
  count_ = 0;
  keys_.reset();
}

void RunBuilder::Finish(std::vector<uint8_t>* storage) {
  Close();
  std::vector<KeptRun>& runs = tag_.runs();
  if (runs.empty()) return;
  std::shared_ptr<const std::vector<uint8_t>> owner;
  // Taking a buffer that is mostly other bytes (a picture beside a long
  // list) would keep those alive for the tag's life.
  if (storage != nullptr && !storage->empty() && storage->size() <= 2 * run_bytes_) {
    // Moving a vector keeps its bytes where they are.
    owner = std::make_shared<const std::vector<uint8_t>>(std::move(*storage));
  } else {
    // Used when storage is null, empty or more than twice the run bytes: with 600 run bytes a
    // buffer of 1200 is taken over, while one of 1300 leads to a copy.
    auto own = std::make_shared<std::vector<uint8_t>>();
    own->reserve(static_cast<size_t>(run_bytes_));
    for (const KeptRun& run : runs) own->insert(own->end(), run.bytes.begin(), run.bytes.end());
    size_t at = 0;
    for (KeptRun& run : runs) {
      // Done only after all bytes are in, since the loop above still reads the old spans and the
      // new buffer must not move once pointed into.
      run.bytes = std::span<const uint8_t>(own->data() + at, run.bytes.size());
      at += run.bytes.size();
    }
    owner = std::move(own);
  }
  // The runs share one owner, so the buffer lives until the last run or copied tag that refers to
  // it is gone.
  for (KeptRun& run : runs) run.owner = owner;
}

bool GenericTag::operator==(const GenericTag& other) const {
  if (format_ != other.format_ || pictures_ != other.pictures_ || set_aside_ != other.set_aside_) return false;
  if (runs_.empty() && other.runs_.empty()) return items_ == other.items_;
  // Equal counts make both iterators end together, so the loop needs to test only the first.
  if (ItemCount() != other.ItemCount()) return false;
  ItemIterator a(*this), b(other);
  for (; a != ItemIterator(); ++a, ++b)
    if (!(*a == *b)) return false;
  return true;
}

}  // namespace tagforge::tags
