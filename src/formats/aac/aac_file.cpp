// SPDX-License-Identifier: MIT
#include "formats/aac/aac_file.h"
#include "formats/aac/aac_properties.h"

#include "formats/container.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "formats/mpeg/mpeg_frame.h"

namespace tagforge::formats::aac {

// Takes the tag layout shared with the MPEG formats, then replaces its audio_start, so far the end
// of the leading tags, with the offset of the first ADTS frame. Properties parses its header at
// exactly that offset.
io::Result<mpeg_family::Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(mpeg_family::Layout layout, mpeg_family::LocateTags(stream, formats::FileType::kAac, false));
  const mpeg_family::EndTags& end = layout.end;
  // ADTS files carry no APE tag; only an ID3v1 tag bounds the audio.
  uint64_t audio_end = end.id3v1 ? end.id3v1->offset : end.length;
  // Leading tags can reach past audio_end, for example when they overlap the ID3v1 tag. Clamping
  // gives an empty region then, where the unsigned audio_end - audio_start would wrap to a huge
  // size.
  uint64_t audio_start = std::min(layout.audio_start, audio_end);
  TF_ASSIGN_OR_RETURN(layout.audio_start,
                      mpeg::FindFirstFrame(stream, formats::FileType::kAac, Region{audio_start, audio_end - audio_start}));
  return layout;
}

constexpr Container kAacContainer =
    MakeContainer(FileType::kAac, mpeg::ProbeSync<FileType::kAac>, {mpeg_family::kId3v2AtStart, mpeg_family::kId3v1AtEnd}, tags::TagFormat::kId3v2,
                  mpeg_family::kReadAfter<Locate>, nullptr, PropertiesWith<mpeg_family::Layout, Locate, Properties>);
static_assert(IsSound(kAacContainer, 2));

}  // namespace tagforge::formats::aac
