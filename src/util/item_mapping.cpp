// SPDX-License-Identifier: MIT
// Between a generic tag and the item records. Reading never fails; writing
// is checked whole against the tag's format first (RefusalOf), so that a
// write either applies every change or none.
#include "util/item_mapping.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "io/text.h"
#include "tags/ape/ape_tag.h"
#include "tags/field_names.h"
#include "tags/id3v2/id3v2_convert.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/id3v2/id3v2_text.h"
#include "tags/key_table.h"
#include "tags/mp4/mp4_ilst.h"

namespace tagforge::util {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::Key;
using tags::RawUnit;
using tags::TagFormat;
using tags::ValueKind;

constexpr std::string_view kPopm = "POPM";
// The largest whole number a JavaScript number holds exactly.
constexpr double kMaxExact = 9007199254740992.0;

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsWhole(double n, double min, double max) { return std::isfinite(n) && n == std::floor(n) && n >= min && n <= max; }

// A number in the decimal form a person writes, as a rating text holds it:
// an optional "-", digits, an optional "." and digits. Up to 15 digits in
// all, so that the digits and the power of ten are exact as doubles and one
// division rounds them right (the standard library of every toolchain here
// does not parse doubles without a locale).
std::optional<double> NumberIn(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!IsDigits(whole) || (point != std::string_view::npos && !IsDigits(fraction)) ||
      whole.size() + fraction.size() > 15)
    return std::nullopt;
  double digits = 0;
  for (char c : whole) digits = digits * 10 + (c - '0');
  double scale = 1;
  for (char c : fraction) {
    digits = digits * 10 + (c - '0');
    scale *= 10;
  }
  const double value = digits / scale;
  return negative ? -value : value;
}

std::string NumberText(double n) {
  if (IsWhole(n, -kMaxExact, kMaxExact)) return std::to_string(static_cast<int64_t>(n));
  std::array<char, 32> buffer{};
  auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  return std::string(buffer.data(), ec == std::errc() ? ptr : buffer.data());
}

bool IsPairKey(ItemKey key) {
  return key == ItemKey::kTrackNumber || key == ItemKey::kTrackTotal || key == ItemKey::kDiscNumber ||
         key == ItemKey::kDiscTotal;
}

// The keys whose number and total share one stored value in `format`.
bool IsPairIn(TagFormat format, ItemKey key) {
  if (IsPairKey(key)) return format == TagFormat::kId3v2 || format == TagFormat::kApe || format == TagFormat::kMp4Ilst;
  return format == TagFormat::kId3v2 && (key == ItemKey::kMovementNumber || key == ItemKey::kMovementTotal);
}

bool IsId3v2DateFrame(std::string_view id) {
  return id == "TDRC" || id == "TDOR" || id == "TDRL" || id == "TDEN" || id == "TDTG";
}

bool IsId3v2UrlFrame(std::string_view id) { return id.size() == 4 && id[0] == 'W' && id != "WXXX"; }

// The formats where a NUL between texts separates the values of one key.
bool NulSeparatesValues(TagFormat format) { return format == TagFormat::kId3v2 || format == TagFormat::kApe; }

// Keys compared as the format compares them.
bool IgnoresCase(TagFormat format) { return format == TagFormat::kVorbisComments || format == TagFormat::kApe; }

// ---- ratings ---------------------------------------------------------------

// A POPM body: e-mail (Latin-1) up to a byte 0, the rating, an optional
// play counter of any length.
std::optional<ApiRating> RatingOfPopm(std::span<const uint8_t> body) {
  const auto nul = std::find(body.begin(), body.end(), uint8_t{0});
  if (nul == body.end() || nul + 1 == body.end()) return std::nullopt;
  ApiRating rating;
  rating.email = io::Latin1ToUtf8(std::span<const uint8_t>(body.begin(), nul));
  rating.rating = *(nul + 1);
  const std::span<const uint8_t> counter(nul + 2, body.end());
  if (!counter.empty()) {
    double value = 0;
    for (uint8_t b : counter) value = value * 256 + b;
    rating.counter = value;
  }
  return rating;
}

