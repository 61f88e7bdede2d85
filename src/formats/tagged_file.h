// SPDX-License-Identifier: MIT
// The result of reading a file: its type, the tag formats its container
// carries, one generic tag per tag format found, in the container's order,
// and where they were found.
#pragma once

#include <any>
#include <span>
#include <vector>

#include "formats/file_types.h"
#include "tags/generic_tag.h"

namespace tagforge::formats {

struct TaggedFile {
  FileType type;
  /// The formats the container carries, in the order `tags` holds them, and
  /// the one the API's fields live in. Filled by the container layer.
  std::span<const tags::TagFormat> formats;
  tags::TagFormat primary;
  std::vector<tags::GenericTag> tags;
  /// Where the container found its tags and the structures around them (its
  /// own layout type), so that a save of this file locates nothing again.
  /// Only valid over the stream the file was read from, unchanged.
  std::any layout;

  /// The first tag whose format is the primary format, or nullptr.
  tags::GenericTag* PrimaryTag();
  const tags::GenericTag* PrimaryTag() const;

  /// Removes a tag of the same format, if any, and appends `tag` at the end.
  /// Does nothing if the container does not carry the tag's format.
  void InsertTag(tags::GenericTag tag);
};

}  // namespace tagforge::formats
