// SPDX-License-Identifier: MIT
// APE tags: footer and header, items (APEv1 and APEv2 on reading), and the
// APEv2 rendering with read-only items kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"

namespace tagforge::tags::ape {

inline constexpr size_t kFooterSize = 32;

struct Footer {
  uint32_t version = 0;
  uint32_t size = 0;  ///< items plus footer, header excluded
  uint32_t item_count = 0;
  uint32_t flags = 0;
  bool has_header() const { return (flags & 0x80000000u) != 0; }
  bool read_only() const { return (flags & 1u) != 0; }
  /// The whole tag: size, plus the header when there is one.
  uint64_t TotalSize() const { return uint64_t{size} + (has_header() ? kFooterSize : 0); }
};

/// An item as stored: key, flags (bit 0 read-only, bits 1-2 value kind), value.
struct RawItem {
  std::string key;
  uint32_t flags = 0;
  std::vector<uint8_t> value;
  bool read_only() const { return (flags & 1u) != 0; }
};

/// Parses a 32-byte footer or header starting "APETAGEX"; kFakeTag otherwise.
io::Result<Footer> ParseFooter(std::span<const uint8_t> bytes);

/// Parses the items region (between header and footer).
io::Result<std::vector<RawItem>> ParseItems(std::span<const uint8_t> items, const Footer& footer);

/// Converts stored items into a generic tag (picture items become pictures).
GenericTag ToGeneric(const std::vector<RawItem>& items);

/// Renders an APEv2 tag (header, items, footer) from the tag's items and
/// pictures and the kept read-only items; empty when there is nothing to write.
io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag, const std::vector<RawItem>& kept_read_only);

}  // namespace tagforge::tags::ape
