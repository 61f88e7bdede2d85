// SPDX-License-Identifier: MIT
// The result of reading a file: its type and one generic tag per tag format
// found, in the per-type order.
#pragma once

#include <span>
#include <vector>

#include "io/file_type.h"
#include "tags/generic_tag.h"

namespace tagforge::tags {

/// The tag formats a file type carries, in the order a tagged file holds them.
std::span<const TagFormat> FormatsOf(io::FileType type);
/// The primary tag format of a file type.
TagFormat PrimaryFormatOf(io::FileType type);

struct TaggedFile {
  io::FileType type;
  std::vector<GenericTag> tags;

  /// The first tag whose format is the type's primary format, or nullptr.
  GenericTag* PrimaryTag();
  const GenericTag* PrimaryTag() const;

  /// Removes a tag of the same format, if any, and appends `tag` at the end.
  /// Does nothing if the file type does not carry the tag's format.
  void InsertTag(GenericTag tag);
};

}  // namespace tagforge::tags
