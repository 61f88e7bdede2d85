// SPDX-License-Identifier: MIT
#include "formats/mpeg/mpeg_file.h"

#include "formats/end_tags.h"
#include "formats/mpeg/mpeg_frame.h"

namespace tagforge::formats::mpeg {

io::Result<tags::TaggedFile> Read(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  TF_ASSIGN_OR_RETURN(LeadingId3v2 leading, LocateLeadingId3v2(stream, start));
  TF_ASSIGN_OR_RETURN(std::optional<ApeRegion> leading_ape, LocateApeAt(stream, leading.end));
  uint64_t audio_start = leading_ape ? leading_ape->whole.end() : leading.end;
  TF_ASSIGN_OR_RETURN(EndTags end, LocateEndTags(stream, audio_start));
  uint64_t audio_end = end.ape ? end.ape->whole.offset : end.ape_end;
  uint64_t audio_size = audio_end > audio_start ? audio_end - audio_start : 0;
  TF_TRY(FindFirstFrame(stream, io::FileType::kMpeg, Region{audio_start, audio_size}));

  // The tag at the end is the one saving rewrites, so it wins over a leading
  // one: what a save wrote is what the next read sees.
  const std::optional<ApeRegion>& ape = end.ape ? end.ape : leading_ape;
  return ReadLocatedTags(stream, io::FileType::kMpeg, &leading, end, ape);
}

}  // namespace tagforge::formats::mpeg
