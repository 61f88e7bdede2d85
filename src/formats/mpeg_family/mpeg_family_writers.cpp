// SPDX-License-Identifier: MIT
// ID3v2 at the start, ID3v1 and APE at the end. Reading merges every
// consecutive leading ID3v2 tag into one, so saving removes all of them:
// leaving an older tag behind the new one would let its frames override what
// was just written.
#include "formats/mpeg_family/mpeg_family_writers.h"

#include <algorithm>

#include "io/endian.h"
#include "tags/ape/ape_tag.h"
#include "tags/id3v2/id3v2_error.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::mpeg_family {
namespace {

constexpr uint8_t kLastInFile = 1;

// An extended header that claims the whole tag (or more) leaves no room for
// frames; such a tag cannot be trusted to be removed by its size either.
io::Status CheckExtendedHeader(io::Stream& stream, Region tag) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head,
                      ReadRegion(stream, Region{tag.offset, tags::id3v2::kHeaderSize + 4}));
  TF_ASSIGN_OR_RETURN(tags::id3v2::Header header, tags::id3v2::ParseHeader(head));
  if (header.major < 3 || (header.flags & 0x40) == 0) return io::Ok();
  const uint8_t* p = head.data() + tags::id3v2::kHeaderSize;
  uint32_t extended_size = header.major == 3 ? io::LoadU32Be(p) : io::LoadSynchsafe32(p);
  if (extended_size >= header.size) return tags::id3v2::Error(tags::id3v2::Fault::kBadExtendedHeaderSize);
  return io::Ok();
}

}  // namespace

io::Status ReplaceId3v2AtStart(std::vector<uint8_t> new_tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  const LeadingId3v2& leading = layout.leading;
  const uint64_t length = layout.end.length;
  // A tag that claims more than the stream holds would take the audio with
  // it; refuse rather than cut the file down to the new tag.
  if (leading.end > length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  for (const Region& tag : leading.tags) TF_TRY(CheckExtendedHeader(stream, tag));
  Region old{0, leading.end};
  // Bytes between the tags and the audio that reading validated are stepped
  // over only behind a leading tag; once the tags are gone they must go too,
  // or the file would no longer be recognised, or be taken for another type.
  if (new_tag.empty() && !leading.tags.empty()) old.size = std::max(old.size, std::min(layout.audio_start, length));
  edits.Replace(old, std::move(new_tag));
  return io::Ok();
}

io::Status ReplaceId3v1AtEnd(const std::optional<std::array<uint8_t, tags::id3v1::kTagSize>>& new_tag,
                             const Layout& layout, Edits& edits) {
  const uint64_t length = layout.end.length;
  const std::optional<Region>& old = layout.end.id3v1;
  if (!new_tag) {
    if (old) edits.Remove(*old);
    return io::Ok();
  }
  // Last in the file, behind an APE tag inserted at the same place.
  edits.Replace(old ? *old : Region{length, 0}, std::vector<uint8_t>(new_tag->begin(), new_tag->end()),
                kLastInFile);
  return io::Ok();
}

io::Status ReplaceApeAtEnd(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  const EndTags& end = layout.end;
  // Read-only items carry over from the tag being replaced, not from a
  // leading one.
  std::vector<tags::ape::RawItem> kept;
  Region old{end.ape_end, 0};
  if (end.ape) {
    old = end.ape->whole;
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> item_bytes, ReadRegion(stream, end.ape->items));
    TF_TRY(tags::ape::ForEachItem(item_bytes, end.ape->footer, [&](const tags::ape::ItemView& item) {
      if (item.read_only())
        kept.push_back({std::string(item.key), item.flags, {item.value.begin(), item.value.end()}});
    }));
  }
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::ape::RenderTag(tag, kept));
  // The end tag lies above the leading one: Locate puts the end tags' floor
  // behind it.
  if (layout.leading_ape) edits.Remove(layout.leading_ape->whole);
  edits.Replace(old, std::move(rendered));
  return io::Ok();
}

io::Status SaveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  // The new tag takes the room of the old ones when it fits there, so that
  // the audio stays where it is and only the tag's bytes are written.
  if (!layout.leading.tags.empty() && layout.leading.end <= layout.end.length)
    rendered = tags::id3v2::PadToRoom(std::move(rendered), layout.leading.end);
  return ReplaceId3v2AtStart(std::move(rendered), stream, layout, edits);
}

io::Status RemoveId3v2AtStart(const tags::GenericTag&, io::Stream& stream, const Layout& layout, Edits& edits) {
  return ReplaceId3v2AtStart({}, stream, layout, edits);
}

io::Status RemoveEmptyId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout,
                                   Edits& edits) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  if (!rendered.empty()) return io::Error::UnsupportedTag();
  return ReplaceId3v2AtStart({}, stream, layout, edits);
}

io::Status SaveId3v1AtEnd(const tags::GenericTag& tag, io::Stream&, const Layout& layout, Edits& edits) {
  return ReplaceId3v1AtEnd(tags::id3v1::RenderTag(tag), layout, edits);
}

io::Status SaveApeAtEnd(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  return ReplaceApeAtEnd(tag, stream, layout, edits);
}

}  // namespace tagforge::formats::mpeg_family
