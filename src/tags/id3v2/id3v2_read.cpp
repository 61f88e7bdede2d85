// SPDX-License-Identifier: MIT
// Decoded frames to the generic tag.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "io/buffer_pool.h"
#include "io/text.h"
#include "tags/genres.h"
#include "tags/id3v2/id3v2_convert.h"
#include "tags/id3v2/id3v2_people.h"
#include "tags/id3v2/id3v2_text.h"
#include "tags/key_table.h"

namespace tagforge::tags::id3v2 {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional leading "+", at most 32 bits.
bool IsU32Number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return false;
  uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  return true;
}

// The number ID3v1 uses for "no genre".
bool IsNoGenre(std::string_view g) { return g == "255"; }

std::string MapGenre(std::string_view g) {
  if (g.size() <= 3 && IsU32Number(g)) {
    uint32_t n = 0;
    for (char c : g)
      if (c != '+') n = n * 10 + static_cast<uint32_t>(c - '0');
    if (auto name = GenreName(n)) return std::string(*name);
  }
  if (g == "RX") return "Remix";
  if (g == "CR") return "Cover";
  return std::string(g);
}

bool IsDateFrame(std::string_view id) {
  return id == "TDRC" || id == "TDOR" || id == "TDRL" || id == "TDEN" || id == "TDTG";
}

// Frames with the text-frame layout whose identifiers do not begin with T.
bool IsOtherTextFrame(std::string_view id) {
  return id == "GRP1" || id == "MVNM" || id == "MVIN" || id == "WORK";
}

struct TextBody {
  uint8_t enc = 0;
  std::string text;  // UTF-8
};

std::optional<TextBody> DecodeTextBody(std::span<const uint8_t> body) {
  if (body.empty()) return std::nullopt;
  auto text = DecodeText(body[0], body.subspan(1));
  if (!text) return std::nullopt;
  return TextBody{body[0], std::move(*text)};
}

// Encoding, a terminated description and the rest (TXXX, WXXX).
struct DescribedBody {
  uint8_t enc = 0;
  std::string description;
  std::span<const uint8_t> rest;
};

std::optional<DescribedBody> DecodeDescribed(uint8_t enc, std::span<const uint8_t> after_enc) {
  if (!IsKnownEncoding(enc)) return std::nullopt;
  auto split = SplitTerminated(enc, after_enc);
  if (!split.terminated) return std::nullopt;
  auto desc = DecodeText(enc, split.text);
  if (!desc) return std::nullopt;
  return DescribedBody{enc, std::move(*desc), split.rest};
}

bool IsPlayerDataDescription(std::string_view description) { return description.starts_with("iTun"); }

Item MakeItem(Key key, ItemValue value) {
  return Item{std::move(key), std::move(value), kUnknownLanguage, {}};
}

class Converter {
 public:
  explicit Converter(GenericTag& tag) : tag_(tag) {}

  void Convert(const Frame& f) {
    if (f.raw_flags() != 0 || !ConvertFrame(f)) SetAside(f);
  }

 private:
  void SetAside(const Frame& f) {
    auto b = f.body();
    tag_.set_aside().push_back(RawUnit{f.id(), std::vector<uint8_t>(b.begin(), b.end()), f.raw_flags()});
  }

  // False when the frame is to be set aside instead.
  bool ConvertFrame(const Frame& f) {
    const std::string& id = f.id();
    auto body = f.body();
    if (id == "TRCK" || id == "TPOS" || id == "MVIN") return NumberPair(f);
    if (id == "TCON") {
      auto t = DecodeTextBody(body);
      if (!t) return false;
      for (auto& g : SplitGenres(t->text)) tag_.PushItem(Item::Text(ItemKey::kGenre, std::move(g)));
      return true;
    }
    if (id == "TXXX" || id == "WXXX") return UserDefined(f);
    if (id == "COMM" || id == "USLT") return CommentLike(f);
    if (id == "APIC") return AttachedPicture(body);
    if (id == "UFID") return UniqueFileId(f);
    if (id == "TIPL" || id == "TMCL") return InvolvementList(f);
    if (id == "PCST") {
      // iTunes marks a podcast by the frame itself; its four bytes are 0.
      tag_.PushItem(Item::Text(ItemKey::kPodcastFlag, "1"));
      return true;
    }
    if (IsDateFrame(id)) {
      auto t = DecodeTextBody(body);
      if (!t) return false;
      // Several stamps may stand NUL-separated, as a save of two date items
      // writes them; one that does not parse keeps the frame whole.
      std::vector<std::string> stamps;
      for (const auto& v : SplitValues(t->text)) {
        auto stamp = NormaliseTimestamp(v);
        if (!stamp) return false;
        stamps.push_back(std::move(*stamp));
      }
      Key key = KeyFromStored(id, TagFormat::kId3v2);
      for (auto& stamp : stamps) tag_.PushItem(Item::Text(key, std::move(stamp)));
      return true;
    }
    if (id[0] == 'T' || IsOtherTextFrame(id)) {
      auto t = DecodeTextBody(body);
      if (!t) return false;
      Key key = KeyFromStored(id, TagFormat::kId3v2);
      for (auto& v : SplitValues(t->text)) tag_.PushItem(Item::Text(key, std::move(v)));
      return true;
    }
    if (id[0] == 'W') {
      std::string url = io::Latin1ToUtf8(body);
      url = std::string(StripTerminator(url));
      tag_.PushItem(MakeItem(KeyFromStored(id, TagFormat::kId3v2), ItemValue::Locator(std::move(url))));
      return true;
    }
    return false;
  }

