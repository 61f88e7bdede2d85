// SPDX-License-Identifier: MIT
// The comment list layout and its conversions: fields to generic items
// through the key table, picture comments to pictures, and back.
#include "tags/vorbis/vorbis_comments.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"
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
// Items a save may add to a tag read from a list (the record's fields).
constexpr size_t kRoomForASave = 16;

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

using Field = std::pair<std::string_view, std::string_view>;

// The comment an item is written as: text and locator items with a Vorbis
// key, or an "other" key's own text; nullopt for any other item.
std::optional<Field> FieldOf(const Item& item) {
  if (item.value.kind == ValueKind::kBinary) return std::nullopt;
  if (item.key.is_other()) {
    const std::string_view key = item.key.other_text();
    // A key holding "=" would read back split elsewhere, and a picture key
    // would read back as a picture rather than this field.
    if (key.find('=') != std::string_view::npos || IsPictureKey(key)) return std::nullopt;
    return Field(key, item.value.text);
  }
  if (std::optional<std::string_view> stored = StoredKeyFor(item.key.known(), TagFormat::kVorbisComments))
    return Field(*stored, item.value.text);
  return std::nullopt;
}

// The item of a kept comment: ParseCommentList checked its length, and
// ToGeneric that it holds a "=".
size_t DecodeComment(std::span<const uint8_t> bytes, size_t at, Item& out) {
  const uint32_t length = io::LoadU32Le(bytes.data() + at);
  const std::string_view comment(reinterpret_cast<const char*>(bytes.data() + at + 4), length);
  const size_t eq = comment.find('=');
  out.key = KeyFromStored(comment.substr(0, eq), TagFormat::kVorbisComments);
  out.value.kind = ValueKind::kText;
  out.value.text.assign(comment.substr(eq + 1));
  out.value.bytes.clear();
  out.language = kUnknownLanguage;
  out.description.clear();
  return at + 4 + size_t{length};
}

void WriteComment(io::ByteWriter& w, std::string_view key, std::string_view value) {
  w.WriteU32Le(static_cast<uint32_t>(key.size() + 1 + value.size()));
  w.WriteText(key);
  w.WriteU8('=');
  w.WriteText(value);
}

}  // namespace

void CommentFields::Iterator::Next() {
  // The field that was current is done (at the start: the one extra count).
  --left_;
  while (left_ > 0) {
    const uint32_t length = io::LoadU32Le(at_);
    const std::string_view comment(reinterpret_cast<const char*>(at_ + 4), length);
    at_ += 4 + size_t{length};
    const size_t eq = comment.find('=');
    if (eq != std::string_view::npos) {
      field_ = {comment.substr(0, eq), comment.substr(eq + 1)};
      return;
    }
    --left_;
  }
}

io::Result<CommentList> ParseCommentList(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  CommentList list;
  const uint32_t vendor_length = r.ReadU32Le();
  if (!r.Has(vendor_length)) return Truncated();
  list.vendor = AsText(r.ReadBytes(vendor_length));
  const uint32_t count = r.ReadU32Le();
  if (!r.ok()) return Truncated();
  // Every length is checked here once, so that the fields can be read
  // where they stand, with nothing kept per comment: a count is no reason
  // to allocate, however large.
  const uint8_t* first = bytes.data() + r.Offset();
  size_t fields = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = r.ReadU32Le();
    if (!r.ok() || !r.Has(length)) return Truncated();
    if (AsText(r.ReadBytes(length)).find('=') != std::string_view::npos) ++fields;
  }
  list.fields = CommentFields(first, count, fields);
  list.consumed = r.Offset();
  return list;
}

std::string_view VendorToKeep(const CommentList& list) {
  return io::ValidateUtf8(list.vendor).has_value() ? list.vendor : std::string_view();
}

