// SPDX-License-Identifier: MIT
#include "tags/chunk_text/chunk_text.h"

#include "io/text.h"
#include "tags/key_table.h"

namespace tagforge::tags::chunk_text {

// Converts stored chunk values to tag items and back to bytes. PushValue appends the item and, for
// bytes that are not UTF-8, a raw unit whose flags hold the item's position; Encode searches for
// that unit to return the original bytes. This link relies on items keeping their positions
// between the two calls.
std::span<const uint8_t> TrimNuls(std::span<const uint8_t> bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  return bytes.first(n);
}

std::string Decode(std::span<const uint8_t> bytes) {
  if (io::ValidateUtf8(bytes).has_value()) return std::string(bytes.begin(), bytes.end());
  return io::Latin1ToUtf8(bytes);
}

void PushValue(GenericTag& tag, std::string_view stored_key, std::span<const uint8_t> bytes) {
  const bool utf8 = io::ValidateUtf8(bytes).has_value();
  // Taken before the push, so it equals the position the new item receives; read afterwards it
  // would be one too high, and Encode would miss the unit.
  const auto index = static_cast<uint32_t>(tag.items().size());
  tag.PushItem(Item::Text(KeyFromStored(stored_key, tag.format()),
                          utf8 ? std::string(bytes.begin(), bytes.end()) : io::Latin1ToUtf8(bytes)));
  if (!utf8) tag.set_aside().push_back(RawUnit{std::string(stored_key), {bytes.begin(), bytes.end()}, index});
}

std::vector<uint8_t> Encode(const GenericTag& tag, size_t index) {
  const Item& item = tag.items()[index];
  const std::string& text = item.value.text;
  for (const RawUnit& unit : tag.set_aside()) {
    // By generic key, not stored key: a value read under a second spelling
    // of its key ("ITRK") is written under the first ("IPRT").
    if (unit.flags == index && KeyFromStored(unit.id, tag.format()) == item.key &&
        io::Latin1ToUtf8(unit.data) == text)
      return unit.data;
  }
  return {text.begin(), text.end()};
}

}  // namespace tagforge::tags::chunk_text
