// SPDX-License-Identifier: MIT
// Walks everything a read produced, so that the sanitizers see every byte the
// parsers handed out, and checks the shape a tagged file must have.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "formats/tagged_file.h"
#include "fuzz_input.h"
#include "io/error.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::fuzz {

/// Folds bytes into a value the optimiser cannot drop.
inline void Touch(std::span<const uint8_t> bytes) {
  static volatile uint8_t sink;
  uint8_t acc = 0;
  for (uint8_t b : bytes) acc ^= b;
  sink = static_cast<uint8_t>(sink ^ acc);
}
inline void Touch(std::string_view text) {
  Touch(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline void InspectError(const io::Error& error) { Touch(error.Text()); }

inline void InspectTag(const tags::GenericTag& tag) {
  for (const tags::Item& item : tag.items()) {
    if (item.key.is_other()) Touch(item.key.other_text());
    Touch(item.value.text);
    Touch(item.value.bytes);
    Touch(item.description);
  }
  for (const tags::Picture& picture : tag.pictures()) {
    Touch(picture.data);
    if (auto mime = picture.mime.Text()) Touch(*mime);
    if (picture.description) Touch(*picture.description);
    tags::PictureInformationOf(picture.data);
  }
  for (const tags::RawUnit& unit : tag.set_aside()) {
    Touch(unit.id);
    Touch(unit.data);
  }
}

/// A tagged file holds at most one tag per format, only formats its type
/// carries, in the order the type lists them.
inline void InspectFile(const formats::TaggedFile& file) {
  std::span<const tags::TagFormat> formats = file.formats;
  size_t next = 0;
  for (const tags::GenericTag& tag : file.tags) {
    auto at = std::find(formats.begin() + static_cast<std::ptrdiff_t>(next), formats.end(), tag.format());
    if (at == formats.end()) Fail("a tag of a format the type does not carry, twice, or out of order");
    next = static_cast<size_t>(at - formats.begin()) + 1;
    InspectTag(tag);
  }
  const tags::GenericTag* primary = file.PrimaryTag();
  if (primary != nullptr && primary->format() != file.primary)
    Fail("the primary tag has another format than the type's primary one");
}

}  // namespace tagforge::fuzz