// The POPM body of a rating RefusalOf accepted; a counter takes four bytes,
// or more when it needs them.
std::vector<uint8_t> PopmOf(const ApiRating& rating) {
  std::vector<uint8_t> body;
  if (rating.email) {
    const std::string latin1 = tags::id3v2::Utf8ToLatin1(*rating.email).value_or(std::string());
    body.insert(body.end(), latin1.begin(), latin1.end());
  }
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(rating.rating));
  if (rating.counter) {
    auto counter = static_cast<uint64_t>(*rating.counter);
    std::vector<uint8_t> bytes;
    while (counter != 0 || bytes.size() < 4) {
      bytes.push_back(static_cast<uint8_t>(counter & 0xFF));
      counter >>= 8;
    }
    body.insert(body.end(), bytes.rbegin(), bytes.rend());
  }
  return body;
}

// ---- reading -----------------------------------------------------------------

class ItemsView {
 public:
  explicit ItemsView(TagFormat format) : format_(format) { slots_.fill(kNone); }

  void Add(const Item& item) {
    if (item.key.is_other()) {
      if (item.value.kind != ValueKind::kBinary) AddOther(item.key.other_text(), item.value.text);
      return;
    }
    const ItemKey key = item.key.known();
    if (key == ItemKey::kPopularimeter) {
      if (item.value.kind == ValueKind::kBinary) {
        if (format_ == TagFormat::kId3v2)
          if (auto rating = RatingOfPopm(item.value.bytes)) AddRating(std::move(*rating));
        return;
      }
      AddValue(key, item.value.text);
      if (auto number = NumberIn(item.value.text)) out_.ratings.push_back(ApiRating{*number, {}, {}});
      return;
    }
    if (item.value.kind == ValueKind::kBinary) return;
    AddValue(key, item.value.text);
    if (key == ItemKey::kLyrics) {
      ApiLyrics lyrics{item.value.text, {}, {}};
      if (format_ == TagFormat::kId3v2) {
        lyrics.language = std::string(item.language.data(), item.language.size());
        lyrics.description = item.description;
      }
      out_.lyrics.push_back(std::move(lyrics));
    }
  }

  // Frames and atoms that no item holds but whose content is a rating or
  // texts under a key of their own.
  void AddSetAside(const RawUnit& unit) {
    if (format_ == TagFormat::kId3v2) {
      if (unit.id == kPopm && unit.flags == 0)
        if (auto rating = RatingOfPopm(unit.data)) AddRating(std::move(*rating));
      return;
    }
    if (format_ == TagFormat::kMp4Ilst) {
      auto atom = tags::mp4::TextAtomOf(unit.data);
      // An atom of a generic key is set aside because its values are not
      // what that key holds: no text view of it would be true.
      if (!atom || tags::ItemKeyForStored(atom->key, format_)) return;
      for (std::string& value : atom->values) AddOther(atom->key, std::move(value));
    }
  }

  ApiTagItems Take() && { return std::move(out_); }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void AddValue(ItemKey key, std::string value) {
    size_t& slot = slots_[static_cast<size_t>(key)];
    if (slot == kNone) {
      slot = out_.items.size();
      out_.items.push_back(ApiItemValues{key, {}});
    }
    out_.items[slot].values.push_back(std::move(value));
  }

  void AddOther(const std::string& key, std::string value) {
    auto [it, added] = other_slots_.try_emplace(key, out_.other.size());
    if (added) out_.other.push_back(ApiOtherValues{key, {}});
    out_.other[it->second].values.push_back(std::move(value));
  }

  void AddRating(ApiRating rating) {
    AddValue(ItemKey::kPopularimeter, NumberText(rating.rating));
    out_.ratings.push_back(std::move(rating));
  }

  TagFormat format_;
  ApiTagItems out_;
  std::array<size_t, 256> slots_;
  std::unordered_map<std::string, size_t> other_slots_;
};

const std::vector<std::string>* ValuesOf(const ApiTagItems& items, ItemKey key) {
  for (const ApiItemValues& entry : items.items)
    if (entry.key == key) return &entry.values;
  return nullptr;
}

const std::vector<std::string>* OtherValuesOf(const ApiTagItems& items, std::string_view key) {
  for (const ApiOtherValues& entry : items.other)
    if (entry.key == key) return &entry.values;
  return nullptr;
}

bool SameValues(const std::vector<std::string>* now, const std::vector<std::string>& wanted) {
  return now == nullptr ? wanted.empty() : *now == wanted;
}

// ---- refusals ----------------------------------------------------------------

