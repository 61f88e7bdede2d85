// SPDX-License-Identifier: MIT
// APE items to the generic tag and back: the "Track"/"Disc" pairs, value
// kinds, pictures as "Cover Art (...)" binary items, and the APEv2 layout
// with read-only items kept.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "io/byte_writer.h"
#include "io/text.h"
#include "tags/ape/ape_tag.h"
#include "tags/key_table.h"

namespace tagforge::tags::ape {
namespace {

// Indexed by picture type code.
constexpr std::array<std::string_view, 21> kPictureKeys = {
    "Cover Art (Other)",
    "Cover Art (Png Icon)",
    "Cover Art (Icon)",
    "Cover Art (Front)",
    "Cover Art (Back)",
    "Cover Art (Leaflet)",
    "Cover Art (Media)",
    "Cover Art (Lead Artist)",
    "Cover Art (Artist)",
    "Cover Art (Conductor)",
    "Cover Art (Band)",
    "Cover Art (Composer)",
    "Cover Art (Lyricist)",
    "Cover Art (Recording Location)",
    "Cover Art (During Recording)",
    "Cover Art (During Performance)",
    "Cover Art (Video Capture)",
    "Cover Art (Fish)",
    "Cover Art (Illustration)",
    "Cover Art (Band Logotype)",
    "Cover Art (Publisher Logotype)",
};

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The file name a picture without a description is stored under, after
// the type its bytes have: readers take an item with an empty name for an
// attachment, not a picture.
std::string_view DefaultPictureName(MimeKind sniffed) {
  switch (sniffed) {
    case MimeKind::kPng: return "cover.png";
    case MimeKind::kGif: return "cover.gif";
    case MimeKind::kBmp: return "cover.bmp";
    case MimeKind::kTiff: return "cover.tiff";
    default: return "cover.jpg";
  }
}

MimeKind SniffedKind(const Picture& p) {
  auto mime = CoverArtMimeOf(p.data);
  return mime ? mime->kind : MimeKind::kNone;
}

// A picture item's value is by convention a description (a file name, as a
// rule), a byte 0 and the image. Some writers store the bare image, whose own
// bytes hold zeros, so the split is taken only when what follows it is an
// image, or when what precedes it is a text and the bare value is no image.
Picture PictureFromValue(uint8_t type_code, std::span<const uint8_t> value) {
  Picture p;
  p.type_code = type_code;
  std::span<const uint8_t> description;
  std::span<const uint8_t> image = value;
  auto zero = std::find(value.begin(), value.end(), uint8_t{0});
  if (zero != value.end()) {
    std::span<const uint8_t> before(value.begin(), zero);
    std::span<const uint8_t> after(zero + 1, value.end());
    const bool text_before = io::ValidateUtf8(before).has_value();
    if (text_before && (CoverArtMimeOf(after) || !CoverArtMimeOf(value))) {
      description = before;
      image = after;
    }
  }
  p.data.assign(image.begin(), image.end());
  if (auto mime = CoverArtMimeOf(p.data)) p.mime = *mime;
  // The name a save gives a picture without a description reads as none,
  // so that such a picture reads back as it was written.
  if (!description.empty() && AsText(description) != DefaultPictureName(p.mime.kind))
    p.description = std::string(AsText(description));
  return p;
}

std::vector<uint8_t> PictureValue(const Picture& p) {
  std::vector<uint8_t> value;
  const std::string_view description =
      p.description && !p.description->empty() ? std::string_view(*p.description) : DefaultPictureName(SniffedKind(p));
  value.reserve(description.size() + 1 + p.data.size());
  value.insert(value.end(), description.begin(), description.end());
  value.push_back(0);
  value.insert(value.end(), p.data.begin(), p.data.end());
  return value;
}

Item ItemFromRaw(const ItemView& raw) {
  Item item = Item::Text(KeyFromStored(raw.key, TagFormat::kApe), {});
  switch (raw.kind()) {
    case kItemBinary: item.value = ItemValue::Binary({raw.value.begin(), raw.value.end()}); break;
    case kItemLocator: item.value = ItemValue::Locator(std::string(AsText(raw.value))); break;
    default: item.value = ItemValue::Text(std::string(AsText(raw.value))); break;
  }
  return item;
}

// Pushes the number and, when the text holds a "/", the total, untrimmed.
void PushPair(GenericTag& tag, std::string_view text, ItemKey number, ItemKey total) {
  const size_t slash = text.find('/');
  tag.PushItem(Item::Text(number, std::string(text.substr(0, slash))));
  if (slash != std::string_view::npos) tag.PushItem(Item::Text(total, std::string(text.substr(slash + 1))));
}

// The "Track"/"Disc" text: number "/" total, the number alone, or "0/" total.
std::optional<std::string> PairText(const GenericTag& tag, ItemKey number, ItemKey total) {
  auto first_text = [&](ItemKey key) -> const std::string* {
    for (const Item& i : tag.items())
      if (i.key.Is(key) && i.value.kind == ValueKind::kText) return &i.value.text;
    return nullptr;
  };
  const std::string* n = first_text(number);
  const std::string* t = first_text(total);
  if (n == nullptr && t == nullptr) return std::nullopt;
  if (t == nullptr) return *n;
  return (n != nullptr ? *n : std::string("0")) + "/" + *t;
}

bool IsPairKey(const Key& key) {
  return key.Is(ItemKey::kTrackNumber) || key.Is(ItemKey::kTrackTotal) || key.Is(ItemKey::kDiscNumber) ||
         key.Is(ItemKey::kDiscTotal);
}

struct OutItem {
  std::string_view key;
  uint32_t flags;
  std::span<const uint8_t> value;
  const KeptRun* run = nullptr;  ///< a kept run, written as it was read
};

// The stored key of an item that is no number pair, or nothing when the
// format cannot hold it.
std::optional<std::string_view> StoredKeyOf(const Item& item) {
  std::string_view key;
  if (item.key.is_other()) {
    key = item.key.other_text();
  } else if (auto stored = StoredKeyFor(item.key.known(), TagFormat::kApe)) {
    key = *stored;
  } else {
    return std::nullopt;
  }
  // A key the format forbids would make the whole tag unreadable.
  if (!IsValidKey(key)) return std::nullopt;
  return key;
}

// The key by which a kept read-only item replaces the tag's items: the
// spelling saving writes, upper-cased.
std::string GroupKey(std::string_view key) {
  const Key generic = KeyFromStored(key, TagFormat::kApe);
  if (!generic.is_other()) {
    if (auto stored = StoredKeyFor(generic.known(), TagFormat::kApe)) return io::AsciiUpper(*stored);
  }
  return io::AsciiUpper(key);
}

// Whether a key of a kept run also stands elsewhere in the tag or among the
// kept read-only items, so that its value would be joined or give way. Keys
// are compared by a hash of their upper-cased text, which may only find a
// meeting too many.
bool RunKeysMeetOthers(const GenericTag& tag, const std::vector<RawItem>& kept) {
  std::vector<uint64_t> keys;  // the hash, its lowest bit set for a run's key
  auto add = [&](std::string_view key, bool in_run) {
    keys.push_back((std::hash<std::string>{}(io::AsciiUpper(key)) & ~uint64_t{1}) | uint64_t{in_run});
  };
  for (const KeptRun& run : tag.runs()) {
    size_t at = 0;
    for (uint64_t i = 0; i < run.count; ++i) {
      const uint32_t value_size = io::LoadU32Le(run.bytes.data() + at);
      const std::string_view key(reinterpret_cast<const char*>(run.bytes.data() + at + 8));
      add(key, true);
      at += 8 + key.size() + 1 + value_size;
    }
  }
  for (const Item& item : tag.items())
    if (auto key = StoredKeyOf(item)) add(*key, false);
  for (const RawItem& item : kept) add(GroupKey(item.key), false);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    bool in_run = false;
    for (; j < keys.size() && (keys[j] >> 1) == (keys[i] >> 1); ++j) in_run = in_run || (keys[j] & 1) != 0;
    if (j - i > 1 && in_run) return true;
    i = j;
  }
  return false;
}

// The tag with every item held as an object.
GenericTag Flattened(const GenericTag& tag) {
  GenericTag flat(tag.format());
  for (const Item& item : tag.AllItems()) flat.PushItem(item);
  flat.pictures() = tag.pictures();
  flat.set_aside() = tag.set_aside();
  return flat;
}

}  // namespace

