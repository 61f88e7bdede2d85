// SPDX-License-Identifier: MIT
// The table of containers, made from the list of file types: one row per
// type, in the list's order, each defined in its container's folder (see
// README.md in this folder).
#include <algorithm>

#include "formats/container.h"

namespace tagforge::formats {
namespace {

using F = tags::TagFormat;

constexpr const Container* kContainers[] = {
#define TF_X(name, folder) &folder::k##name##Container,
    TF_FILE_TYPES(TF_X)
#undef TF_X
};
static_assert(std::size(kContainers) == kFileTypeCount, "one row per file type");

}  // namespace

// nullptr means the format is not carried at all. A place that is found may still have a null
// `write`, so callers have to check both.
const FormatPlace* Container::PlaceOf(tags::TagFormat format) const {
  for (const FormatPlace& place : formats())
    if (place.format == format) return &place;
  return nullptr;
}

const Container& ContainerOf(FileType type) { return *kContainers[static_cast<size_t>(type)]; }

std::span<const F> FormatsOf(FileType type) {
  const Container& c = ContainerOf(type);
  return {c.format_list.data(), c.count};
}

F PrimaryFormatOf(FileType type) { return ContainerOf(type).primary; }

formats::TaggedFile MakeTaggedFile(FileType type, std::vector<tags::GenericTag> found) {
  formats::TaggedFile file = EmptyTaggedFile(type);
  for (F format : file.formats) {
    for (tags::GenericTag& tag : found) {
      if (tag.format() == format) {
        file.tags.push_back(std::move(tag));
        break;
      }
    }
  }
  return file;
}

formats::TaggedFile EmptyTaggedFile(FileType type) {
  return formats::TaggedFile{type, FormatsOf(type), PrimaryFormatOf(type), {}, {}};
}

}  // namespace tagforge::formats