// The free-form or four-character key an "other" key of the MP4 item list
// stands for: "----:mean:name" as it is; a name of four characters below
// U+0100 that begins with "©" or has no capital letter as that atom ("©pub",
// "purd", as reading names them); any other text as a free-form name of the
// common mean ("MOOD", "MY FIELD"). nullopt for a text that names no atom.
std::optional<std::string> Mp4KeyOf(std::string_view key) {
  if (key.starts_with("----:")) {
    const std::string_view rest = key.substr(5);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return std::nullopt;
    return std::string(key);
  }
  if (key.empty()) return std::nullopt;
  size_t characters = 0;
  bool latin1 = true;
  bool capital = false;
  for (size_t i = 0; i < key.size(); ++characters) {
    const char32_t cp = io::NextCodePoint(key, i);
    latin1 = latin1 && cp <= 0xFF;
    capital = capital || (cp >= 'A' && cp <= 'Z');
  }
  if (characters == 4 && latin1 && (key.starts_with("\xC2\xA9") || !capital)) return std::string(key);
  return "----:" + std::string(tags::kMp4FreeformMean) + ":" + std::string(key);
}

// The stored key an "other" key is written under.
std::string StoredOtherKey(std::string_view key, TagFormat format) {
  if (format == TagFormat::kMp4Ilst) return Mp4KeyOf(key).value_or(std::string(key));
  return std::string(key);
}

bool IsVorbisPictureKey(std::string_view key) {
  return io::EqualsIgnoreAsciiCase(key, "METADATA_BLOCK_PICTURE") || io::EqualsIgnoreAsciiCase(key, "COVERART");
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::optional<std::string> OtherKeyRefusal(TagFormat format, std::string_view key) {
  const std::string format_name(tags::TagFormatName(format));
  const std::string cannot = format_name + " cannot hold the other key " + Quoted(key);
  bool holdable = !key.empty();
  switch (format) {
    case TagFormat::kId3v2:
      // A text of four bytes would be taken for a frame identifier: only an
      // unlisted text frame's identifier may stand there.
      holdable = holdable && key.find('\0') == std::string_view::npos;
      if (holdable && key.size() == 4)
        holdable = key[0] == 'T' && key != "TXXX" && key != "TIPL" &&
                   std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
      break;
    case TagFormat::kVorbisComments:
      holdable = holdable && !IsVorbisPictureKey(key) &&
                 std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7D && c != '='; });
      break;
    case TagFormat::kApe:
      holdable = holdable && tags::ape::IsValidKey(key) && !(key.size() >= 11 && io::EqualsIgnoreAsciiCase(key.substr(0, 11), "Cover Art ("));
      break;
    case TagFormat::kMp4Ilst: {
      auto stored = Mp4KeyOf(key);
      holdable = stored && *stored != "covr" && *stored != "trkn" && *stored != "disk" && *stored != "gnre" &&
                 *stored != "----";
      break;
    }
    default:
      holdable = false;
  }
  if (!holdable) return cannot;
  if (auto generic = tags::ItemKeyForStored(StoredOtherKey(key, format), format))
    return format_name + " keeps " + Quoted(key) + " for " + tags::ItemKeyFieldName(*generic) + ": write it as that item";
  return std::nullopt;
}