std::optional<uint8_t> PictureTypeOfKey(std::string_view key) {
  for (size_t i = 0; i < kPictureKeys.size(); ++i)
    if (io::EqualsIgnoreAsciiCase(key, kPictureKeys[i])) return static_cast<uint8_t>(i);
  return std::nullopt;
}

std::string_view PictureKeyFor(uint8_t type_code) {
  return type_code < kPictureKeys.size() ? kPictureKeys[type_code] : kPictureKeys[picture_type::kOther];
}

namespace {

// What one stored item gives the tag.
void AddItem(const ItemView& raw, GenericTag& tag, Pictures pictures = Pictures::kRead) {
  if (raw.kind() == kItemBinary) {
    if (auto type = PictureTypeOfKey(raw.key)) {
      // Neither the picture nor the item it is kept as, to write it back:
      // a tag read without pictures is not saved.
      if (pictures == Pictures::kSkip) return;
      tag.pictures().push_back(PictureFromValue(*type, raw.value));
      tag.set_aside().push_back(
          RawUnit{std::string(raw.key), std::vector<uint8_t>(raw.value.begin(), raw.value.end()), raw.flags});
      return;
    }
  }
  const bool track = io::EqualsIgnoreAsciiCase(raw.key, "Track");
  const bool disc = io::EqualsIgnoreAsciiCase(raw.key, "Disc");
  if (raw.kind() == kItemText && (track || disc)) {
    if (track) PushPair(tag, AsText(raw.value), ItemKey::kTrackNumber, ItemKey::kTrackTotal);
    if (disc) PushPair(tag, AsText(raw.value), ItemKey::kDiscNumber, ItemKey::kDiscTotal);
    return;
  }
  Item item = ItemFromRaw(raw);
  // Only a text splits into number and total; anything else under these
  // keys stays an item of its own key so that saving writes it back.
  if (track || disc) item.key = Key::Other(std::string(raw.key));
  if (raw.kind() == kItemText && !track && !disc) {
    // Several values of one text item stand NUL-separated; each is an item.
    std::string_view text = AsText(raw.value);
    for (size_t nul; (nul = text.find('\0')) != std::string_view::npos; text.remove_prefix(nul + 1))
      tag.PushItem(Item::Text(item.key, std::string(text.substr(0, nul))));
    item.value.text = std::string(text);
  }
  tag.PushItem(std::move(item));
}

// The item of a kept one: ParseTag checked it and chose it for a run.
size_t DecodeTextItem(std::span<const uint8_t> bytes, size_t at, Item& out) {
  const uint32_t value_size = io::LoadU32Le(bytes.data() + at);
  const char* key = reinterpret_cast<const char*>(bytes.data() + at + 8);
  const size_t key_size = std::char_traits<char>::length(key);  // a NUL follows the key
  out.key = KeyFromStored(std::string_view(key, key_size), TagFormat::kApe);
  out.value.kind = ValueKind::kText;
  out.value.text.assign(key + key_size + 1, value_size);
  out.value.bytes.clear();
  out.language = kUnknownLanguage;
  out.description.clear();
  return at + 8 + key_size + 1 + value_size;
}

}  // namespace