GenericTag ToGeneric(const CommentList& list, std::vector<uint8_t>* storage, size_t min_run, Pictures pictures) {
  GenericTag tag(TagFormat::kVorbisComments);
  const bool may_keep = list.fields.size() >= min_run;
  // Without runs: room for the vendor and the few items a save adds, so
  // that adding them to a long list does not copy it whole.
  if (!may_keep) tag.items().reserve(list.fields.size() + 1 + kRoomForASave);
  RunBuilder runs(tag, DecodeComment, min_run);
  bool has_encoder = false;
  // A long list tends to repeat its keys; the last one found in the table
  // serves the next comment of the same key.
  std::string_view last_stored;
  std::optional<Key> last_key;
  bool last_as_saved = false;
  for (const auto& [key, value] : list.fields) {
    if (IsPictureKey(key)) {
      runs.Close();
      // A picture comment never becomes a field, even when it holds no
      // picture: saving writes the tag's pictures in its place.
      if (pictures == Pictures::kSkip) continue;
      if (std::optional<Picture> picture = PictureOfComment(key, value))
        tag.pictures().push_back(std::move(*picture));
      continue;
    }
    // A generic item holds text; a field that is no UTF-8 cannot be one.
    if (!io::ValidateUtf8(key).has_value() || !io::ValidateUtf8(value).has_value()) {
      runs.Close();
      continue;
    }
    if (!last_key || key != last_stored) {
      last_key = KeyFromStored(key, TagFormat::kVorbisComments);
      last_stored = key;
      // Saving writes an "other" key as it is, a generic one as the table
      // spells it.
      last_as_saved = last_key->is_other() ||
                      StoredKeyFor(last_key->known(), TagFormat::kVorbisComments) == std::optional(key);
    }
    has_encoder = has_encoder || last_key->Is(ItemKey::kEncoderSoftware);
    if (may_keep && last_as_saved) {
      // The comment's length field stands right before its key.
      runs.Keep(reinterpret_cast<const uint8_t*>(key.data()) - 4,
                reinterpret_cast<const uint8_t*>(value.data() + value.size()),
                last_key->is_other() ? std::nullopt : std::optional(last_key->known()));
      continue;
    }
    runs.Close();
    tag.PushItem(Item::Text(*last_key, std::string(value)));
  }
  runs.Finish(storage);
  // An empty vendor names no encoder; it would come back as an empty field.
  const std::string_view vendor = VendorToKeep(list);
  if (!has_encoder && !vendor.empty()) tag.PushItem(Item::Text(ItemKey::kEncoderSoftware, std::string(vendor)));
  return tag;
}

std::string_view EncoderOfVendor(const CommentList& list) {
  // Long lists repeat their keys: the key last looked up serves the next
  // comment of the same key, as in ToGeneric.
  std::string_view last_stored;
  bool last_is_encoder = false;
  bool looked_up = false;
  for (const auto& [key, value] : list.fields) {
    if (!looked_up || key != last_stored) {
      last_is_encoder = ItemKeyForStored(key, TagFormat::kVorbisComments) == ItemKey::kEncoderSoftware;
      last_stored = key;
      looked_up = true;
    }
    if (last_is_encoder && io::ValidateUtf8(key).has_value() && io::ValidateUtf8(value).has_value()) return {};
  }
  return VendorToKeep(list);
}

std::vector<std::pair<std::string, std::string>> FieldsOf(const GenericTag& tag) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(tag.items().size());
  for (const Item& item : tag.AllItems())
    if (std::optional<Field> field = FieldOf(item)) fields.emplace_back(std::string(field->first), field->second);
  return fields;
}

bool HasFields(const GenericTag& tag) {
  // Every kept comment is a field.
  return !tag.runs().empty() || std::any_of(tag.items().begin(), tag.items().end(),
                                            [](const Item& item) { return FieldOf(item).has_value(); });
}

