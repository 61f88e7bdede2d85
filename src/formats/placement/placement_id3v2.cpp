// SPDX-License-Identifier: MIT
// ID3v2 at the start of a stream. Reading merges every consecutive leading
// ID3v2 tag into one, so saving removes all of them: leaving an older tag
// behind the new one would let its frames override what was just written.
#include "formats/placement/placement.h"
#include "io/endian.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::placement {
namespace {

// An extended header that claims the whole tag (or more) leaves no room for
// frames; such a tag cannot be trusted to be removed by its size either.
io::Status CheckExtendedHeader(io::Stream& stream, Region tag) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head,
                      ReadRegion(stream, Region{tag.offset, tags::id3v2::kHeaderSize + 4}));
  TF_ASSIGN_OR_RETURN(tags::id3v2::Header header, tags::id3v2::ParseHeader(head));
  if (header.major < 3 || (header.flags & 0x40) == 0) return io::Ok();
  const uint8_t* p = head.data() + tags::id3v2::kHeaderSize;
  uint32_t extended_size = header.major == 3 ? io::LoadU32Be(p) : io::LoadSynchsafe32(p);
  if (extended_size >= header.size) return io::Error::Id3v2(io::Id3v2ErrorKind::kBadExtendedHeaderSize);
  return io::Ok();
}

// How far frame sync is searched for after the leading tags when a stream is
// recognised.
constexpr uint64_t kFrameSyncSearch = 1024;

// The zero bytes between the removed tags and the first MPEG or ADTS frame,
// when nothing else stands there. Some taggers leave such a gap outside the
// tag; recognition steps over it only behind an ID3v2 tag, so once the tag is
// gone the gap has to go with it or the file would no longer be recognised.
io::Result<uint64_t> ZeroGapBeforeFrame(io::Stream& stream, uint64_t from) {
  TF_TRY(stream.SeekTo(from));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, stream.ReadUpTo(kFrameSyncSearch + 1));
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  bool frame_follows = zeros + 1 < bytes.size() && bytes[zeros] == 0xFF && bytes[zeros + 1] >= 0xE0;
  return frame_follows ? zeros : 0;
}

}  // namespace

io::Status PlaceId3v2AtStart(std::span<const uint8_t> new_tag, io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(LeadingId3v2 leading, LocateLeadingId3v2(stream, 0));
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  // A tag that claims more than the stream holds would take the audio with
  // it; refuse rather than cut the file down to the new tag.
  if (leading.end > length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  for (const Region& tag : leading.tags) TF_TRY(CheckExtendedHeader(stream, tag));
  Region old{0, leading.end};
  if (new_tag.empty() && !leading.tags.empty()) {
    TF_ASSIGN_OR_RETURN(uint64_t gap, ZeroGapBeforeFrame(stream, leading.end));
    old.size += gap;
  }
  return ReplaceRegion(stream, old, new_tag);
}

io::Status SaveId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  return PlaceId3v2AtStart(rendered, stream);
}

io::Status RemoveId3v2AtStart(const tags::GenericTag&, io::Stream& stream) { return PlaceId3v2AtStart({}, stream); }

io::Status RemoveEmptyId3v2AtStart(const tags::GenericTag& tag, io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  if (!rendered.empty()) return io::Error::UnsupportedTag();
  return PlaceId3v2AtStart({}, stream);
}

}  // namespace tagforge::formats::placement
