// SPDX-License-Identifier: MIT
#include "formats/tagged_file.h"

#include <algorithm>

namespace tagforge::formats {

// Looks tags up and replaces them by format in one vector, so a pointer from a lookup may dangle
// once a tag is inserted.
tags::GenericTag* TaggedFile::PrimaryTag() {
  return const_cast<tags::GenericTag*>(std::as_const(*this).PrimaryTag());
}

const tags::GenericTag* TaggedFile::PrimaryTag() const {
  for (const tags::GenericTag& tag : tags)
    if (tag.format() == primary) return &tag;
  return nullptr;
}

void TaggedFile::InsertTag(tags::GenericTag tag) {
  if (std::find(formats.begin(), formats.end(), tag.format()) == formats.end()) return;
  tags::TagFormat format = tag.format();
  // Every match goes, so duplicates of the format collapse into the one new tag.
  std::erase_if(tags, [format](const tags::GenericTag& t) { return t.format() == format; });
  tags.push_back(std::move(tag));
}

}  // namespace tagforge::formats