  // "n", "n/t" (or "n" NUL "t"); a text that is no such pair stays whole
  // under the number key, so that it is written back as it was.
  bool NumberPair(const Frame& f) {
    auto t = DecodeTextBody(f.body());
    if (!t) return false;
    // MVIN holds a movement's number and the count of movements as TRCK
    // holds a track's.
    const bool track = f.id() == "TRCK";
    const bool movement = f.id() == "MVIN";
    ItemKey number_key = track ? ItemKey::kTrackNumber : movement ? ItemKey::kMovementNumber : ItemKey::kDiscNumber;
    ItemKey total_key = track ? ItemKey::kTrackTotal : movement ? ItemKey::kMovementTotal : ItemKey::kDiscTotal;
    std::string_view text = StripTerminator(t->text);
    size_t cut = text.find_first_of(std::string_view("/\0", 2));
    std::string_view number = io::TrimUnicodeWhiteSpace(text.substr(0, cut));
    std::optional<std::string_view> total;
    if (cut != std::string_view::npos) total = io::TrimUnicodeWhiteSpace(text.substr(cut + 1));
    if (!IsU32Number(number) || (total && !IsU32Number(*total))) {
      tag_.PushItem(Item::Text(number_key, std::string(text)));
      return true;
    }
    tag_.PushItem(Item::Text(number_key, std::string(number)));
    if (total) tag_.PushItem(Item::Text(total_key, std::string(*total)));
    return true;
  }

  bool UserDefined(const Frame& f) {
    auto body = f.body();
    if (body.empty()) return false;
    auto d = DecodeDescribed(body[0], body.subspan(1));
    if (!d || d->description.empty()) return false;
    // Four bytes would read back as a frame identifier of its own, unless
    // the key table marks the description as one.
    std::optional<ItemKey> four;
    if (d->description.size() == 4) {
      four = ItemKeyForStored(std::string(kDescriptionMark) + d->description, TagFormat::kId3v2);
      if (!four) return false;
    }
    bool url = f.id() == "WXXX";
    std::optional<std::string> value =
        url ? std::optional<std::string>(io::Latin1ToUtf8(d->rest)) : DecodeText(d->enc, d->rest);
    if (!value) return false;
    Key key = four ? Key(*four) : KeyFromStored(d->description, TagFormat::kId3v2);
    for (auto& v : SplitValues(*value))
      tag_.PushItem(MakeItem(key, url ? ItemValue::Locator(std::move(v)) : ItemValue::Text(std::move(v))));
    return true;
  }

  bool CommentLike(const Frame& f) {
    auto body = f.body();
    if (body.size() < 4) return false;
    std::array<char, 3> language = {static_cast<char>(body[1]), static_cast<char>(body[2]),
                                    static_cast<char>(body[3])};
    auto d = DecodeDescribed(body[0], body.subspan(4));
    if (!d) return false;
    // iTunNORM, iTunSMPB, iTunPGAP, iTunes_CDDB_IDs: players' machine data
    // (gapless playback among it), no comment of a person. Kept as stored so
    // that a written comment neither shows nor removes it.
    if (f.id() == "COMM" && IsPlayerDataDescription(d->description)) return false;
    auto text = DecodeText(d->enc, d->rest);
    if (!text) return false;
    Key key = f.id() == "COMM" ? Key(ItemKey::kComment) : Key(ItemKey::kLyrics);
    // Every value keeps the description: a save joins values of one language
    // and description into one frame, and must find them so again.
    for (auto& v : SplitValues(*text)) {
      Item item = Item::Text(key, std::move(v));
      item.language = language;
      item.description = d->description;
      tag_.PushItem(std::move(item));
    }
    return true;
  }

  bool AttachedPicture(std::span<const uint8_t> body) {
    if (body.empty() || !IsKnownEncoding(body[0])) return false;
    uint8_t enc = body[0];
    auto mime = SplitTerminated(encoding::kLatin1, body.subspan(1));
    if (!mime.terminated || mime.rest.empty()) return false;
    uint8_t type = mime.rest[0];
    auto desc = SplitTerminated(enc, mime.rest.subspan(1));
    if (!desc.terminated) return false;
    auto description = DecodeText(enc, desc.text);
    if (!description) return false;
    Picture p;
    p.type_code = type;
    p.mime = MimeType::FromText(io::Latin1ToUtf8(mime.text));
    if (!description->empty()) p.description = std::move(*description);
    p.data = io::CopyIntoBuffer(desc.rest);
    tag_.pictures().push_back(std::move(p));
    return true;
  }

