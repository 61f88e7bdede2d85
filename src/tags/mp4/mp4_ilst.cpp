// SPDX-License-Identifier: MIT
#include "tags/mp4/mp4_ilst.h"

#include <algorithm>
#include <limits>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"
#include "io/text.h"
#include "tags/genres.h"
#include "tags/key_table.h"

namespace tagforge::tags::mp4 {
namespace {

// What the error texts of item lists name in front of their description.
constexpr std::string_view kSourceName = "Mp4";

// Turns the body of an "ilst" atom into a generic tag and a tag back into a whole "ilst" atom.
// Reading takes two steps: ParseItemAtoms cuts the bytes into ItemAtoms, then ToGeneric passes
// each through Convert and keeps the atoms it refuses as raw units. ItemAtoms hold spans, not
// copies, so the parsed bytes must outlive the call to ToGeneric. Writing is RenderIlst, which
// groups items by stored key and puts atoms together from the inside out, since an atom's size
// stands before its body.
constexpr AtomType kFreeform = TypeOf("----");
constexpr AtomType kMean = TypeOf("mean");
constexpr AtomType kName = TypeOf("name");
constexpr AtomType kData = TypeOf("data");
constexpr AtomType kCovr = TypeOf("covr");
constexpr AtomType kGnre = TypeOf("gnre");
constexpr AtomType kTrkn = TypeOf("trkn");
constexpr AtomType kDisk = TypeOf("disk");
constexpr AtomType kIlst = TypeOf("ilst");

// 8 bytes of header, 1 of version, 3 of type code and 4 of locale. Parsing subtracts 8 from it
// because a child's body starts after the header.
constexpr size_t kDataHeaderSize = 16;  // header, version, type, locale
constexpr size_t kStringAtomHeaderSize = 12;  // "mean" and "name": header, version and flags

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A decimal text, with "-" for a negative number, that fits a signed
// integer of `width` bytes.
std::optional<int64_t> ParseSigned(std::string_view text, size_t width) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  const uint64_t limit = uint64_t{1} << (8 * width - 1);
  if (negative ? magnitude > limit : magnitude >= limit) return std::nullopt;
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

// A big-endian signed integer of 1 to 8 bytes.
int64_t LoadSigned(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  const size_t bits = 8 * bytes.size();
  if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~uint64_t{0} << bits;
  return static_cast<int64_t>(value);
}

// The children of an atom body, each bounded by the body.
struct Child {
  AtomHeader header;
  // Kept beside the body so that a refused atom can be written back with its own header.
  std::span<const uint8_t> whole;
  std::span<const uint8_t> body;
};

// The next child from `r` into `child`; false when fewer bytes than a header
// are left (padding some writers leave at the end).
io::Result<bool> NextChild(io::ByteReader& r, Child& child) {
  if (r.Remaining() < 8) return false;
  auto header = ParseAtomHeader(r.Rest());
  if (!header) return ContainerError();
  uint64_t size = header->to_end ? r.Remaining() : header->size;
  if (size > r.Remaining()) return ContainerError();
  std::span<const uint8_t> whole = r.ReadBytes(static_cast<size_t>(size));
  child = Child{*header, whole, whole.subspan(header->header_size)};
  return true;
}

// The children into `out`, which is cleared first (and keeps its storage).
io::Status ChildrenOf(std::span<const uint8_t> body, std::vector<Child>& out) {
  out.clear();
  io::ByteReader r(body);
  Child child;
  for (;;) {
    TF_ASSIGN_OR_RETURN(const bool found, NextChild(r, child));
    if (!found) return io::Ok();
    out.push_back(child);
  }
}

std::optional<Item> TextItem(ItemKey key, const DataAtom& data) {
  switch (data.type_code) {
    case kTypeUtf8: {
      auto text = io::Utf8ToString(data.value);
      if (!text) return std::nullopt;
      return Item::Text(key, std::move(*text));
    }
    case kTypeUtf16:
      if (data.value.size() % 2 != 0) return std::nullopt;
      return Item::Text(key, io::Utf16ToUtf8(data.value, true));
    case kTypeSigned:
      // A flag: one byte, 0 or 1; a number of the width its key has, which
      // saving writes back as it was. Other integers are no text.
      if (IsFlagKey(key) && data.value.size() == 1 && data.value[0] <= 1)
        return Item::Text(key, data.value[0] == 1 ? "1" : "0");
      if (IntegerWidth(key) == data.value.size()) return Item::Text(key, std::to_string(LoadSigned(data.value)));
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The implicit type names no format, so it is accepted with an empty MimeType. Any other unlisted
// code has the whole "covr" atom set aside.
std::optional<MimeType> MimeOfCode(uint32_t code) {
  switch (code) {
    case kTypeJpeg: return MimeType{MimeKind::kJpeg, {}};
    case kTypePng: return MimeType{MimeKind::kPng, {}};
    case kTypeBmp: return MimeType{MimeKind::kBmp, {}};
    case kTypeGif: return MimeType{MimeKind::kGif, {}};
    case kTypeImplicit: return MimeType{};
    default: return std::nullopt;
  }
}

// What one atom gives, or nothing when it is to be set aside.
struct Converted {
  std::vector<Item> items;
  std::vector<Picture> pictures;
};

// All or nothing: when one value cannot be converted, those already in `out` are dropped with it.
// An atom that gave items and was also set aside would hold the same values twice. For example, a
// UTF-8 value followed by a type 21 integer of two bytes gives no item at all.
std::optional<Converted> Convert(const ItemAtom& atom) {
  if (atom.unexpected_child || atom.data.empty()) return std::nullopt;
  Converted out;
  if (atom.type == kCovr) {
    for (const DataAtom& d : atom.data) {
      auto mime = MimeOfCode(d.type_code);
      if (!mime) return std::nullopt;
      Picture p;
      // The atom is by convention the file's cover art.
      p.type_code = picture_type::kCoverFront;
      p.mime = std::move(*mime);
      p.data.assign(d.value.begin(), d.value.end());
      out.pictures.push_back(std::move(p));
    }
    return out;
  }
  if (atom.type == kTrkn || atom.type == kDisk) {
    // Only the first value counts; a second one would be lost on saving.
    if (atom.data.size() != 1 || atom.data[0].value.size() < 6) return std::nullopt;
    // Bytes 2-3 are the number and bytes 4-5 the total, both big-endian: 00 00 00 03 00 0C gives
    // number "3" and total "12".
    std::span<const uint8_t> v = atom.data[0].value;
    const bool track = atom.type == kTrkn;
    uint16_t number = io::LoadU16Be(v.data() + 2);
    uint16_t total = io::LoadU16Be(v.data() + 4);
    // Zero stands for "not given" and makes no item, matching the 0 that WritePair stores for a
    // missing half.
    if (number != 0) out.items.push_back(Item::Text(track ? ItemKey::kTrackNumber : ItemKey::kDiscNumber,
                                                    std::to_string(number)));
    if (total != 0) out.items.push_back(Item::Text(track ? ItemKey::kTrackTotal : ItemKey::kDiscTotal,
                                                   std::to_string(total)));
    // With both halves zero there is nothing to show as an item, so the atom is kept raw.
    if (out.items.empty()) return std::nullopt;
    return out;
  }
  if (atom.type == kGnre) {
    if (atom.data.size() != 1 || atom.data[0].value.size() < 2) return std::nullopt;
    uint8_t low = atom.data[0].value[1];
    // The stored genre counts from one and GenreName from zero, so 18 looks up 17. Zero has no
    // genre before it and would wrap to a huge index.
    if (low == 0) return std::nullopt;
    auto name = GenreName(static_cast<uint32_t>(low - 1));
    if (!name) return std::nullopt;
    out.items.push_back(Item::Text(ItemKey::kGenre, std::string(*name)));
    return out;
  }
  auto key = ItemKeyForStored(KeyTextOf(atom), TagFormat::kMp4Ilst);
  // The pairs have atoms of their own; a text under their names is no pair.
  if (!key || *key == ItemKey::kTrackNumber || *key == ItemKey::kTrackTotal || *key == ItemKey::kDiscNumber ||
      *key == ItemKey::kDiscTotal)
    return std::nullopt;
  for (const DataAtom& d : atom.data) {
    auto item = TextItem(*key, d);
    if (!item) return std::nullopt;
    out.items.push_back(std::move(*item));
  }
  return out;
}

// One child of "ilst" into `atom`, whose vectors are reused; `parts` is
// room for its children.
io::Status ParseItemAtom(const Child& c, ItemAtom& atom, std::vector<Child>& parts) {
  atom.type = c.header.type;
  atom.whole = c.whole;
  atom.mean.reset();
  atom.name.reset();
  atom.data.clear();
  atom.unexpected_child = false;
  TF_TRY(ChildrenOf(c.body, parts));
  const bool freeform = atom.type == kFreeform;
  for (const Child& part : parts) {
    if (part.header.Is(kData) && part.body.size() >= kDataHeaderSize - 8) {
      io::ByteReader r(part.body);
      DataAtom d;
      d.version = r.ReadU8();
      d.type_code = r.ReadU24Be();
      d.locale = r.ReadU32Be();
      d.value = r.Rest();
      atom.data.push_back(d);
    } else if (freeform && (part.header.Is(kMean) || part.header.Is(kName)) &&
               part.body.size() >= kStringAtomHeaderSize - 8 && atom.data.empty()) {
      auto& slot = part.header.Is(kMean) ? atom.mean : atom.name;
      if (slot) atom.unexpected_child = true;
      slot = part.body.subspan(kStringAtomHeaderSize - 8);
    } else {
      atom.unexpected_child = true;
    }
  }
  if (freeform && (!atom.mean || !atom.name)) atom.unexpected_child = true;
  return io::Ok();
}

// What one atom gives the tag: its items and pictures, or the atom set aside.
void AddToGeneric(const ItemAtom& atom, GenericTag& tag) {
  auto converted = Convert(atom);
  if (!converted) {
    RawUnit unit{KeyTextOf(atom), std::vector<uint8_t>(atom.whole.begin(), atom.whole.end()), 0};
    // A size of 0 ("to the end of the list") would swallow whatever is
    // written after the atom; it gets the size it had.
    if (io::LoadU32Be(unit.data.data()) == 0) io::StoreU32Be(unit.data.data(), static_cast<uint32_t>(unit.data.size()));
    tag.set_aside().push_back(std::move(unit));
    return;
  }
  for (Item& item : converted->items) tag.PushItem(std::move(item));
  for (Picture& p : converted->pictures) tag.pictures().push_back(std::move(p));
}

// ---------------------------------------------------------------------------
// Rendering.

io::Status CheckAtomSize(uint64_t size) {
  // The 32-bit size form is the one written here, so this is the largest atom. Callers add the
  // header in 64 bits so that the sum cannot wrap before the test.
  if (size > std::numeric_limits<uint32_t>::max()) return io::Error::TooMuchData();
  return io::Ok();
}

// Appends an atom of `type` holding `body`.
io::Status WriteAtom(io::ByteWriter& w, std::span<const uint8_t> type, std::span<const uint8_t> body) {
  TF_TRY(CheckAtomSize(uint64_t{body.size()} + 8));
  w.WriteU32Be(static_cast<uint32_t>(body.size() + 8));
  w.WriteBytes(type);
  w.WriteBytes(body);
  return io::Ok();
}

io::Status WriteData(io::ByteWriter& w, uint32_t type_code, std::span<const uint8_t> value) {
  if (type_code > kMaxTypeCode)
    return io::Error::FileEncoding(kSourceName, "Attempted to write a code that cannot fit in 24 bits");
  TF_TRY(CheckAtomSize(uint64_t{value.size()} + kDataHeaderSize));
  w.WriteU32Be(static_cast<uint32_t>(value.size() + kDataHeaderSize));
  w.WriteBytes(kData);
  w.WriteU8(0);
  w.WriteU24Be(type_code);
  w.WriteU32Be(0);
  w.WriteBytes(value);
  return io::Ok();
}

void WriteStringAtom(io::ByteWriter& w, const AtomType& type, std::string_view text) {
  // The size counts the atom's own header, version and flags: a mean of "com.apple.iTunes" has 16
  // bytes and gives 28.
  w.WriteU32Be(static_cast<uint32_t>(text.size() + kStringAtomHeaderSize));
  w.WriteBytes(type);
  w.WriteU32Be(0);
  w.WriteText(text);
}

// The four bytes of a key text whose characters are all below U+0100.
std::optional<AtomType> AtomTypeOfText(std::string_view text) {
  AtomType type{};
  size_t i = 0;
  // Reads characters, not bytes: "©nam" is five bytes of UTF-8 but four code points, and becomes
  // A9 6E 61 6D.
  for (size_t n = 0; n < 4; ++n) {
    if (i >= text.size()) return std::nullopt;
    char32_t cp = io::NextCodePoint(text, i);
    if (cp > 0xFF) return std::nullopt;
    type[n] = static_cast<uint8_t>(cp);
  }
  // Text left over means more than four characters, which no atom type can hold.
  if (i != text.size()) return std::nullopt;
  return type;
}

// Starts an atom of `type` whose size is patched in by EndAtom.
size_t BeginAtom(io::ByteWriter& w, std::span<const uint8_t> type) {
  const size_t start = w.Size();
  w.WriteU32Be(0);
  w.WriteBytes(type);
  return start;
}

io::Status EndAtom(io::ByteWriter& w, size_t start) {
  TF_TRY(CheckAtomSize(w.Size() - start));
  w.PatchU32Be(start, static_cast<uint32_t>(w.Size() - start));
  return io::Ok();
}

io::Status WriteValue(io::ByteWriter& w, const Item& item) {
  const ItemValue& v = item.value;
  if (v.kind == ValueKind::kBinary) return WriteData(w, kTypeImplicit, v.bytes);
  if (IsFlagKey(item.key.known()) && (v.text == "0" || v.text == "1")) {
    const uint8_t flag = v.text == "1" ? 1 : 0;
    return WriteData(w, kTypeSigned, std::span<const uint8_t>(&flag, 1));
  }
  if (auto width = IntegerWidth(item.key.known())) {
    if (auto number = ParseSigned(v.text, *width)) {
      uint8_t bytes[8];
      io::StoreU64Be(bytes, static_cast<uint64_t>(*number));
      return WriteData(w, kTypeSigned, std::span<const uint8_t>(bytes + 8 - *width, *width));
    }
  }
  return WriteData(w, kTypeUtf8, AsBytes(v.text));
}

// One atom for every item of a stored key (those of the generic `keys`),
// one "data" atom per item, written in place: a key of a million values is
// not built twice.
io::Status WriteItemAtom(io::ByteWriter& out, std::string_view stored, const GenericTag& tag,
                         const ItemKeySet& keys) {
  size_t start = 0;
  if (stored.starts_with("----:")) {
    std::string_view rest = stored.substr(5);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return io::Ok();
    start = BeginAtom(out, kFreeform);
    WriteStringAtom(out, kMean, rest.substr(0, colon));
    WriteStringAtom(out, kName, rest.substr(colon + 1));
  } else {
    auto t = AtomTypeOfText(stored);
    if (!t) return io::Ok();
    start = BeginAtom(out, *t);
  }
  io::Status status = io::Ok();
  tag.ForEachItemIn(keys, [&](const Item& item) {
    status = WriteValue(out, item);
    return static_cast<bool>(status);
  });
  TF_TRY(std::move(status));
  return EndAtom(out, start);
}

// Digits with an optional leading "+", at most 65535; nullopt otherwise. A
// caller's numbers are checked against the bound before a save begins, so
// what is dropped here is a text that no number written by a caller made.
std::optional<uint16_t> ParseU16(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > kMaxPairValue) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Joins two generic keys into one atom, using the first text of each. Nothing is written when
// neither parses as a number.
io::Status WritePair(io::ByteWriter& out, const GenericTag& tag, const AtomType& type, ItemKey number_key,
                     ItemKey total_key) {
  auto number = ParseU16(tag.FirstText(number_key));
  auto total = ParseU16(tag.FirstText(total_key));
  if (!number && !total) return io::Ok();
  // Two zero bytes, number, total, two zero bytes. A number "3" without a total gives 00 00 00 03
  // 00 00 00 00.
  uint8_t value[8] = {};
  io::StoreU16Be(value + 2, number.value_or(0));
  io::StoreU16Be(value + 4, total.value_or(0));
  io::ByteWriter body;
  TF_TRY(WriteData(body, kTypeImplicit, value));
  return WriteAtom(out, type, body.bytes());
}

io::Result<uint32_t> PictureTypeCode(const MimeType& mime) {
  switch (mime.kind) {
    case MimeKind::kPng: return kTypePng;
    case MimeKind::kJpeg: return kTypeJpeg;
    case MimeKind::kBmp: return kTypeBmp;
    case MimeKind::kGif: return kTypeGif;
    case MimeKind::kNone: return kTypeImplicit;
    default:
      return io::Error::FileEncoding(kSourceName, "Attempted to write an unsupported picture format");
  }
}

// These keys stay out of the groups in RenderIlst, because two of them share one binary atom that
// WritePair builds.
bool IsPairKey(ItemKey key) {
  return key == ItemKey::kTrackNumber || key == ItemKey::kTrackTotal || key == ItemKey::kDiscNumber ||
         key == ItemKey::kDiscTotal;
}

// The generic key under which an atom of this type may be kept in a run: a
// listed key of plain text (no free-form, picture, pair, genre or flag atom).
std::optional<ItemKey> KeepableKey(const ItemAtom& atom) {
  if (atom.type == kFreeform || atom.type == kCovr || atom.type == kGnre) return std::nullopt;
  auto key = ItemKeyForStored(io::Latin1ToUtf8(atom.type), TagFormat::kMp4Ilst);
  if (!key || IsPairKey(*key) || IsFlagKey(*key) || IntegerWidth(*key)) return std::nullopt;
  return key;
}

// Whether an atom of a keepable type is one item that DecodeTextAtom reads
// as Convert does: a plain header, one "data" atom of UTF-8 filling it.
bool IsKeepable(const Child& c, const ItemAtom& atom) {
  if (c.header.header_size != 8 || c.header.to_end || atom.unexpected_child || atom.data.size() != 1) return false;
  const DataAtom& d = atom.data[0];
  if (d.type_code != kTypeUtf8) return false;
  // The data atom's value runs to the end of the item atom.
  if (c.whole.data() + c.whole.size() != d.value.data() + d.value.size() ||
      d.value.data() != c.whole.data() + 8 + kDataHeaderSize)
    return false;
  return io::ValidateUtf8(AsText(d.value)).has_value();
}

// The item of a kept atom, as Convert makes it.
size_t DecodeTextAtom(std::span<const uint8_t> bytes, size_t at, Item& out) {
  const uint32_t size = io::LoadU32Be(bytes.data() + at);
  out.key = *ItemKeyForStored(io::Latin1ToUtf8(bytes.subspan(at + 4, 4)), TagFormat::kMp4Ilst);
  out.value.kind = ValueKind::kText;
  out.value.text.assign(reinterpret_cast<const char*>(bytes.data() + at + 8 + kDataHeaderSize),
                        size - 8 - kDataHeaderSize);
  out.value.bytes.clear();
  out.language = kUnknownLanguage;
  out.description.clear();
  return at + size;
}

}  // namespace



io::Result<std::vector<ItemAtom>> ParseItemAtoms(std::span<const uint8_t> body) {
  std::vector<Child> children;
  TF_TRY(ChildrenOf(body, children));
  std::vector<ItemAtom> out;
  out.reserve(children.size());
  std::vector<Child> parts;
  for (const Child& c : children) {
    ItemAtom atom;
    TF_TRY(ParseItemAtom(c, atom, parts));
    out.push_back(std::move(atom));
  }
  return out;
}

std::string KeyTextOf(const ItemAtom& atom) {
  // A free-form atom lacking either part falls through and gets the plain key text "----".
  if (atom.type == kFreeform && atom.mean && atom.name) {
    // Names are UTF-8 by convention; bytes that are not keep a key of their
    // own, which no key of the table matches.
    auto mean = io::Utf8ToString(*atom.mean);
    auto name = io::Utf8ToString(*atom.name);
    // Both parts must be valid UTF-8; if one is not, both are read as Latin-1, which can show any
    // byte.
    if (mean && name) return "----:" + *mean + ":" + *name;
    return "----:" + io::Latin1ToUtf8(*atom.mean) + ":" + io::Latin1ToUtf8(*atom.name);
  }
  return io::Latin1ToUtf8(atom.type);
}

bool IsFlagKey(ItemKey key) {
  return key == ItemKey::kCompilationFlag || key == ItemKey::kPodcastFlag || key == ItemKey::kGaplessPlayback;
}

std::optional<size_t> IntegerWidth(ItemKey key) {
  switch (key) {
    case ItemKey::kParentalAdvisory:
    case ItemKey::kMediaKind:
    case ItemKey::kShowWorkAndMovement: return 1;
    case ItemKey::kIntegerBPM:
    case ItemKey::kMovementNumber:
    case ItemKey::kMovementTotal: return 2;
    case ItemKey::kTVSeason:
    case ItemKey::kTVEpisode: return 4;
    default: return std::nullopt;
  }
}

bool HoldsAsStored(ItemKey key, std::string_view text) {
  if (IsFlagKey(key)) return text == "0" || text == "1";
  if (auto width = IntegerWidth(key)) return ParseSigned(text, *width).has_value();
  return true;
}

io::Result<std::vector<uint8_t>> RenderTextAtom(std::string_view key_text, const std::vector<std::string>& values) {
  io::ByteWriter out;
  size_t start = 0;
  if (key_text.starts_with("----:")) {
    const std::string_view rest = key_text.substr(5);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return io::Error::FileEncoding(kSourceName, "Attempted to write an invalid free-form key");
    start = BeginAtom(out, kFreeform);
    WriteStringAtom(out, kMean, rest.substr(0, colon));
    WriteStringAtom(out, kName, rest.substr(colon + 1));
  } else {
    auto type = AtomTypeOfText(key_text);
    if (!type) return io::Error::FileEncoding(kSourceName, "Attempted to write an invalid atom name");
    start = BeginAtom(out, *type);
  }
  for (const std::string& value : values) TF_TRY(WriteData(out, kTypeUtf8, AsBytes(value)));
  TF_TRY(EndAtom(out, start));
  return std::move(out).Take();
}

std::optional<TextAtom> TextAtomOf(std::span<const uint8_t> atom) {
  auto parsed = ParseItemAtoms(atom);
  if (!parsed || parsed->size() != 1) return std::nullopt;
  const ItemAtom& item = parsed->front();
  if (item.unexpected_child || item.data.empty()) return std::nullopt;
  TextAtom out{KeyTextOf(item), {}};
  for (const DataAtom& d : item.data) {
    if (d.type_code == kTypeUtf8) {
      auto text = io::Utf8ToString(d.value);
      if (!text) return std::nullopt;
      out.values.push_back(std::move(*text));
    } else if (d.type_code == kTypeUtf16 && d.value.size() % 2 == 0) {
      out.values.push_back(io::Utf16ToUtf8(d.value, true));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool IsPlayerData(const RawUnit& unit) {
  return unit.id.starts_with("----:" + std::string(kMp4FreeformMean) + ":iTun");
}

GenericTag ToGeneric(const std::vector<ItemAtom>& atoms) {
  GenericTag tag(TagFormat::kMp4Ilst);
  for (const ItemAtom& atom : atoms) AddToGeneric(atom, tag);
  return tag;
}

io::Result<std::optional<std::vector<uint8_t>>> ItemListWithoutPictures(uint64_t size, const TagPiece& read) {
  using Out = std::optional<std::vector<uint8_t>>;
  std::vector<uint8_t> out;
  uint64_t pos = 0;
  uint64_t kept = 0;  // the stored bytes before this are in `out` or left out
  auto keep_up_to = [&](uint64_t at) -> io::Status {
    if (at > kept) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read(kept, at - kept, false));
      out.insert(out.end(), b.begin(), b.end());
    }
    kept = at;
    return io::Ok();
  };
  // NextChild's walk, on headers alone.
  while (size - pos >= 8) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, read(pos, std::min<uint64_t>(16, size - pos), true));
    const std::optional<AtomHeader> header = ParseAtomHeader(head);
    if (!header) return Out();
    const uint64_t child = header->to_end ? size - pos : header->size;
    if (child > size - pos) return Out();
    if (header->Is(kCovr)) {
      TF_TRY(keep_up_to(pos));
      kept = pos + child;
    }
    pos += child;
  }
  TF_TRY(keep_up_to(size));
  return Out(std::move(out));
}

io::Result<GenericTag> ParseItemList(std::span<const uint8_t> body, std::vector<uint8_t>* storage,
                                     size_t min_run, Pictures pictures) {
  GenericTag tag(TagFormat::kMp4Ilst);
  RunBuilder runs(tag, DecodeTextAtom, min_run);
  // One atom at a time, into storage that every atom reuses: a list of
  // millions of items costs its bytes, not a parsed copy of each atom too.
  io::ByteReader r(body);
  Child child;
  ItemAtom atom;
  std::vector<Child> parts;
  // A long list tends to repeat its keys.
  AtomType last_type{};
  std::optional<ItemKey> last_key;
  bool have_last = false;
  for (;;) {
    TF_ASSIGN_OR_RETURN(const bool found, NextChild(r, child));
    if (!found) break;
    // Neither pictures nor, for one of unknown type, an atom set aside.
    if (pictures == Pictures::kSkip && child.header.Is(kCovr)) {
      runs.Close();
      continue;
    }
    TF_TRY(ParseItemAtom(child, atom, parts));
    if (!have_last || atom.type != last_type) {
      last_type = atom.type;
      last_key = KeepableKey(atom);
      have_last = true;
    }
    if (last_key && IsKeepable(child, atom)) {
      runs.Keep(child.whole.data(), child.whole.data() + child.whole.size(), last_key);
      continue;
    }
    runs.Close();
    AddToGeneric(atom, tag);
  }
  runs.Finish(storage);
  return tag;
}

io::Result<std::vector<uint8_t>> RenderIlst(const GenericTag& tag) {
  // The stored keys the items write, in the order of their first item, each
  // with the generic keys written under it.
  struct Group {
    std::string_view stored;
    ItemKeySet keys;
  };
  std::vector<Group> groups;
  ItemKeySet seen;  // generic keys met so far
  bool pairs = false;
  auto see = [&](const Item& item) {
    if (item.key.is_other()) return;
    const ItemKey key = item.key.known();
    if (seen.test(static_cast<size_t>(key))) return;
    seen.set(static_cast<size_t>(key));
    if (IsPairKey(key)) {
      pairs = true;
      return;
    }
    auto stored = StoredKeyFor(key, TagFormat::kMp4Ilst);
    if (!stored) return;
    auto at = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.stored == *stored; });
    if (at == groups.end()) {
      groups.push_back({*stored, {}});
      at = groups.end() - 1;
    }
    at->keys.set(static_cast<size_t>(key));
  };
  tag.ForEachPiece(
      [&](const Item& item) {
        see(item);
        return true;
      },
      [&](const KeptRun& run) {
        // A run whose keys have all been met adds no group.
        ForEachItemOfRun(run, [&](const Item& item) {
          see(item);
          return (run.keys & ~seen).any();
        });
        return true;
      });
  // A set-aside atom under a key that the tag writes anew would stand beside
  // the new one and be taken for it by other readers.
  auto replaced = [&](const RawUnit& unit) {
    if (!tag.pictures().empty() && unit.id == "covr") return true;
    if (pairs && (unit.id == "trkn" || unit.id == "disk")) {
      auto key = unit.id == "trkn" ? ItemKey::kTrackNumber : ItemKey::kDiscNumber;
      auto total = unit.id == "trkn" ? ItemKey::kTrackTotal : ItemKey::kDiscTotal;
      if (ParseU16(tag.FirstText(key)) || ParseU16(tag.FirstText(total))) return true;
    }
    return std::any_of(groups.begin(), groups.end(),
                       [&](const Group& g) { return io::EqualsIgnoreAsciiCase(g.stored, unit.id); });
  };

