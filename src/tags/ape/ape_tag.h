// SPDX-License-Identifier: MIT
// APE tags: footer and header, items (APEv1 and APEv2 on reading), and the
// APEv2 rendering with read-only items kept.
//
// Reading never trusts a size or count from the file: ParseItems checks each
// declared length against the bytes left, and CheckTagFits lets a locator
// refuse a footer whose tag reaches past the bytes in front of it before it
// reads (or allocates) anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::tags::ape {

inline constexpr size_t kFooterSize = 32;

/// Item flags: bit 0 read-only, bits 1-2 the value kind.
inline constexpr uint32_t kItemReadOnly = 1;
inline constexpr uint32_t kItemText = 0;
inline constexpr uint32_t kItemBinary = 2;
inline constexpr uint32_t kItemLocator = 4;
inline constexpr uint32_t kItemKindMask = 6;

/// Tag flags written: header (bits 31, 30, 29) and footer (bits 31, 30).
inline constexpr uint32_t kHeaderFlags = 0xE0000000u;
inline constexpr uint32_t kFooterFlags = 0xC0000000u;

struct Footer {
  uint32_t version = 0;
  uint32_t size = 0;  ///< items plus footer, header excluded
  uint32_t item_count = 0;
  uint32_t flags = 0;
  bool has_header() const { return (flags & 0x80000000u) != 0; }
  /// Set in a header, clear in a footer.
  bool is_header() const { return (flags & 0x20000000u) != 0; }
  bool read_only() const { return (flags & 1u) != 0; }
  /// Bytes between header and footer.
  uint32_t ItemsSize() const { return size - static_cast<uint32_t>(kFooterSize); }
  /// The whole tag: size, plus the header when there is one.
  uint64_t TotalSize() const { return uint64_t{size} + (has_header() ? kFooterSize : 0); }
};

/// An item as stored: key, flags (bit 0 read-only, bits 1-2 value kind), value.
struct RawItem {
  std::string key;
  uint32_t flags = 0;
  std::vector<uint8_t> value;
  bool read_only() const { return (flags & 1u) != 0; }
  uint32_t kind() const { return flags & kItemKindMask; }
  bool operator==(const RawItem&) const = default;
};

/// Parses a 32-byte footer or header starting "APETAGEX" (only the first 32
/// bytes of `bytes` are looked at). kFakeTag when the bytes are not one; an
/// `Ape` file-decoding error "APE tag has an invalid size (< 32)" when the
/// size field is below 32.
io::Result<Footer> ParseFooter(std::span<const uint8_t> bytes);

/// Fails with the `Ape` file-decoding error "APE tag has an invalid size
/// (> file size)" when the tag that `footer` describes (header included) is
/// longer than `available`, the bytes from the start of the stream (or of the
/// region searched) up to the end of the footer.
io::Status CheckTagFits(const Footer& footer, uint64_t available);

/// Parses the items region (between header and footer): `footer.item_count`
/// items. APEv1 (version below 2000) items are all text; the kind bits are
/// cleared. Errors (all `Ape` file-decoding unless noted): an item that does
/// not fit in the region (kSizeMismatch); "APE tag item contains a non UTF-8
/// key", "... an illegal key", "... an invalid item type"; "Failed to convert
/// text item into a UTF-8 string", "Failed to convert locator item into a
/// UTF-8 string".
io::Result<std::vector<RawItem>> ParseItems(std::span<const uint8_t> items, const Footer& footer);

/// An item seen where it is stored: views into the parsed bytes.
struct ItemView {
  std::string_view key;
  uint32_t flags = 0;  ///< kind bits cleared for APEv1, as ParseItems does
  std::span<const uint8_t> value;
  std::span<const uint8_t> whole;  ///< the item as stored, size field first
  bool read_only() const { return (flags & 1u) != 0; }
  uint32_t kind() const { return flags & kItemKindMask; }
};

/// ParseItems without copying: hands each item to `visit(const ItemView&)`
/// in order, checked as ParseItems checks it; the same errors, and items
/// before a bad one have been visited.
io::Status ForEachItem(std::span<const uint8_t> items, const Footer& footer,
                       const std::function<void(const ItemView&)>& visit);

/// An APE key as the format allows it: 2 to 255 printable ASCII characters,
/// none of "ID3", "TAG", "OggS", "MP+" (letter case ignored).
bool IsValidKey(std::string_view key);

/// The picture type of a picture key ("Cover Art (Front)" -> 3, ASCII
/// case-insensitive), or nullopt for any other key.
std::optional<uint8_t> PictureTypeOfKey(std::string_view key);
/// The picture key of a picture type; an undefined type gives
/// "Cover Art (Other)".
std::string_view PictureKeyFor(uint8_t type_code);

/// Converts stored items into a generic tag. A text item holding values
/// separated by NUL gives one item per value (empty ones included); "Track"
/// and "Disc" stay whole, as number pairs. Binary items under a picture key
/// become pictures; each such item is also kept whole in set_aside() (RawUnit:
/// id = key, data = value, flags = item flags) so that RenderTag writes an
/// unchanged picture back byte for byte.
GenericTag ToGeneric(const std::vector<RawItem>& items);

/// ToGeneric of ParseItems, with its errors, one item at a time. A stretch
/// of at least `min_run` consecutive APEv2 text items of one value each,
/// neither read-only nor "Track"/"Disc", whose key saving writes as it is
/// stored, is kept as a run of the bytes instead of as items: in `storage`
/// (the buffer the items were read into, or null), which the tag then
/// takes, when the runs are most of it; otherwise in a copy of its own.
/// With Pictures::kSkip the picture items are passed over, copied neither
/// as pictures nor as items: such a tag is for showing, not for saving.
inline constexpr size_t kMinKeptRun = 1024;
io::Result<GenericTag> ParseTag(std::span<const uint8_t> items, const Footer& footer,
                                std::vector<uint8_t>* storage = nullptr, size_t min_run = kMinKeptRun,
                                Pictures pictures = Pictures::kRead);

/// An items region without its picture items, and how many items it holds.
struct ItemsWithoutPictures {
  std::vector<uint8_t> items;
  uint32_t count = 0;
};

/// The items region of `size` bytes that `footer` describes, without the
/// binary items under a picture key, whose values `read` (offsets from the
/// region's first byte) is never asked
/// for: ParseTag with Pictures::kSkip gives for it (with `count` items)
/// what it gives for the stored region. Every other item is asked for once. nullopt for an APEv1 tag (it holds no binary items) and where
/// an item is not as ForEachItem takes it (its error, from the whole
/// region). Errors: those of `read`.
io::Result<std::optional<ItemsWithoutPictures>> LeaveOutPictureItems(uint64_t size, const Footer& footer,
                                                                     const TagPiece& read);

/// Renders an APEv2 tag (header, items, footer) from the tag's items and
/// pictures and the kept read-only items; text items of one key (ASCII
/// case-insensitive) become one item, their values joined by NUL, where the
/// first stood; a kept item replaces the tag's items of the same key. Empty when there is nothing to
/// write; kTooMuchData when the tag would exceed the 32-bit size field.
io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag, const std::vector<RawItem>& kept_read_only);

}  // namespace tagforge::tags::ape