// Why `values` of `key` would not be stored so that they read back, or
// nullopt. The format holds the key.
std::optional<std::string> ValueRefusal(TagFormat format, ItemKey key, const std::vector<std::string>& values) {
  const std::string format_name(tags::TagFormatName(format));
  const std::string name = tags::ItemKeyFieldName(key);
  const std::string cannot = format_name + " cannot hold that " + name + ": ";
  for (const std::string& value : values)
    if (NulSeparatesValues(format) && value.find('\0') != std::string::npos)
      return cannot + "a NUL character separates values there";
  if (IsPairIn(format, key)) {
    // A number and its total share one frame, item or atom.
    if (values.size() > 1) return format_name + " holds one " + name;
    if (values.empty()) return std::nullopt;
    const std::string& value = values.front();
    if (format == TagFormat::kMp4Ilst) {
      if (!IsDigits(value) || value.size() > 5 || std::stoul(value) > tags::mp4::kMaxPairValue)
        return cannot + "not a whole number from 0 to 65535";
    } else if (!IsDigits(value)) {
      return cannot + "not a whole number";
    }
    return std::nullopt;
  }
  if (format == TagFormat::kId3v2) {
    const std::string_view stored = tags::StoredKeyFor(key, format).value_or("");
    for (const std::string& value : values) {
      if (key == ItemKey::kPopularimeter) {
        if (!IsDigits(value) || value.size() > 3 || std::stoul(value) > 255)
          return cannot + "not a whole number from 0 to 255";
      } else if (stored == "PCST") {
        if (value != "0" && value != "1") return cannot + "not 0 or 1";
      } else if (IsId3v2DateFrame(stored)) {
        if (!tags::id3v2::NormaliseTimestamp(value)) return cannot + "not a time stamp such as 2024-05-17T08:30:00";
      } else if (stored == "UFID") {
        // The identifier is bytes; a text of printable ASCII reads back as it is.
        if (value.size() > 64 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
          return cannot + "not an identifier of at most 64 printable ASCII characters";
      } else if (IsId3v2UrlFrame(stored)) {
        if (!tags::id3v2::Utf8ToLatin1(value)) return cannot + "a URL there holds Latin-1 characters only";
      }
    }
  }
  if (format == TagFormat::kMp4Ilst) {
    for (const std::string& value : values) {
      if (tags::mp4::HoldsAsStored(key, value)) continue;
      if (tags::mp4::IsFlagKey(key)) return cannot + "not 0 or 1";
      const size_t bits = 8 * tags::mp4::IntegerWidth(key).value_or(0);
      return cannot + "not a whole number that fits in " + std::to_string(bits) + " bits";
    }
  }
  return std::nullopt;
}

std::optional<std::string> RatingRefusal(TagFormat format, const ApiRating& rating) {
  const std::string format_name(tags::TagFormatName(format));
  if (format == TagFormat::kId3v2) {
    if (!IsWhole(rating.rating, 0, 255)) return format_name + " cannot hold that rating: not a whole number from 0 to 255";
    if (rating.email && (rating.email->find('\0') != std::string::npos || !tags::id3v2::Utf8ToLatin1(*rating.email)))
      return format_name + " cannot hold that ratings.email: it holds Latin-1 characters only, and no NUL";
    if (rating.counter && !IsWhole(*rating.counter, 0, kMaxExact))
      return format_name + " cannot hold that ratings.counter: not a whole number from 0 to 2^53";
    return std::nullopt;
  }
  if (!std::isfinite(rating.rating)) return format_name + " cannot hold that rating: not a finite number";
  if (rating.email) return format_name + " cannot hold ratings.email";
  if (rating.counter) return format_name + " cannot hold ratings.counter";
  return std::nullopt;
}

std::optional<std::string> LyricsRefusal(TagFormat format, const ApiLyrics& lyrics) {
  const std::string format_name(tags::TagFormatName(format));
  if (NulSeparatesValues(format) && lyrics.text.find('\0') != std::string::npos)
    return format_name + " cannot hold that lyrics: a NUL character separates values there";
  if (format == TagFormat::kId3v2) {
    if (lyrics.language &&
        (lyrics.language->size() != 3 ||
         !std::all_of(lyrics.language->begin(), lyrics.language->end(), [](char c) { return c >= 0x20 && c <= 0x7E; })))
      return format_name + " cannot hold that lyrics.language: not three ASCII characters such as \"eng\"";
    if (lyrics.description && lyrics.description->find('\0') != std::string::npos)
      return format_name + " cannot hold that lyrics.description: it ends at a NUL character";
    return std::nullopt;
  }
  // What the format stores when a text is all it has.
  const std::string_view none(tags::kUnknownLanguage.data(), tags::kUnknownLanguage.size());
  if (lyrics.language && *lyrics.language != none) return format_name + " cannot hold lyrics.language";
  if (lyrics.description && !lyrics.description->empty()) return format_name + " cannot hold lyrics.description";
  return std::nullopt;
}

// ---- writing -----------------------------------------------------------------

// Frames and atoms set aside under the stored key of `key`, which a write of
// the key replaces. The comment frames set aside are players' data, the pair
// frames and atoms are rewritten from their items, and POPM is the ratings'.
void RemoveSetAsideOf(GenericTag& tag, ItemKey key) {
  const TagFormat format = tag.format();
  if (IsPairIn(format, key)) return;
  auto stored = tags::StoredKeyFor(key, format);
  if (!stored) return;
  if (format == TagFormat::kId3v2) {
    // The involvement lists set aside hold the pairs of roles without a key,
    // the UFID frames those of other owners: no item takes their place.
    if (stored->size() != 4 || *stored == "COMM" || *stored == kPopm || *stored == "TIPL" || *stored == "TMCL" ||
        *stored == "UFID")
      return;
    std::erase_if(tag.set_aside(), [&](const RawUnit& unit) { return unit.id == *stored; });
  } else if (format == TagFormat::kMp4Ilst) {
    std::erase_if(tag.set_aside(), [&](const RawUnit& unit) { return io::EqualsIgnoreAsciiCase(unit.id, *stored); });
  }
}

void SetRatings(GenericTag& tag, const std::vector<ApiRating>& ratings) {
  tag.RemoveKey(ItemKey::kPopularimeter);
  if (tag.format() == TagFormat::kId3v2) {
    std::erase_if(tag.set_aside(), [](const RawUnit& unit) { return unit.id == kPopm; });
    for (const ApiRating& rating : ratings)
      tag.AppendItem(Item{ItemKey::kPopularimeter, tags::ItemValue::Binary(PopmOf(rating)), tags::kUnknownLanguage, {}});
    return;
  }
  RemoveSetAsideOf(tag, ItemKey::kPopularimeter);
  for (const ApiRating& rating : ratings) tag.AppendItem(Item::Text(ItemKey::kPopularimeter, NumberText(rating.rating)));
}

void SetLyrics(GenericTag& tag, const std::vector<ApiLyrics>& lyrics) {
  tag.RemoveKey(ItemKey::kLyrics);
  RemoveSetAsideOf(tag, ItemKey::kLyrics);
  for (const ApiLyrics& entry : lyrics) {
    Item item = Item::Text(ItemKey::kLyrics, entry.text);
    if (entry.language) std::copy_n(entry.language->begin(), 3, item.language.begin());
    if (entry.description) item.description = *entry.description;
    tag.AppendItem(std::move(item));
  }
}

// Sets the values of a key the tag holds. Each value keeps the language and
// description of the item it takes the place of (ID3v2 comments and
// lyrics) and, in ID3v2, a rating keeps its frame's e-mail and counter, so
// that writing back the texts read changes nothing else.
void SetItem(GenericTag& tag, const ApiTagItems& current, ItemKey key, const std::vector<std::string>& values) {
  if (SameValues(ValuesOf(current, key), values)) return;
  if (key == ItemKey::kPopularimeter && tag.format() == TagFormat::kId3v2) {
    std::vector<ApiRating> ratings;
    for (size_t i = 0; i < values.size(); ++i) {
      ApiRating rating = i < current.ratings.size() ? current.ratings[i] : ApiRating{};
      rating.rating = static_cast<double>(std::stoul(values[i]));
      ratings.push_back(std::move(rating));
    }
    SetRatings(tag, ratings);
    return;
  }
  std::vector<std::pair<std::array<char, 3>, std::string>> details;
  for (const Item* item : tag.ItemsOfKey(key)) details.emplace_back(item->language, item->description);
  tag.RemoveKey(key);
  RemoveSetAsideOf(tag, key);
  for (size_t i = 0; i < values.size(); ++i) {
    Item item = Item::Text(key, values[i]);
    if (i < details.size()) std::tie(item.language, item.description) = details[i];
    tag.AppendItem(std::move(item));
  }
}

io::Status SetOther(GenericTag& tag, const ApiTagItems& current, const ApiOtherValues& other) {
  const TagFormat format = tag.format();
  const std::string stored = StoredOtherKey(other.key, format);
  if (SameValues(OtherValuesOf(current, stored), other.values)) return io::Ok();
  // A key read from a URL frame (WXXX) stays one, for values it can hold.
  ValueKind kind = ValueKind::kText;
  for (const Item& item : tag.items()) {
    if (!item.key.is_other() || item.key.other_text() != stored) continue;
    const bool latin1 = std::all_of(other.values.begin(), other.values.end(),
                                    [](const std::string& v) { return tags::id3v2::Utf8ToLatin1(v).has_value(); });
    if (item.value.kind == ValueKind::kLocator && latin1) kind = ValueKind::kLocator;
    break;
  }
  tag.RemoveOther(stored, IgnoresCase(format));
  if (format == TagFormat::kMp4Ilst) {
    // The item list keeps atoms of keys outside the table whole.
    std::erase_if(tag.set_aside(), [&](const RawUnit& unit) { return io::EqualsIgnoreAsciiCase(unit.id, stored); });
    if (other.values.empty()) return io::Ok();
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> atom, tags::mp4::RenderTextAtom(stored, other.values));
    tag.set_aside().push_back(RawUnit{stored, std::move(atom), 0});
    return io::Ok();
  }
  if (format == TagFormat::kId3v2 && stored.size() == 4)
    std::erase_if(tag.set_aside(), [&](const RawUnit& unit) { return unit.id == stored; });
  for (const std::string& value : other.values)
    tag.PushItem(Item{Key::Other(stored), tags::ItemValue{kind, value, {}}, tags::kUnknownLanguage, {}});
  return io::Ok();
}

}  // namespace

