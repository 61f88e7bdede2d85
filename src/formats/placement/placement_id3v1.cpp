// SPDX-License-Identifier: MIT
// ID3v1 in the last 128 bytes: the one tag written in place rather than by
// rewriting the rest of the stream.
#include "formats/placement/placement.h"

namespace tagforge::formats::placement {

io::Status PlaceId3v1AtEnd(const std::optional<std::array<uint8_t, tags::id3v1::kTagSize>>& new_tag,
                           io::Stream& stream) {
  // Located here rather than through LocateEndTags: a damaged APE tag in
  // front must not stop an ID3v1 save, and the rule is the same 128 bytes.
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  bool has_tag = false;
  if (length >= tags::id3v1::kTagSize) {
    std::array<uint8_t, tags::id3v1::kTagSize> last{};
    TF_TRY(stream.SeekTo(length - tags::id3v1::kTagSize));
    TF_TRY(stream.ReadExact(last));
    has_tag = tags::id3v1::IsTag(last);
  }
  if (!new_tag) {
    if (!has_tag) return io::Ok();
    return stream.Truncate(length - tags::id3v1::kTagSize);
  }
  TF_TRY(stream.SeekTo(has_tag ? length - tags::id3v1::kTagSize : length));
  return stream.Write(*new_tag);
}

io::Status SaveId3v1AtEnd(const tags::GenericTag& tag, io::Stream& stream) {
  return PlaceId3v1AtEnd(tags::id3v1::RenderTag(tag), stream);
}

}  // namespace tagforge::formats::placement
