// SPDX-License-Identifier: MIT
// ID3v1 and ID3v1.1 tags. Text fields are ISO-8859-1: byte N is U+00NN on
// reading, and on saving every character above U+00FF becomes "?". Only the
// NUL padding at the end of a field is dropped on reading; spaces and inner
// NULs stay in the text, so saving a tag that was read writes its bytes back.
#include "tags/id3v1/id3v1_tag.h"

#include <algorithm>
#include <string>

#include "io/text.h"
#include "tags/genres.h"

namespace tagforge::tags::id3v1 {
namespace {

struct Field {
  ItemKey key;
  size_t offset;
  size_t width;
};

constexpr Field kTitle{ItemKey::kTitle, 3, 30};
constexpr Field kArtist{ItemKey::kTrackArtist, 33, 30};
constexpr Field kAlbum{ItemKey::kAlbum, 63, 30};
constexpr Field kYear{ItemKey::kYear, 93, 4};
constexpr Field kComment{ItemKey::kComment, 97, 30};
constexpr size_t kCommentWidthV11 = 28;
constexpr size_t kZeroByte = 125;
constexpr size_t kTrackByte = 126;
constexpr size_t kGenreByte = 127;
constexpr uint8_t kNoGenre = 255;

std::string ReadText(std::span<const uint8_t> field) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == 0) --end;
  return io::Latin1ToUtf8(field.first(end));
}

// Cuts at the field's width; one byte per character, so a cut never splits
// a character.
void WriteText(std::span<uint8_t> field, std::string_view text) {
  size_t i = 0;
  size_t out = 0;
  while (i < text.size() && out < field.size()) {
    const char32_t cp = io::NextCodePoint(text, i);
    field[out++] = cp <= 0xFF ? static_cast<uint8_t>(cp) : static_cast<uint8_t>('?');
  }
}

size_t CharacterCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) io::NextCodePoint(text, i);
  return n;
}

// A decimal number of digits only, at most 255 (leading zeros allowed).
std::optional<uint8_t> ParseByte(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

const std::string* FirstText(const GenericTag& tag, ItemKey key) {
  for (const Item& i : tag.items())
    if (i.key.Is(key) && i.value.kind == ValueKind::kText) return &i.value.text;
  return nullptr;
}

}  // namespace

bool IsTag(std::span<const uint8_t> bytes) {
  if (bytes.size() != kTagSize || bytes[0] != 'T' || bytes[1] != 'A' || bytes[2] != 'G') return false;
  // An APE footer in the last 32 bytes means the file ends in an APE tag; a
  // "TAG" 128 bytes before the end is then the "APETAGEX" of its header or
  // item data, not an ID3v1 tag (reading it as one would lose the APE tag).
  static constexpr std::string_view kApeFooter = "APETAGEX";
  return !std::equal(kApeFooter.begin(), kApeFooter.end(), bytes.begin() + (kTagSize - 32));
}

GenericTag ToGeneric(std::span<const uint8_t> bytes) {
  GenericTag tag(TagFormat::kId3v1);
  if (!IsTag(bytes)) return tag;
  // ID3v1.1 only when a zero byte stands in front of a non-zero track byte;
  // otherwise the last two bytes belong to a 30-byte ID3v1.0 comment.
  const bool v11 = bytes[kZeroByte] == 0 && bytes[kTrackByte] != 0;
  Field comment = kComment;
  if (v11) comment.width = kCommentWidthV11;
  for (const Field& f : {kTitle, kArtist, kAlbum, kYear, comment}) {
    std::string text = ReadText(bytes.subspan(f.offset, f.width));
    if (!text.empty()) tag.PushItem(Item::Text(f.key, std::move(text)));
  }
  if (v11) tag.PushItem(Item::Text(ItemKey::kTrackNumber, std::to_string(bytes[kTrackByte])));
  if (auto genre = GenreName(bytes[kGenreByte])) tag.PushItem(Item::Text(ItemKey::kGenre, std::string(*genre)));
  return tag;
}

std::optional<std::array<uint8_t, kTagSize>> RenderTag(const GenericTag& tag) {
  const std::string* title = FirstText(tag, ItemKey::kTitle);
  const std::string* artist = FirstText(tag, ItemKey::kTrackArtist);
  const std::string* album = FirstText(tag, ItemKey::kAlbum);
  const std::string* year = FirstText(tag, ItemKey::kYear);
  const std::string* comment = FirstText(tag, ItemKey::kComment);
  const std::string* track = FirstText(tag, ItemKey::kTrackNumber);
  const std::string* genre = FirstText(tag, ItemKey::kGenre);
  if (!title && !artist && !album && !year && !comment && !track && !genre) return std::nullopt;

  std::array<uint8_t, kTagSize> out{};
  out[0] = 'T';
  out[1] = 'A';
  out[2] = 'G';
  auto field = [&](const Field& f) { return std::span<uint8_t>(out).subspan(f.offset, f.width); };
  if (title) WriteText(field(kTitle), *title);
  if (artist) WriteText(field(kArtist), *artist);
  if (album) WriteText(field(kAlbum), *album);
  if (year) WriteText(field(kYear), *year);
  const uint8_t track_byte = track ? ParseByte(*track).value_or(0) : 0;
  // Without a track number the last two comment bytes are free: a comment
  // read from a 30-byte ID3v1.0 field keeps them, so an unrelated save does
  // not cut it. With a track number the ID3v1.1 layout holds.
  const bool long_comment = comment && track_byte == 0 && CharacterCount(*comment) > kCommentWidthV11;
  if (comment) {
    WriteText(std::span<uint8_t>(out).subspan(kComment.offset, long_comment ? kComment.width : kCommentWidthV11),
              *comment);
  }
  if (!long_comment) {
    out[kZeroByte] = 0;
    out[kTrackByte] = track_byte;
  }
  out[kGenreByte] = kNoGenre;
  if (genre) {
    if (auto number = GenreNumber(*genre)) {
      out[kGenreByte] = *number;
    } else {
      out[kGenreByte] = ParseByte(*genre).value_or(kNoGenre);
    }
  }
  return out;
}

}  // namespace tagforge::tags::id3v1