  bool UniqueFileId(const Frame& f) {
    auto owner = SplitTerminated(encoding::kLatin1, f.body());
    if (!owner.terminated) return false;
    if (std::string_view(reinterpret_cast<const char*>(owner.text.data()), owner.text.size()) != kMusicBrainzOwner)
      return false;
    // The identifier is bytes; only one of printable ASCII is written back
    // the same from a text.
    if (!std::all_of(owner.rest.begin(), owner.rest.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7F; }))
      return false;
    tag_.PushItem(Item::Text(ItemKey::kMusicBrainzRecordingId, io::Latin1ToUtf8(owner.rest)));
    return true;
  }

  // TIPL pairs of a known role and every TMCL pair become items; what is
  // left (unknown roles, an unpaired last value) is set aside as a frame of
  // its own, for a save to append to the list it writes.
  bool InvolvementList(const Frame& f) {
    auto t = DecodeTextBody(f.body());
    if (!t) return false;
    const bool musicians = f.id() == "TMCL";
    std::vector<std::string> parts = SplitValues(t->text);
    std::vector<std::string_view> left;
    size_t i = 0;
    for (; i + 1 < parts.size(); i += 2) {
      if (musicians) {
        tag_.PushItem(Item::Text(ItemKey::kPerformer, PerformerValue(parts[i], parts[i + 1])));
      } else if (auto key = KeyOfRole(parts[i])) {
        tag_.PushItem(Item::Text(*key, parts[i + 1]));
      } else {
        left.push_back(parts[i]);
        left.push_back(parts[i + 1]);
      }
    }
    if (i < parts.size()) left.push_back(parts[i]);
    if (left.empty()) return true;
    // Nothing taken out: the frame stays as it was stored.
    if (left.size() == parts.size()) return false;
    std::vector<uint8_t> body{encoding::kUtf8};
    for (size_t k = 0; k < left.size(); ++k) {
      if (k > 0) body.push_back(0);
      body.insert(body.end(), left[k].begin(), left[k].end());
    }
    // Reading drops one trailing NUL: an empty last value needs another.
    if (left.back().empty()) body.push_back(0);
    tag_.set_aside().push_back(RawUnit{f.id(), std::move(body), 0});
    return true;
  }

  GenericTag& tag_;
};

}  // namespace

std::optional<std::string> NormaliseTimestamp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  size_t i = 0;
  uint32_t year = 0;
  while (i < s.size() && IsDigit(s[i])) {
    year = year * 10 + static_cast<uint32_t>(s[i] - '0');
    if (year > 9999) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::string out(4, '0');
  for (int k = 3; k >= 0; --k, year /= 10) out[static_cast<size_t>(k)] = static_cast<char>('0' + year % 10);
  struct Part {
    char separator;
    uint32_t max;
  };
  constexpr Part kParts[] = {{'-', 12}, {'-', 31}, {'T', 23}, {':', 59}, {':', 59}};
  for (const Part& part : kParts) {
    if (i == s.size()) return out;
    // Some writers put a blank where the time begins.
    bool sep_ok = s[i] == part.separator || (part.separator == 'T' && s[i] == ' ');
    if (!sep_ok) return std::nullopt;
    ++i;
    size_t start = i;
    uint32_t v = 0;
    while (i < s.size() && i - start < 2 && IsDigit(s[i])) v = v * 10 + static_cast<uint32_t>(s[i++] - '0');
    if (i == start || v > part.max) return std::nullopt;
    out += part.separator;
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

std::vector<std::string> SplitGenres(std::string_view text) {
  std::vector<std::string> out;
  // Every NUL-separated part is read the same way, the last one included,
  // so that the values a save joins with NUL read back as they were.
  for (std::string_view part : SplitValues(text)) {
    if (part.empty()) {
      out.emplace_back();
      continue;
    }
    while (!part.empty()) {
      size_t close = part.find(')');
      if (part[0] == '(' && close != std::string_view::npos) {
        std::string_view number = part.substr(1, close - 1);
        part.remove_prefix(close + 1);
        // A text right after a reference refines it ("(17)Rocking"): the
        // text is the genre. 255 stands for no genre at all.
        if (!part.empty() && part[0] != '(') continue;
        if (!IsNoGenre(number)) out.push_back(MapGenre(number));
      } else if (IsNoGenre(part)) {
        part = {};
      } else {
        out.push_back(MapGenre(part));
        part = {};
      }
    }
  }
  return out;
}

bool IsPlayerData(const RawUnit& unit) {
  if (unit.id != "COMM" || unit.flags != 0 || unit.data.size() < 4) return false;
  auto d = DecodeDescribed(unit.data[0], std::span(unit.data).subspan(4));
  return d && IsPlayerDataDescription(d->description);
}

GenericTag FramesToGeneric(const std::vector<Frame>& frames) {
  GenericTag tag(TagFormat::kId3v2);
  Converter converter(tag);
  for (const Frame& f : frames) converter.Convert(f);
  return tag;
}

}  // namespace tagforge::tags::id3v2