  // Built in place, each atom's size patched in once it is complete. The
  // pictures and set-aside atoms are sized first, with room for the other
  // items and the padding a save adds: a large picture is written once,
  // never copied while the buffer grows.
  uint64_t expected = 64 << 10;
  for (const RawUnit& unit : tag.set_aside()) expected += unit.data.size();
  for (const Picture& p : tag.pictures()) expected += 16 + p.data.size();
  std::vector<uint8_t> room;
  room.reserve(static_cast<size_t>(expected));
  io::ByteWriter out(std::move(room));
  const size_t ilst = BeginAtom(out, kIlst);
  for (const RawUnit& unit : tag.set_aside())
    if (!replaced(unit)) out.WriteBytes(unit.data);
  for (const Group& group : groups) TF_TRY(WriteItemAtom(out, group.stored, tag, group.keys));
  if (!tag.pictures().empty()) {
    const size_t covr = BeginAtom(out, kCovr);
    for (const Picture& p : tag.pictures()) {
      TF_ASSIGN_OR_RETURN(uint32_t code, PictureTypeCode(p.mime));
      TF_TRY(WriteData(out, code, p.data));
    }
    TF_TRY(EndAtom(out, covr));
  }
  TF_TRY(WritePair(out, tag, kTrkn, ItemKey::kTrackNumber, ItemKey::kTrackTotal));
  TF_TRY(WritePair(out, tag, kDisk, ItemKey::kDiscNumber, ItemKey::kDiscTotal));
  if (out.Size() == ilst + 8) return std::vector<uint8_t>();
  TF_TRY(EndAtom(out, ilst));
  return std::move(out).Take();
}

}  // namespace tagforge::tags::mp4
