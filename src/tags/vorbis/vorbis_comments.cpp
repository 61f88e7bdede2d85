// SPDX-License-Identifier: MIT
// The comment list layout and its conversions: fields to generic items
// through the key table, picture comments to pictures, and back.
#include "tags/vorbis/vorbis_comments.h"

#include <limits>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/text.h"
#include "tags/key_table.h"
#include "tags/picture.h"

namespace tagforge::tags::vorbis {
namespace {

constexpr std::string_view kPictureKey = "METADATA_BLOCK_PICTURE";
constexpr std::string_view kCoverArtKey = "COVERART";
// The longest base64 picture a comment can carry: the comment's length field
// must also count the key and "=".
constexpr uint64_t kMaxPictureText = 0xFFFFFFE8;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

io::Error Truncated() { return io::Error::Io(io::kFailedToFillWholeBuffer); }

std::optional<Picture> PictureOfComment(std::string_view key, std::string_view value) {
  const bool block = io::EqualsIgnoreAsciiCase(key, kPictureKey);
  if (block) return ParseBase64FlacPicture(value);
  if (!io::EqualsIgnoreAsciiCase(key, kCoverArtKey)) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(value);
  if (!bytes) return std::nullopt;
  std::optional<MimeType> mime = CoverArtMimeOf(*bytes);
  if (!mime) return std::nullopt;
  Picture picture;
  picture.type_code = picture_type::kOther;
  picture.mime = std::move(*mime);
  picture.data = std::move(*bytes);
  return picture;
}

bool IsPictureKey(std::string_view key) {
  return io::EqualsIgnoreAsciiCase(key, kPictureKey) || io::EqualsIgnoreAsciiCase(key, kCoverArtKey);
}

void WriteComment(io::ByteWriter& w, std::string_view key, std::string_view value) {
  w.WriteU32Le(static_cast<uint32_t>(key.size() + 1 + value.size()));
  w.WriteText(key);
  w.WriteU8('=');
  w.WriteText(value);
}

}  // namespace

io::Result<CommentList> ParseCommentList(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  CommentList list;
  const uint32_t vendor_length = r.ReadU32Le();
  if (!r.Has(vendor_length)) return Truncated();
  list.vendor = AsText(r.ReadBytes(vendor_length));
  const uint32_t count = r.ReadU32Le();
  if (!r.ok()) return Truncated();
  // Every comment takes at least its 4-byte length, so the bytes left bound
  // what a count can claim before anything is reserved for it.
  list.fields.reserve(std::min<size_t>(count, r.Remaining() / 4));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = r.ReadU32Le();
    if (!r.ok() || !r.Has(length)) return Truncated();
    const std::string_view comment = AsText(r.ReadBytes(length));
    const size_t eq = comment.find('=');
    if (eq == std::string_view::npos) continue;
    list.fields.emplace_back(comment.substr(0, eq), comment.substr(eq + 1));
  }
  list.consumed = r.Offset();
  return list;
}

std::string_view VendorToKeep(const CommentList& list) {
  return io::ValidateUtf8(list.vendor).has_value() ? list.vendor : std::string_view();
}

GenericTag ToGeneric(const CommentList& list) {
  GenericTag tag(TagFormat::kVorbisComments);
  tag.items().reserve(list.fields.size() + 1);
  bool has_encoder = false;
  for (const auto& [key, value] : list.fields) {
    if (IsPictureKey(key)) {
      // A picture comment never becomes a field, even when it holds no
      // picture: saving writes the tag's pictures in its place.
      if (std::optional<Picture> picture = PictureOfComment(key, value))
        tag.pictures().push_back(std::move(*picture));
      continue;
    }
    // A generic item holds text; a field that is no UTF-8 cannot be one.
    if (!io::ValidateUtf8(key).has_value() || !io::ValidateUtf8(value).has_value()) continue;
    Item item = Item::Text(KeyFromStored(key, TagFormat::kVorbisComments), std::string(value));
    has_encoder = has_encoder || item.key.Is(ItemKey::kEncoderSoftware);
    tag.PushItem(std::move(item));
  }
  // An empty vendor names no encoder; it would come back as an empty field.
  const std::string_view vendor = VendorToKeep(list);
  if (!has_encoder && !vendor.empty()) tag.PushItem(Item::Text(ItemKey::kEncoderSoftware, std::string(vendor)));
  return tag;
}

std::vector<std::pair<std::string, std::string>> FieldsOf(const GenericTag& tag) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(tag.items().size());
  for (const Item& item : tag.items()) {
    if (item.value.kind == ValueKind::kBinary) continue;
    std::string_view key;
    if (item.key.is_other()) {
      key = item.key.other_text();
      // A key holding "=" would read back split elsewhere, and a picture key
      // would read back as a picture rather than this field.
      if (key.find('=') != std::string_view::npos || IsPictureKey(key)) continue;
    } else if (std::optional<std::string_view> stored = StoredKeyFor(item.key.known(), TagFormat::kVorbisComments)) {
      key = *stored;
    } else {
      continue;
    }
    fields.emplace_back(std::string(key), item.value.text);
  }
  return fields;
}

io::Result<std::vector<uint8_t>> RenderCommentList(const GenericTag& tag, std::string_view vendor,
                                                   bool pictures_as_comments) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  const std::vector<std::pair<std::string, std::string>> fields = FieldsOf(tag);
  const size_t pictures = pictures_as_comments ? tag.pictures().size() : 0;
  if (vendor.size() > kMax32 || fields.size() + pictures > kMax32) return io::Error::TooMuchData();

  io::ByteWriter w;
  w.WriteU32Le(static_cast<uint32_t>(vendor.size()));
  w.WriteText(vendor);
  w.WriteU32Le(static_cast<uint32_t>(fields.size() + pictures));
  for (const auto& [key, value] : fields) {
    if (uint64_t{key.size()} + 1 + value.size() > kMax32) return io::Error::TooMuchData();
    WriteComment(w, key, value);
  }
  for (size_t i = 0; i < pictures; ++i) {
    const std::string text = Base64Encode(RenderFlacPicture(tag.pictures()[i]));
    if (text.size() > kMaxPictureText) return io::Error::TooMuchData();
    WriteComment(w, kPictureKey, text);
  }
  return std::move(w).Take();
}

}  // namespace tagforge::tags::vorbis