ApiTagItems TagToItems(const GenericTag& tag) {
  ItemsView view(tag.format());
  for (const Item& item : tag.AllItems()) view.Add(item);
  for (const RawUnit& unit : tag.set_aside()) view.AddSetAside(unit);
  return std::move(view).Take();
}

std::optional<std::string> RefusalOf(const ApiTagItemsChange& change, const GenericTag& tag) {
  const TagFormat format = tag.format();
  const std::string format_name(tags::TagFormatName(format));
  // Values a key has already change nothing: what was read writes back.
  const ApiTagItems current = TagToItems(tag);
  for (const ApiItemValues& entry : change.items) {
    if (entry.values.empty() || SameValues(ValuesOf(current, entry.key), entry.values)) continue;
    if (!tags::FormatAcceptsKey(format, entry.key)) return format_name + " cannot hold " + tags::ItemKeyFieldName(entry.key);
    if (auto why = ValueRefusal(format, entry.key, entry.values)) return why;
  }
  for (const ApiOtherValues& entry : change.other) {
    if (SameValues(OtherValuesOf(current, entry.key), entry.values) && !entry.values.empty()) continue;
    if (auto why = OtherKeyRefusal(format, entry.key)) return why;
    for (const std::string& value : entry.values)
      if (NulSeparatesValues(format) && value.find('\0') != std::string::npos)
        return format_name + " cannot hold that " + Quoted(entry.key) + ": a NUL character separates values there";
  }
  if (change.ratings && !change.ratings->empty()) {
    if (!tags::FormatAcceptsKey(format, ItemKey::kPopularimeter)) return format_name + " cannot hold ratings";
    for (const ApiRating& rating : *change.ratings)
      if (auto why = RatingRefusal(format, rating)) return why;
  }
  if (change.lyrics && !change.lyrics->empty()) {
    if (!tags::FormatAcceptsKey(format, ItemKey::kLyrics)) return format_name + " cannot hold lyrics";
    for (const ApiLyrics& lyrics : *change.lyrics)
      if (auto why = LyricsRefusal(format, lyrics)) return why;
  }
  return std::nullopt;
}

