// SPDX-License-Identifier: MIT
#include "tags/id3v2/id3v2_tag.h"

#include "tags/id3v2/id3v2_convert.h"
#include "tags/id3v2/id3v2_frame.h"

namespace tagforge::tags::id3v2 {

io::Result<GenericTag> ParseTags(const std::vector<std::span<const uint8_t>>& tags, Pictures pictures) {
  std::vector<std::vector<Frame>> parsed;
  parsed.reserve(tags.size());
  for (auto bytes : tags) {
    TF_ASSIGN_OR_RETURN(auto frames, ParseFrames(bytes, pictures));
    parsed.push_back(std::move(frames));
  }
  return FramesToGeneric(MergeFrames(std::move(parsed)));
}

io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag) { return RenderGeneric(tag); }

bool HasFrames(const GenericTag& tag) {
  // Every picture becomes a frame; otherwise ask the builder itself, so the
  // answer cannot drift from what RenderTag writes.
  return !tag.pictures().empty() || !GenericToFrames(tag).empty();
}

}  // namespace tagforge::tags::id3v2