io::Result<std::vector<uint8_t>> RenderCommentList(const GenericTag& tag, std::string_view vendor,
                                                   bool pictures_as_comments, uint64_t max_size,
                                                   std::string_view encoder_of_vendor, const Framing& framing) {
  // The encoder item that reading made of the vendor string is the vendor's
  // to say, not a field to add.
  auto written = [&](const Item& item) -> std::optional<Field> {
    std::optional<Field> field = FieldOf(item);
    if (field && !encoder_of_vendor.empty() && item.key.Is(ItemKey::kEncoderSoftware) &&
        field->second == encoder_of_vendor)
      return std::nullopt;
    return field;
  };
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  const size_t pictures = pictures_as_comments ? tag.pictures().size() : 0;
  // The vendor, the count and the fields are sized first: a list that
  // cannot be written is refused before it is built, and one that can is
  // built in a buffer of its size.
  if (vendor.size() > kMax32) return io::Error::TooMuchData();
  uint64_t size = 4 + uint64_t{vendor.size()} + 4;
  uint64_t count = pictures;
  // A kept run goes back as the bytes it was read from.
  for (const KeptRun& run : tag.runs()) {
    size += run.bytes.size();
    count += run.count;
  }
  for (const Item& item : tag.items()) {
    const std::optional<Field> field = written(item);
    if (!field) continue;
    const uint64_t comment = uint64_t{field->first.size()} + 1 + field->second.size();
    if (comment > kMax32) return io::Error::TooMuchData();
    size += 4 + comment;
    ++count;
  }
  if (count > kMax32 || size > max_size) return io::Error::TooMuchData();
  // The pictures are sized too, and refused before anything is built.
  std::vector<uint64_t> picture_texts;
  for (size_t i = 0; i < pictures; ++i) {
    const uint64_t text = Base64Length(FlacPictureSize(tag.pictures()[i]));
    if (text > kMaxPictureText) return io::Error::TooMuchData();
    if (4 + kPictureKey.size() + 1 + text > max_size - size) return io::Error::TooMuchData();
    size += 4 + kPictureKey.size() + 1 + text;
    picture_texts.push_back(text);
  }

  // One buffer holds the prefix, the list and the room the caller asks for:
  // a list of large pictures is never copied while it is built or framed.
  std::vector<uint8_t> out;
  const uint64_t room = framing.room_after ? framing.room_after(size) : 0;
  out.reserve(static_cast<size_t>(framing.prefix.size() + size + room));
  out.insert(out.end(), framing.prefix.begin(), framing.prefix.end());
  io::ByteWriter w(std::move(out));
  w.WriteU32Le(static_cast<uint32_t>(vendor.size()));
  w.WriteText(vendor);
  w.WriteU32Le(static_cast<uint32_t>(count));
  size_t held = 0;
  auto write_held_until = [&](size_t end) {
    for (; held < end; ++held)
      if (std::optional<Field> field = written(tag.items()[held])) WriteComment(w, field->first, field->second);
  };
  // A kept run holds no encoder item made of the vendor: reading makes that
  // one only without an ENCODER comment, and as a held item.
  for (const KeptRun& run : tag.runs()) {
    write_held_until(run.anchor);
    w.WriteBytes(run.bytes);
  }
  write_held_until(tag.items().size());
  for (size_t i = 0; i < pictures; ++i) {
    const Picture& picture = tag.pictures()[i];
    const size_t text = static_cast<size_t>(picture_texts[i]);
    w.WriteU32Le(static_cast<uint32_t>(kPictureKey.size() + 1 + text));
    w.WriteText(kPictureKey);
    w.WriteU8('=');
    // The block's head and the picture's bytes, encoded straight into the
    // list: no rendered block, no text beside it.
    std::vector<uint8_t> bytes = std::move(w).Take();
    const size_t at = bytes.size();
    bytes.resize(at + text);
    Base64EncodeInto(RenderFlacPictureHead(picture), picture.data, reinterpret_cast<char*>(bytes.data() + at));
    w = io::ByteWriter(std::move(bytes));
  }
  return std::move(w).Take();
}

}  // namespace tagforge::tags::vorbis