io::Status ItemsToTag(const ApiTagItemsChange& change, GenericTag& tag) {
  const ApiTagItems current = TagToItems(tag);
  for (const ApiItemValues& entry : change.items)
    if (tag.Accepts(entry.key)) SetItem(tag, current, entry.key, entry.values);
  for (const ApiOtherValues& entry : change.other) TF_TRY(SetOther(tag, current, entry));
  if (change.ratings) SetRatings(tag, *change.ratings);
  if (change.lyrics) SetLyrics(tag, *change.lyrics);
  return io::Ok();
}

void ItemTextsToTag(const ApiTagItemsChange& change, GenericTag& tag) {
  std::vector<ApiItemValues> lists = change.items;
  if (change.ratings) {
    ApiItemValues ratings{ItemKey::kPopularimeter, {}};
    for (const ApiRating& rating : *change.ratings) ratings.values.push_back(NumberText(rating.rating));
    lists.push_back(std::move(ratings));
  }
  if (change.lyrics) {
    ApiItemValues lyrics{ItemKey::kLyrics, {}};
    for (const ApiLyrics& entry : *change.lyrics) lyrics.values.push_back(entry.text);
    lists.push_back(std::move(lyrics));
  }
  const ApiTagItems current = TagToItems(tag);
  for (const ApiItemValues& entry : lists) {
    if (!tag.Accepts(entry.key) || ValueRefusal(tag.format(), entry.key, entry.values)) continue;
    SetItem(tag, current, entry.key, entry.values);
  }
}

}  // namespace tagforge::util