GenericTag ToGeneric(const std::vector<RawItem>& items) {
  GenericTag tag(TagFormat::kApe);
  for (const RawItem& raw : items) AddItem(ItemView{raw.key, raw.flags, raw.value, {}}, tag);
  return tag;
}

io::Result<GenericTag> ParseTag(std::span<const uint8_t> items, const Footer& footer, std::vector<uint8_t>* storage,
                                size_t min_run, Pictures pictures) {
  GenericTag tag(TagFormat::kApe);
  RunBuilder runs(tag, DecodeTextItem, min_run);
  // APEv1 items have their kind bits cleared, so their bytes are not what
  // a save writes.
  const bool may_keep = footer.version >= 2000;
  TF_TRY(ForEachItem(items, footer, [&](const ItemView& item) {
    if (may_keep && item.flags == kItemText && !io::EqualsIgnoreAsciiCase(item.key, "Track") &&
        !io::EqualsIgnoreAsciiCase(item.key, "Disc") &&
        std::find(item.value.begin(), item.value.end(), uint8_t{0}) == item.value.end()) {
      // Saving writes a generic key as the table spells it, an "other" key
      // as it is.
      const Key key = KeyFromStored(item.key, TagFormat::kApe);
      const bool as_saved = key.is_other() || (!IsPairKey(key) && StoredKeyFor(key.known(), TagFormat::kApe) ==
                                                                      std::optional(item.key));
      if (as_saved) {
        runs.Keep(item.whole.data(), item.whole.data() + item.whole.size(),
                  key.is_other() ? std::nullopt : std::optional(key.known()));
        return;
      }
    }
    runs.Close();
    AddItem(item, tag, pictures);
  }));
  runs.Finish(storage);
  return tag;
}

