// SPDX-License-Identifier: MIT
#include "tags/tagged_file.h"

#include <algorithm>

namespace tagforge::tags {

// Finds the primary tag by its format and replaces tags by format, so an accepted insert leaves
// one tag of that format, placed last.
GenericTag* TaggedFile::PrimaryTag() {
  return const_cast<GenericTag*>(std::as_const(*this).PrimaryTag());
}

const GenericTag* TaggedFile::PrimaryTag() const {
  for (const GenericTag& tag : tags)
    if (tag.format() == primary) return &tag;
  return nullptr;
}

void TaggedFile::InsertTag(GenericTag tag) {
  if (std::find(formats.begin(), formats.end(), tag.format()) == formats.end()) return;
  TagFormat format = tag.format();
  // Erasing and appending can move tags, invalidating pointers from PrimaryTag.
  std::erase_if(tags, [format](const GenericTag& t) { return t.format() == format; });
  tags.push_back(std::move(tag));
}

}  // namespace tagforge::tags
