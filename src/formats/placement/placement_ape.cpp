// SPDX-License-Identifier: MIT
// APE at the end of a stream, in front of an ID3v1 tag and a Lyrics3 v2
// block. Read-only items of the tag being replaced carry over.
#include "formats/placement/placement.h"
#include "tags/ape/ape_tag.h"

namespace tagforge::formats::placement {

io::Status PlaceApeAtEnd(const tags::GenericTag& tag, io::Stream& stream) {
  // The old tag may not reach into the leading ID3v2 tags: replacing it
  // would then overwrite part of them.
  TF_ASSIGN_OR_RETURN(LeadingId3v2 leading, LocateLeadingId3v2(stream, 0));
  TF_ASSIGN_OR_RETURN(EndTags end, LocateEndTags(stream, leading.end));

  std::vector<tags::ape::RawItem> kept;
  Region old{end.ape_end, 0};
  if (end.ape) {
    old = end.ape->whole;
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> item_bytes, ReadRegion(stream, end.ape->items));
    TF_ASSIGN_OR_RETURN(std::vector<tags::ape::RawItem> items,
                        tags::ape::ParseItems(item_bytes, end.ape->footer));
    for (tags::ape::RawItem& item : items)
      if (item.read_only()) kept.push_back(std::move(item));
  }
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::ape::RenderTag(tag, kept));
  return ReplaceRegion(stream, old, rendered);
}

}  // namespace tagforge::formats::placement
