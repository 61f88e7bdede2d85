// SPDX-License-Identifier: MIT
#include "tags/aiff_text/aiff_text.h"

#include <algorithm>
#include <optional>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "tags/chunk_text/chunk_text.h"

namespace tagforge::tags::aiff_text {
namespace {

// Text chunks live in AIFF files; their errors are named so.
constexpr std::string_view kSourceName = "Aiff";

io::Error Fault() { return io::Error::FileDecoding(kSourceName, "COMT chunk runs past its size"); }

void AppendChunk(io::ByteWriter& w, std::string_view id, std::span<const uint8_t> text) {
  // A text of 4 GiB or more cannot be sized; it is left out.
  if (text.size() > UINT32_MAX) return;
  w.WriteText(id);
  w.WriteU32Be(static_cast<uint32_t>(text.size()));
  w.WriteBytes(text);
  // The size field above leaves this pad out: a 5-byte text is stored with size 5 but takes 8 + 5
  // + 1 = 14 bytes.
  if (text.size() & 1u) w.WriteU8(0);
}

bool IsText(const Item& item) { return item.value.kind != ValueKind::kBinary; }

}  // namespace

bool IsTextChunk(std::string_view id) {
  return id == "NAME" || id == "AUTH" || id == "(c) " || id == "ANNO" || id == "COMT";
}

io::Result<std::vector<std::string>> ParseComments(std::span<const uint8_t> body) {
  io::ByteReader r(body);
  uint16_t count = r.ReadU16Be();
  if (!r.ok()) return Fault();
  std::vector<std::string> out;
  for (uint16_t i = 0; i < count; ++i) {
    r.Skip(4 + 2);  // time stamp, marker
    uint16_t length = r.ReadU16Be();
    auto text = r.ReadBytes(length);
    // One check covers the skip, the length and the text, and must come before `text` is used. A
    // fault drops the comments already read as well.
    if (!r.ok()) return Fault();
    // An odd text is followed by a pad byte, but the last comment may end the body without one,
    // which is no error.
    if (length & 1u) r.Skip(std::min<size_t>(1, r.Remaining()));
    out.push_back(chunk_text::Decode(chunk_text::TrimNuls(text)));
  }
  return out;
}

io::Status ParseChunk(std::string_view id, std::span<const uint8_t> body, GenericTag& tag) {
  if (id == "COMT") {
    // The whole chunk is parsed before the first push, so a faulty COMT leaves `tag` unchanged.
    TF_ASSIGN_OR_RETURN(std::vector<std::string> comments, ParseComments(body));
    for (std::string& text : comments) tag.PushItem(Item::Text(ItemKey::kComment, std::move(text)));
    return io::Ok();
  }
  chunk_text::PushValue(tag, id, chunk_text::TrimNuls(body));
  return io::Ok();
}

std::vector<uint8_t> RenderChunks(const GenericTag& tag, std::vector<std::string> kept_comments) {
  io::ByteWriter w;
  for (ItemKey key : {ItemKey::kTitle, ItemKey::kTrackArtist, ItemKey::kCopyrightMessage}) {
    const Item* item = tag.FirstItem(key);
    // Only the first item of a key is considered: if it is binary, no later text item takes its
    // place.
    if (item == nullptr || !IsText(*item)) continue;
    // Encode takes an index, so `item` must point into `tag.items()` for the subtraction to hold.
    AppendChunk(w, key == ItemKey::kTitle ? "NAME" : key == ItemKey::kTrackArtist ? "AUTH" : "(c) ",
                chunk_text::Encode(tag, static_cast<size_t>(item - tag.items().data())));
  }
  for (size_t i = 0; i < tag.items().size(); ++i) {
    const Item& item = tag.items()[i];
    if (!item.key.Is(ItemKey::kComment) || !IsText(item)) continue;
    auto kept = std::find(kept_comments.begin(), kept_comments.end(), item.value.text);
    if (kept != kept_comments.end()) {
      // Each kept text cancels one item only: with "a" kept once and two "a" items in the tag, the
      // second still becomes an ANNO chunk.
      kept_comments.erase(kept);
      continue;
    }
    AppendChunk(w, "ANNO", chunk_text::Encode(tag, i));
  }
  return std::move(w).Take();
}

}  // namespace tagforge::tags::aiff_text
