// SPDX-License-Identifier: MIT
// Which tag formats each file type carries, in the order a tagged file holds
// them, and which of them is primary.
#include "tags/tagged_file.h"

#include <algorithm>
#include <array>

namespace tagforge::tags {
namespace {

struct TypeFormats {
  std::array<TagFormat, 3> formats;
  size_t count;
  TagFormat primary;
};

using F = TagFormat;

// Indexed by io::FileType.
constexpr std::array<TypeFormats, 12> kTypeFormats = {{
    {{F::kId3v2, F::kId3v1}, 2, F::kId3v2},                // Aac
    {{F::kAiffText, F::kId3v2}, 2, F::kId3v2},             // Aiff
    {{F::kId3v1, F::kId3v2, F::kApe}, 3, F::kApe},         // Ape
    {{F::kId3v2, F::kVorbisComments}, 2, F::kVorbisComments},  // Flac
    {{F::kId3v2, F::kId3v1, F::kApe}, 3, F::kId3v2},       // Mpeg
    {{F::kMp4Ilst}, 1, F::kMp4Ilst},                       // Mp4
    {{F::kId3v2, F::kId3v1, F::kApe}, 3, F::kApe},         // Mpc
    {{F::kVorbisComments}, 1, F::kVorbisComments},         // Opus
    {{F::kVorbisComments}, 1, F::kVorbisComments},         // Vorbis
    {{F::kVorbisComments}, 1, F::kVorbisComments},         // Speex
    {{F::kRiffInfo, F::kId3v2}, 2, F::kId3v2},             // Wav
    {{F::kId3v1, F::kApe}, 2, F::kApe},                    // WavPack
}};

const TypeFormats& Of(io::FileType type) { return kTypeFormats[static_cast<size_t>(type)]; }

}  // namespace

std::span<const TagFormat> FormatsOf(io::FileType type) {
  const TypeFormats& t = Of(type);
  return std::span<const TagFormat>(t.formats.data(), t.count);
}

TagFormat PrimaryFormatOf(io::FileType type) { return Of(type).primary; }

GenericTag* TaggedFile::PrimaryTag() {
  return const_cast<GenericTag*>(std::as_const(*this).PrimaryTag());
}

const GenericTag* TaggedFile::PrimaryTag() const {
  TagFormat primary = PrimaryFormatOf(type);
  for (const GenericTag& tag : tags)
    if (tag.format() == primary) return &tag;
  return nullptr;
}

void TaggedFile::InsertTag(GenericTag tag) {
  auto formats = FormatsOf(type);
  if (std::find(formats.begin(), formats.end(), tag.format()) == formats.end()) return;
  TagFormat format = tag.format();
  std::erase_if(tags, [format](const GenericTag& t) { return t.format() == format; });
  tags.push_back(std::move(tag));
}

}  // namespace tagforge::tags
