// SPDX-License-Identifier: MIT
#include "formats/mpeg/mpeg_file.h"

#include "formats/container.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "formats/mpeg/mpeg_frame.h"
#include "formats/mpeg/mpeg_properties.h"

namespace tagforge::formats::mpeg {

// Locates the tags first, because their bounds limit the search for the first frame, then moves
// audio_start onto that frame.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(mpeg_family::Layout layout, mpeg_family::LocateTags(stream, formats::FileType::kMpeg, true));
  const mpeg_family::EndTags& end = layout.end;
  uint64_t audio_end = end.ape ? end.ape->whole.offset : end.ape_end;
  // An end tag at or before audio_start leaves size 0, which FindFirstFrame answers with its
  // decoding error.
  uint64_t audio_size = audio_end > layout.audio_start ? audio_end - layout.audio_start : 0;
  // Bytes between the leading tags and the frame are stepped over here; Properties parses a frame
  // header exactly at audio_start and fails without one.
  TF_ASSIGN_OR_RETURN(layout.audio_start,
                      FindFirstFrame(stream, formats::FileType::kMpeg, Region{layout.audio_start, audio_size}));
  return layout;
}

constexpr Container kMpegContainer =
    MakeContainer(FileType::kMpeg, mpeg::ProbeSync<FileType::kMpeg>, {mpeg_family::kId3v2AtStart, mpeg_family::kId3v1AtEnd, mpeg_family::kApeAtEnd}, tags::TagFormat::kId3v2,
                  mpeg_family::kReadAfter<Locate>, nullptr, PropertiesWith<mpeg_family::Layout, Locate, Properties>);
static_assert(IsSound(kMpegContainer, 3));

}  // namespace tagforge::formats::mpeg
