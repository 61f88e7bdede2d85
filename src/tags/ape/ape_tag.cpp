// SPDX-License-Identifier: MIT
// Parsing of APE footers, headers and items, and the key rules both
// directions share.
#include "tags/ape/ape_tag.h"

#include <algorithm>

#include "io/byte_reader.h"
#include "io/endian.h"
#include "io/text.h"

namespace tagforge::tags::ape {
namespace {

// What the error texts of APE tags name in front of their description.
constexpr std::string_view kSourceName = "Ape";

constexpr std::string_view kPreamble = "APETAGEX";
// Length, flags, a key of at least two characters and its terminator.
constexpr size_t kMinItemSize = 4 + 4 + 2 + 1;
constexpr size_t kMaxKeySize = 255;
// How much of a key LeaveOutPictureItems asks for first.
constexpr uint64_t kKeyStep = 32;

io::Error Decoding(std::string_view description) {
  return io::Error::FileDecoding(kSourceName, description);
}

}  // namespace

io::Result<Footer> ParseFooter(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  if (!r.PeekMatches(kPreamble) || !r.Has(kFooterSize)) return io::Error::FakeTag();
  r.Skip(kPreamble.size());
  Footer f;
  f.version = r.ReadU32Le();
  f.size = r.ReadU32Le();
  f.item_count = r.ReadU32Le();
  f.flags = r.ReadU32Le();
  // ItemsSize subtracts 32 from this unsigned field, so a size of 31 would wrap to 4294967295.
  if (f.size < kFooterSize) return Decoding("APE tag has an invalid size (< 32)");
  return f;
}

io::Status CheckTagFits(const Footer& footer, uint64_t available) {
  // TotalSize is 64-bit, so adding the header to a size near the 32-bit limit cannot wrap and
  // pass.
  if (footer.TotalSize() > available) return Decoding("APE tag has an invalid size (> file size)");
  return io::Ok();
}

bool IsValidKey(std::string_view key) {
  if (key.size() < 2 || key.size() > kMaxKeySize) return false;
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  for (std::string_view reserved : {"ID3", "TAG", "OggS", "MP+"})
    if (io::EqualsIgnoreAsciiCase(key, reserved)) return false;
  return true;
}

io::Status ForEachItem(std::span<const uint8_t> items, const Footer& footer,
                       const std::function<void(const ItemView&)>& visit) {
  const bool v1 = footer.version < 2000;
  io::ByteReader r(items);
  for (uint32_t i = 0; i < footer.item_count; ++i) {
    const size_t start = r.Offset();
    if (!r.Has(8)) return io::Error::SizeMismatch();
    const uint32_t value_size = r.ReadU32Le();
    ItemView item;
    item.flags = r.ReadU32Le();

    // The key runs to the first NUL, which must come within 256 bytes.
    std::span<const uint8_t> rest = r.Rest();
    size_t key_size = 0;
    while (key_size < rest.size() && key_size <= kMaxKeySize && rest[key_size] != 0) ++key_size;
    if (key_size == rest.size()) return io::Error::SizeMismatch();
    std::span<const uint8_t> key_bytes = r.ReadBytes(key_size);
    r.Skip(1);
    if (!io::ValidateUtf8(key_bytes)) return Decoding("APE tag item contains a non UTF-8 key");
    item.key = std::string_view(reinterpret_cast<const char*>(key_bytes.data()), key_bytes.size());
    if (!IsValidKey(item.key)) return Decoding("APE tag item contains an illegal key");

    if (value_size > r.Remaining()) return io::Error::SizeMismatch();
    item.value = r.ReadBytes(value_size);

    if (v1) item.flags &= ~kItemKindMask;
    switch (item.kind()) {
      case kItemText:
        if (!io::ValidateUtf8(item.value)) return Decoding("Failed to convert text item into a UTF-8 string");
        break;
      case kItemLocator:
        if (!io::ValidateUtf8(item.value)) return Decoding("Failed to convert locator item into a UTF-8 string");
        break;
      case kItemBinary:
        break;
      default:
        return Decoding("APE tag item contains an invalid item type");
    }
    item.whole = items.subspan(start, r.Offset() - start);
    visit(item);
  }
  return io::Ok();
}

io::Result<std::optional<ItemsWithoutPictures>> LeaveOutPictureItems(uint64_t size, const Footer& footer,
                                                                     const TagPiece& read) {
  using Out = std::optional<ItemsWithoutPictures>;
  if (footer.version < 2000) return Out();
  ItemsWithoutPictures out;
  uint64_t pos = 0;
  uint64_t kept = 0;  // the stored bytes before this are in `out` or left out
  auto keep_up_to = [&](uint64_t at) -> io::Status {
    if (at > kept) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read(kept, at - kept, false));
      out.items.insert(out.items.end(), b.begin(), b.end());
    }
    kept = at;
    return io::Ok();
  };
  // ForEachItem's walk, on the size fields, flags and keys alone.
  for (uint32_t i = 0; i < footer.item_count; ++i) {
    if (size - pos < 8) return Out();
    uint32_t value_size = 0;
    uint32_t flags = 0;
    {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, read(pos, 8, true));
      value_size = io::LoadU32Le(head.data());
      flags = io::LoadU32Le(head.data() + 4);
    }
    const uint64_t key_at = pos + 8;
    // The key runs to a NUL: asked for a few bytes at a time, so that little
    // of a value behind it is asked for.
    const uint64_t most = std::min<uint64_t>(kMaxKeySize + 2, size - key_at);
    std::span<const uint8_t> rest;
    size_t key_size = 0;
    for (uint64_t n = std::min<uint64_t>(kKeyStep, most);; n = std::min(n * 2, most)) {
      TF_ASSIGN_OR_RETURN(rest, read(key_at, n, true));
      while (key_size < rest.size() && key_size <= kMaxKeySize && rest[key_size] != 0) ++key_size;
      if (key_size < rest.size() || n == most) break;
    }
    if (key_size == rest.size()) return Out();
    const std::string_view key(reinterpret_cast<const char*>(rest.data()), key_size);
    if (!IsValidKey(key)) return Out();
    const uint64_t value_at = key_at + key_size + 1;
    if (value_size > size - value_at) return Out();
    const uint64_t end = value_at + value_size;
    // A picture item holds binary bytes; its kind needs no checking.
    if ((flags & kItemKindMask) == kItemBinary && PictureTypeOfKey(key)) {
      TF_TRY(keep_up_to(pos));
      kept = end;
    } else {
      ++out.count;
    }
    pos = end;
  }
  TF_TRY(keep_up_to(pos));
  return Out(std::move(out));
}

io::Result<std::vector<RawItem>> ParseItems(std::span<const uint8_t> items, const Footer& footer) {
  std::vector<RawItem> out;
  // The count comes from the file: reserve no more than the region can hold.
  out.reserve(std::min<size_t>(footer.item_count, items.size() / kMinItemSize));
  TF_TRY(ForEachItem(items, footer, [&](const ItemView& item) {
    out.push_back(RawItem{std::string(item.key), item.flags, {item.value.begin(), item.value.end()}});
  }));
  return out;
}

}  // namespace tagforge::tags::ape