namespace {

// The values of an item's value, split where a NUL joins them.
void AppendValues(std::vector<std::string_view>& out, std::span<const uint8_t> value) {
  std::string_view text = AsText(value);
  for (size_t start = 0;;) {
    const size_t nul = text.find('\0', start);
    out.push_back(text.substr(start, nul == std::string_view::npos ? text.npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
}

}  // namespace

io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag, const std::vector<RawItem>& kept_read_only) {
  // A kept run goes out as it was read, unless one of its keys stands
  // elsewhere too (then its values join or give way), which no long list
  // of distinct keys does.
  if (!tag.runs().empty() && RunKeysMeetOthers(tag, kept_read_only))
    return RenderTag(Flattened(tag), kept_read_only);
  // Everything the tag holds, in order, before the kept items are merged in.
  // Views point into `tag` or into `owned`, which is reserved up front so
  // that it never reallocates.
  std::vector<OutItem> from_tag;
  std::vector<std::vector<uint8_t>> owned;
  owned.reserve(2 + tag.pictures().size());
  std::vector<std::string> pair_texts;
  pair_texts.reserve(2);

  auto stored_key = StoredKeyOf;
  // Text values of one key go out as one item, NUL between them, where the
  // first of them stood: APE keys are unique within a tag.
  std::unordered_map<std::string, std::string> joined;
  {
    std::unordered_map<std::string, size_t> counts;
    for (const Item& item : tag.items())
      if (!IsPairKey(item.key) && item.value.kind == ValueKind::kText)
        if (auto key = stored_key(item)) ++counts[io::AsciiUpper(*key)];
    for (const Item& item : tag.items()) {
      if (IsPairKey(item.key) || item.value.kind != ValueKind::kText) continue;
      auto key = stored_key(item);
      if (!key) continue;
      std::string upper = io::AsciiUpper(*key);
      if (counts[upper] < 2) continue;
      auto [it, fresh] = joined.try_emplace(std::move(upper));
      if (!fresh) it->second += '\0';
      it->second += item.value.text;
    }
  }
  std::unordered_map<std::string, bool> joined_done;

  bool track_done = false;
  bool disc_done = false;
  auto add_item = [&](const Item& item) {
    if (IsPairKey(item.key)) {
      const bool track = item.key.Is(ItemKey::kTrackNumber) || item.key.Is(ItemKey::kTrackTotal);
      bool& done = track ? track_done : disc_done;
      if (done) return true;
      auto text = track ? PairText(tag, ItemKey::kTrackNumber, ItemKey::kTrackTotal)
                        : PairText(tag, ItemKey::kDiscNumber, ItemKey::kDiscTotal);
      // Only text values form the pair; a pair key holding anything else
      // has no "Track"/"Disc" form and is left out.
      if (!text) return true;
      done = true;
      pair_texts.push_back(std::move(*text));
      from_tag.push_back({track ? "Track" : "Disc", kItemText, AsBytes(pair_texts.back())});
      return true;
    }
    auto stored = stored_key(item);
    if (!stored) return true;
    const std::string_view key = *stored;
    if (item.value.kind == ValueKind::kText && !joined.empty()) {
      auto group = joined.find(io::AsciiUpper(key));
      if (group != joined.end()) {
        if (!std::exchange(joined_done[group->first], true))
          from_tag.push_back({key, kItemText, AsBytes(group->second)});
        return true;
      }
    }
    switch (item.value.kind) {
      case ValueKind::kText: from_tag.push_back({key, kItemText, AsBytes(item.value.text)}); break;
      case ValueKind::kLocator: from_tag.push_back({key, kItemLocator, AsBytes(item.value.text)}); break;
      case ValueKind::kBinary: from_tag.push_back({key, kItemBinary, item.value.bytes}); break;
    }
    return true;
  };
  tag.ForEachPiece(add_item, [&](const KeptRun& run) {
    from_tag.push_back({{}, 0, {}, &run});
    return true;
  });

  // A picture read from the file and left unchanged goes back as the item it
  // came from, key spelling and flags included.
  std::vector<bool> original_used(tag.set_aside().size(), false);
  for (const Picture& picture : tag.pictures()) {
    const RawUnit* original = nullptr;
    for (size_t i = 0; i < tag.set_aside().size() && original == nullptr; ++i) {
      const RawUnit& unit = tag.set_aside()[i];
      if (original_used[i]) continue;
      auto type = PictureTypeOfKey(unit.id);
      if (type && PictureFromValue(*type, unit.data) == picture) {
        original_used[i] = true;
        original = &unit;
      }
    }
    if (original != nullptr) {
      from_tag.push_back({original->id, original->flags, original->data});
    } else {
      owned.push_back(PictureValue(picture));
      from_tag.push_back({PictureKeyFor(picture.type_code), kItemBinary, owned.back()});
    }
  }

  // A kept read-only item takes the place of the tag's items of its key: all
  // kept items of a key go out together, where the first item of that key
  // stood, or after the tag's items when the tag has none. The groups are
  // looked up by key rather than searched, since a file may hold many items.
  // Keys are grouped by the spelling saving writes, so a kept item under a
  // second spelling ("ALBUMARTIST") also replaces the tag's item that was
  // read from it and would otherwise come back as "Album Artist" each time.
  auto group_key = GroupKey;
  std::unordered_map<std::string, std::vector<size_t>> kept_by_key;
  for (size_t k = 0; k < kept_read_only.size(); ++k) kept_by_key[group_key(kept_read_only[k].key)].push_back(k);
  // A key the caller set takes the new value, the flags of an ordinary
  // item; a key left as read goes back as the read-only items it came from.
  // Values are compared one by one, as the tag joins them.
  std::unordered_map<std::string, std::vector<std::string_view>> tag_values;
  if (!kept_by_key.empty()) {
    for (const OutItem& item : from_tag) {
      // No key of a kept run meets a kept item's (RunKeysMeetOthers).
      if (item.run != nullptr) continue;
      std::string group = group_key(item.key);
      if (kept_by_key.count(group) == 0) continue;
      AppendValues(tag_values[std::move(group)], item.value);
    }
  }
  auto untouched = [&](const std::string& group, const std::vector<size_t>& kept) {
    std::vector<std::string_view> values;
    for (size_t k : kept) AppendValues(values, kept_read_only[k].value);
    return tag_values[group] == values;
  };
  std::unordered_map<std::string, bool> kept_wins;
  for (const auto& [group, kept] : kept_by_key) kept_wins[group] = untouched(group, kept);
  std::vector<OutItem> out;
  out.reserve(from_tag.size() + kept_read_only.size());
  auto emit_kept = [&](std::vector<size_t>& group) {
    for (size_t k : group) out.push_back({kept_read_only[k].key, kept_read_only[k].flags, kept_read_only[k].value});
    group.clear();  // emitted once, and a later item of the key is dropped
  };
  for (const OutItem& item : from_tag) {
    if (item.run != nullptr) {
      out.push_back(item);
      continue;
    }
    const std::string key = kept_by_key.empty() ? std::string() : group_key(item.key);
    auto group = kept_by_key.empty() ? kept_by_key.end() : kept_by_key.find(key);
    if (group == kept_by_key.end() || !kept_wins[key]) {
      if (group != kept_by_key.end()) group->second.clear();
      out.push_back(item);
    } else {
      emit_kept(group->second);
    }
  }
  for (const RawItem& kept : kept_read_only) emit_kept(kept_by_key[group_key(kept.key)]);

  if (out.empty()) return std::vector<uint8_t>{};

  uint64_t items_size = 0;
  uint64_t count = 0;
  for (const OutItem& item : out) {
    items_size += item.run != nullptr ? item.run->bytes.size() : 8 + item.key.size() + 1 + item.value.size();
    count += item.run != nullptr ? item.run->count : 1;
  }
  const uint64_t tag_size = items_size + kFooterSize;
  if (tag_size > std::numeric_limits<uint32_t>::max() || count > std::numeric_limits<uint32_t>::max())
    return io::Error::TooMuchData();

  auto write_footer = [&](io::ByteWriter& w, uint32_t flags) {
    w.WriteText("APETAGEX");
    w.WriteU32Le(2000);
    w.WriteU32Le(static_cast<uint32_t>(tag_size));
    w.WriteU32Le(static_cast<uint32_t>(count));
    // A tag built from fields is never marked read-only itself.
    w.WriteU32Le(flags);
    w.WriteZeros(8);
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(tag_size + kFooterSize));
  io::ByteWriter w(std::move(bytes));
  write_footer(w, kHeaderFlags);
  for (const OutItem& item : out) {
    if (item.run != nullptr) {
      w.WriteBytes(item.run->bytes);
      continue;
    }
    w.WriteU32Le(static_cast<uint32_t>(item.value.size()));
    w.WriteU32Le(item.flags);
    w.WriteText(item.key);
    w.WriteU8(0);
    w.WriteBytes(item.value);
  }
  write_footer(w, kFooterFlags);
  return std::move(w).Take();
}

}  // namespace tagforge::tags::ape
