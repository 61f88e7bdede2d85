// SPDX-License-Identifier: MIT
// Between a generic tag and the API's tag record. Reading turns items into
// fields by fixed rules and never fails; writing applies the present fields
// in a fixed order, because that order decides where new items stand.
#include "util/record_mapping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "io/buffer_pool.h"
#include "io/text.h"
#include "tags/item_key.h"
#include "tags/mp4/mp4_ilst.h"
#include "tags/picture.h"
#include "util/image_type.h"
#include "util/sniff_image_type.h"

namespace tagforge::util {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> FirstText(const GenericTag& tag, ItemKey key) {
  auto text = tag.FirstText(key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Leading white space, then exactly four ASCII digits; anything after them
// is ignored. Once Year gave a text there is no falling back to Recording
// date, even when that text holds no year.
// The four digits a year text begins with, after white space.
std::optional<uint32_t> YearIn(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i;
    if (!io::IsUnicodeWhiteSpace(io::NextCodePoint(s, next))) break;
    i = next;
  }
  if (s.size() - i < 4) return std::nullopt;
  uint32_t year = 0;
  for (size_t k = i; k < i + 4; ++k) {
    if (!IsAsciiDigit(s[k])) return std::nullopt;
    year = year * 10 + static_cast<uint32_t>(s[k] - '0');
  }
  return year;
}

// The recording date first, as other readers take it where a format holds a
// year item beside it (Vorbis DATE and YEAR); the year item only when there
// is no date text.
std::optional<uint32_t> YearOf(const GenericTag& tag) {
  auto text = tag.FirstText(ItemKey::kRecordingDate);
  if (!text) text = tag.FirstText(ItemKey::kYear);
  if (!text) return std::nullopt;
  return YearIn(*text);
}

// An optional "+", then one or more ASCII digits and nothing else, at most
// 4294967295.
std::optional<uint32_t> ParseNumber(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> NumberOf(const GenericTag& tag, ItemKey key) {
  auto text = tag.FirstText(key);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

// Digits, "/", digits: a number with its total in one value, as several
// taggers write it into formats that keep the two apart. The number may be
// left out ("/12": a total alone).
struct NumberPair {
  std::optional<uint32_t> no;
  uint32_t of = 0;
};

std::optional<NumberPair> ParseNumberPair(std::string_view s) {
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view no = s.substr(0, slash), of = s.substr(slash + 1);
  if ((!no.empty() && no[0] == '+') || of.empty() || of[0] == '+') return std::nullopt;
  auto t = ParseNumber(of);
  if (!t) return std::nullopt;
  if (no.empty()) return NumberPair{std::nullopt, *t};
  auto n = ParseNumber(no);
  if (!n) return std::nullopt;
  return NumberPair{*n, *t};
}

std::optional<ApiPosition> PositionOf(const GenericTag& tag, ItemKey no_key, ItemKey of_key) {
  ApiPosition position{NumberOf(tag, no_key), NumberOf(tag, of_key)};
  // The total in the number's value counts only when no total item exists.
  if (auto text = tag.FirstText(no_key); !position.no && text) {
    if (auto pair = ParseNumberPair(*text)) {
      position.no = pair->no;
      if (tag.FirstItem(of_key) == nullptr) position.of = pair->of;
    }
  }
  if (!position.no && !position.of) return std::nullopt;
  return position;
}

// Takes the picture by value so that a tag that is done with can hand its
// bytes over instead of having them copied.
ApiImage ImageOf(tags::Picture picture) {
  ApiImage image;
  image.data = Bytes(std::move(picture.data));
  image.pic_type = ApiImageTypeOf(picture.type_code);
  image.mime_type = picture.mime.Text();
  image.description = std::move(picture.description);
  return image;
}

bool IsFrontCover(const ApiImage& image) { return image.pic_type == ApiAudioImageType::kCoverFront; }

// The MIME text rule of writing. Unlike a MIME text read from a file, an
// empty text from the caller is kept as a text of its own, not as none.
tags::MimeType MimeOfCallerText(std::string_view text) {
  if (text.empty()) return {tags::MimeKind::kOther, std::string()};
  return tags::MimeType::FromText(text);
}

// The MIME type of a picture the caller gave none for: that of its bytes,
// else JPEG, as for a single cover. An empty MIME type hides a picture from
// most readers.
tags::MimeType MimeOfBytes(std::span<const uint8_t> data) {
  if (auto sniffed = SniffImageType(data)) return MimeOfCallerText(*sniffed);
  return {tags::MimeKind::kJpeg, {}};
}

tags::Picture PictureOf(const ApiImage& image) {
  tags::Picture picture;
  picture.type_code = PictureTypeCodeOf(image.pic_type);
  picture.mime = image.mime_type ? MimeOfCallerText(*image.mime_type) : MimeOfBytes(image.data.span());
  picture.description = image.description;
  auto data = image.data.span();
  picture.data.assign(data.begin(), data.end());
  return picture;
}

// Numbers are written in decimal without sign or leading zeros.
std::string Decimal(uint32_t n) { return std::to_string(n); }

// An ID3v2 time stamp begins with a year of exactly four digits.
constexpr uint32_t kMaxTimeStampYear = 9999;

// A year below 1000 is written with four digits so that the year rule of
// reading, and an ID3v2.4 time stamp, can take it back.
std::string YearText(uint32_t year) {
  std::string text = Decimal(year);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

void ReplaceText(GenericTag& tag, ItemKey key, std::string text) {
  tag.RemoveKey(key);
  tag.AddItem(Item::Text(key, std::move(text)));
}

void ReplacePictures(const ApiAudioTags& record, GenericTag& tag) {
  auto& pictures = tag.pictures();
  if (record.all_images) {
    std::vector<const ApiImage*> order;
    for (const ApiImage& image : *record.all_images) order.push_back(&image);
    std::stable_partition(order.begin(), order.end(), [](const ApiImage* i) { return IsFrontCover(*i); });
    pictures.clear();
    for (const ApiImage* image : order) pictures.push_back(PictureOf(*image));
    return;
  }
  if (!record.image) return;

  const ApiImage& image = *record.image;
  tags::Picture cover = PictureOf(image);
  cover.type_code = tags::picture_type::kCoverFront;
  // The bytes decide over what the caller said.
  if (auto sniffed = SniffImageType(image.data.span())) cover.mime = MimeOfCallerText(*sniffed);

  std::erase_if(pictures,
                [](const tags::Picture& p) { return p.type_code == tags::picture_type::kCoverFront; });
  pictures.insert(pictures.begin(), std::move(cover));
}

}  // namespace

namespace {

void SplitInto(const Item& item, std::vector<std::string>& out) {
  // A locator or bytes value counts as an empty text.
  std::string_view text = item.value.kind == tags::ValueKind::kText ? std::string_view(item.value.text)
                                                                    : std::string_view();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    out.emplace_back(io::TrimUnicodeWhiteSpace(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

}  // namespace

std::vector<std::string> SplitListField(const std::vector<Item>& items, ItemKey key) {
  std::vector<std::string> out;
  for (const Item& item : items)
    if (item.key.Is(key)) SplitInto(item, out);
  return out;
}

std::vector<std::string> SplitListField(const GenericTag& tag, ItemKey key) {
  std::vector<std::string> out;
  tag.ForEachItemOfKey(key, [&](const Item& item) {
    SplitInto(item, out);
    return true;
  });
  return out;
}

std::vector<std::string> ArtistsOf(const GenericTag& tag) {
  if (tag.FirstItem(ItemKey::kTrackArtists) != nullptr) return SplitListField(tag, ItemKey::kTrackArtists);
  // Few taggers write the list key; without it every single artist item is
  // one artist, taken whole: a name may hold a comma ("Tyler, The Creator").
  std::vector<std::string> out;
  tag.ForEachItemOfKey(ItemKey::kTrackArtist, [&](const Item& item) {
    out.push_back(item.value.kind == tags::ValueKind::kText ? item.value.text : std::string());
    return true;
  });
  return out;
}

namespace {

// The comment without a description is the tag's own comment; described ones
// (a "note", a "session") stand in only when there is no such comment.
std::optional<std::string> CommentOf(const GenericTag& tag) {
  // A copy: an item of a kept run lasts only while it is visited.
  std::optional<Item> chosen;
  tag.ForEachItemOfKey(ItemKey::kComment, [&](const Item& item) {
    if (!chosen || item.description.empty()) chosen = item;
    return !item.description.empty();
  });
  if (!chosen || chosen->value.kind != tags::ValueKind::kText) return std::nullopt;
  return std::move(chosen->value.text);
}

// Every field but the pictures.
ApiAudioTags TextFieldsOf(const GenericTag& tag) {
  ApiAudioTags record;
  record.title = FirstText(tag, ItemKey::kTitle);
  record.artists = ArtistsOf(tag);
  record.album = FirstText(tag, ItemKey::kAlbum);
  record.year = YearOf(tag);
  record.genre = FirstText(tag, ItemKey::kGenre);
  record.track = PositionOf(tag, ItemKey::kTrackNumber, ItemKey::kTrackTotal);
  record.album_artists = SplitListField(tag, ItemKey::kAlbumArtist);
  record.comment = CommentOf(tag);
  record.disc = PositionOf(tag, ItemKey::kDiscNumber, ItemKey::kDiscTotal);
  return record;
}

ApiImage CopyOf(const ApiImage& image) {
  return ApiImage{Bytes(io::CopyIntoBuffer(image.data.span())), image.pic_type, image.mime_type, image.description};
}

// `image` is a copy of the first front cover, so that it and its entry in
// `allImages` are two Buffers of their own.
void SetImages(ApiAudioTags& record, std::vector<ApiImage> images) {
  if (images.empty()) return;
  std::stable_partition(images.begin(), images.end(), IsFrontCover);
  if (IsFrontCover(images.front())) record.image = CopyOf(images.front());
  record.all_images = std::move(images);
}

}  // namespace

ApiAudioTags TagToRecord(const GenericTag& tag) {
  ApiAudioTags record = TextFieldsOf(tag);
  std::vector<ApiImage> images;
  images.reserve(tag.pictures().size());
  for (const tags::Picture& p : tag.pictures()) images.push_back(ImageOf(p));
  SetImages(record, std::move(images));
  return record;
}

ApiAudioTags TagToRecord(GenericTag&& tag) {
  ApiAudioTags record = TextFieldsOf(tag);
  std::vector<ApiImage> images;
  images.reserve(tag.pictures().size());
  for (tags::Picture& p : tag.pictures()) images.push_back(ImageOf(std::move(p)));
  tag.pictures().clear();
  SetImages(record, std::move(images));
  return record;
}

void RecordTextToTag(const ApiAudioTags& record, GenericTag& tag) {
  if (record.title) ReplaceText(tag, ItemKey::kTitle, *record.title);
  if (record.artists && !record.artists->empty()) {
    tag.RemoveKey(ItemKey::kTrackArtist);
    tag.RemoveKey(ItemKey::kTrackArtists);
    tag.AppendItem(Item::Text(ItemKey::kTrackArtist, record.artists->front()));
    tag.AppendItem(Item::Text(ItemKey::kTrackArtists, Joined(*record.artists)));
  }
  if (record.album) ReplaceText(tag, ItemKey::kAlbum, *record.album);
  if (record.year) {
    tag.RemoveKey(ItemKey::kYear);
    tag.RemoveKey(ItemKey::kRecordingDate);
    tag.AddItem(Item::Text(ItemKey::kYear, YearText(*record.year)));
    tag.AddItem(Item::Text(ItemKey::kRecordingDate, YearText(*record.year)));
  }
  if (record.genre) ReplaceText(tag, ItemKey::kGenre, *record.genre);
  if (record.track && record.track->no) ReplaceText(tag, ItemKey::kTrackNumber, Decimal(*record.track->no));
  if (record.track && record.track->of) ReplaceText(tag, ItemKey::kTrackTotal, Decimal(*record.track->of));
  if (record.disc && record.disc->no) ReplaceText(tag, ItemKey::kDiscNumber, Decimal(*record.disc->no));
  if (record.disc && record.disc->of) ReplaceText(tag, ItemKey::kDiscTotal, Decimal(*record.disc->of));
  if (record.album_artists && !record.album_artists->empty()) {
    tag.RemoveKey(ItemKey::kAlbumArtist);
    tag.AppendItem(Item::Text(ItemKey::kAlbumArtist, Joined(*record.album_artists)));
  }
  if (record.comment) {
    // Described comments are other programs' fields (a player's custom
    // field, say): only the tag's own comment is replaced.
    std::erase_if(tag.items(),
                  [](const Item& item) { return item.key.Is(ItemKey::kComment) && item.description.empty(); });
    tag.AppendItem(Item::Text(ItemKey::kComment, *record.comment));
  }
}

void RecordToTag(const ApiAudioTags& record, GenericTag& tag) {
  RecordTextToTag(record, tag);
  ReplacePictures(record, tag);
}

io::Status CheckRecordFits(const ApiAudioTags& record, tags::TagFormat format) {
  switch (format) {
    case tags::TagFormat::kId3v2:
      if (record.year && *record.year > kMaxTimeStampYear)
        return io::Error::FileEncoding("ID3v2", "Attempted to write a year that cannot fit in 4 digits");
      return io::Ok();
    case tags::TagFormat::kMp4Ilst: {
      struct Field {
        const std::optional<ApiPosition>& position;
        std::string_view no;
        std::string_view of;
      };
      // The texts are fixed, one per field.
      const Field fields[] = {
          {record.track, "Attempted to write a track.no that cannot fit in 16 bits",
           "Attempted to write a track.of that cannot fit in 16 bits"},
          {record.disc, "Attempted to write a disc.no that cannot fit in 16 bits",
           "Attempted to write a disc.of that cannot fit in 16 bits"},
      };
      for (const Field& field : fields) {
        if (!field.position) continue;
        if (field.position->no && *field.position->no > tags::mp4::kMaxPairValue)
          return io::Error::FileEncoding("Mp4", field.no);
        if (field.position->of && *field.position->of > tags::mp4::kMaxPairValue)
          return io::Error::FileEncoding("Mp4", field.of);
      }
      return io::Ok();
    }
    default:
      // Text values hold any number.
      return io::Ok();
  }
}

}  // namespace tagforge::util
