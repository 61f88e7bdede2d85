// SPDX-License-Identifier: MIT
#include "tags/generic_tag.h"

#include <algorithm>

#include "tags/key_table.h"

namespace tagforge::tags {

// Edits and looks up a tag's items. AddItem and AppendItem both go through Accepts, which must
// rule out "other" keys first because known() dereferences an optional that is empty for them.
// Pointers and views returned by the lookups point into items_ and last only until it changes.
bool GenericTag::Accepts(const Key& key) const {
  return !key.is_other() && FormatAcceptsKey(format_, key.known());
}

bool GenericTag::AddItem(Item item) {
  if (!Accepts(item.key)) return false;
  // Runs after the check, so a refused item removes nothing.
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
  std::erase_if(items_, [key](const Item& i) { return i.key.Is(key); });
}

std::vector<const Item*> GenericTag::ItemsOfKey(ItemKey key) const {
  std::vector<const Item*> out;
  for (const Item& i : items_)
    if (i.key.Is(key)) out.push_back(&i);
  return out;
}

const Item* GenericTag::FirstItem(ItemKey key) const {
  for (const Item& i : items_)
    if (i.key.Is(key)) return &i;
  return nullptr;
}

std::optional<std::string_view> GenericTag::FirstText(ItemKey key) const {
  const Item* i = FirstItem(key);
  // Only the first item counts: a locator followed by a text gives nullopt.
  if (i == nullptr || i->value.kind != ValueKind::kText) return std::nullopt;
  return std::string_view(i->value.text);
}

}  // namespace tagforge::tags
