// SPDX-License-Identifier: MIT
#include "formats/aac/aac_file.h"

#include "formats/end_tags.h"
#include "formats/mpeg/mpeg_frame.h"

namespace tagforge::formats::aac {

io::Result<tags::TaggedFile> Read(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  TF_ASSIGN_OR_RETURN(LeadingId3v2 leading, LocateLeadingId3v2(stream, start));
  TF_ASSIGN_OR_RETURN(EndTags end, LocateEndTags(stream, leading.end));
  // ADTS files carry no APE tag; only an ID3v1 tag bounds the audio.
  uint64_t audio_end = end.id3v1 ? end.id3v1->offset : end.length;
  uint64_t audio_start = std::min(leading.end, audio_end);
  TF_TRY(mpeg::FindFirstFrame(stream, io::FileType::kAac, Region{audio_start, audio_end - audio_start}));

  return ReadLocatedTags(stream, io::FileType::kAac, &leading, end, std::nullopt);
}

}  // namespace tagforge::formats::aac
