// SPDX-License-Identifier: MIT
// The table of containers: one row per file type, in the order of
// io::FileType. Adding a container is a folder under formats/ and its row
// here (see README.md in this folder).
#include <algorithm>

#include "formats/aac/aac_file.h"
#include "formats/ape/ape_file.h"
#include "formats/container.h"
#include "formats/mp4/mp4_file.h"
#include "formats/mpc/mpc_file.h"
#include "formats/mpeg/mpeg_file.h"
#include "formats/placement/placement.h"
#include "formats/riff/riff_aiff.h"
#include "formats/riff/riff_wav.h"
#include "formats/wavpack/wavpack_file.h"

namespace tagforge::formats {
namespace {

using io::FileType;
using F = tags::TagFormat;

// How each type's formats are saved; rows below name these.
constexpr FormatPlace Id3v2AtStart{F::kId3v2, nullptr, placement::SaveId3v2AtStart};
constexpr FormatPlace Id3v2RemoveOnly{F::kId3v2, nullptr, placement::RemoveId3v2AtStart};
constexpr FormatPlace Id3v2RemoveIfEmpty{F::kId3v2, nullptr, placement::RemoveEmptyId3v2AtStart};
constexpr FormatPlace Id3v1AtEnd{F::kId3v1, nullptr, placement::SaveId3v1AtEnd};
constexpr FormatPlace ApeAtEnd{F::kApe, nullptr, placement::PlaceApeAtEnd};
constexpr FormatPlace WavInfo{F::kRiffInfo, WriteWith<wav::Layout, wav::Locate, wav::WriteInfo>};
constexpr FormatPlace WavId3v2{F::kId3v2, WriteWith<wav::Layout, wav::Locate, wav::WriteId3v2>};
constexpr FormatPlace AiffText{F::kAiffText, WriteWith<aiff::Layout, aiff::Locate, aiff::WriteText>};
constexpr FormatPlace AiffId3v2{F::kId3v2, WriteWith<aiff::Layout, aiff::Locate, aiff::WriteId3v2>};
// Carried and read, but saving is refused until the container's writer exists.
constexpr FormatPlace NotYetWritable(F format) { return FormatPlace{format, nullptr, nullptr}; }

constexpr Container kContainers[] = {
    {FileType::kAac, {Id3v2AtStart, Id3v1AtEnd}, 2, F::kId3v2, aac::Read},
    {FileType::kAiff, {AiffText, AiffId3v2}, 2, F::kId3v2, ReadWith<aiff::Layout, aiff::Locate, aiff::Read>},
    {FileType::kApe, {Id3v1AtEnd, Id3v2RemoveOnly, ApeAtEnd}, 3, F::kApe, ape::Read},
    {FileType::kFlac, {Id3v2RemoveOnly, NotYetWritable(F::kVorbisComments)}, 2, F::kVorbisComments, nullptr},
    {FileType::kMpeg, {Id3v2AtStart, Id3v1AtEnd, ApeAtEnd}, 3, F::kId3v2, mpeg::Read},
    {FileType::kMp4, {FormatPlace{F::kMp4Ilst, WriteWith<mp4::Layout, mp4::Locate, mp4::WriteIlst>}}, 1, F::kMp4Ilst,
     ReadWith<mp4::Layout, mp4::Locate, mp4::Read>},
    {FileType::kMpc, {Id3v2RemoveIfEmpty, Id3v1AtEnd, ApeAtEnd}, 3, F::kApe, mpc::Read},
    {FileType::kOpus, {NotYetWritable(F::kVorbisComments)}, 1, F::kVorbisComments, nullptr},
    {FileType::kVorbis, {NotYetWritable(F::kVorbisComments)}, 1, F::kVorbisComments, nullptr},
    {FileType::kSpeex, {NotYetWritable(F::kVorbisComments)}, 1, F::kVorbisComments, nullptr},
    {FileType::kWav, {WavInfo, WavId3v2}, 2, F::kId3v2, ReadWith<wav::Layout, wav::Locate, wav::Read>},
    {FileType::kWavPack, {Id3v1AtEnd, ApeAtEnd}, 2, F::kApe, wavpack::Read},
};

constexpr size_t kTypeCount = static_cast<size_t>(FileType::kWavPack) + 1;
static_assert(std::size(kContainers) == kTypeCount, "one row per file type");

constexpr bool RowsInTypeOrder() {
  for (size_t i = 0; i < std::size(kContainers); ++i)
    if (static_cast<size_t>(kContainers[i].type) != i) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "rows follow io::FileType");

constexpr bool PrimaryIsCarried() {
  for (const Container& c : kContainers) {
    bool found = false;
    for (uint8_t i = 0; i < c.count; ++i) found = found || c.places[i].format == c.primary;
    if (!found || c.count == 0 || c.count > Container::kMaxFormats) return false;
  }
  return true;
}
static_assert(PrimaryIsCarried(), "every row carries its primary format");

constexpr bool NoFormatTwice() {
  for (const Container& c : kContainers)
    for (uint8_t i = 0; i < c.count; ++i)
      for (uint8_t j = i + 1; j < c.count; ++j)
        if (c.places[i].format == c.places[j].format) return false;
  return true;
}
static_assert(NoFormatTwice(), "a row names each format once");

// The formats alone, for tagged files: built once from the rows.
struct FormatLists {
  std::array<std::array<F, Container::kMaxFormats>, kTypeCount> lists{};
  constexpr FormatLists() {
    for (size_t t = 0; t < kTypeCount; ++t)
      for (uint8_t i = 0; i < kContainers[t].count; ++i) lists[t][i] = kContainers[t].places[i].format;
  }
};
constexpr FormatLists kFormatLists;

}  // namespace

const FormatPlace* Container::PlaceOf(tags::TagFormat format) const {
  for (const FormatPlace& place : formats())
    if (place.format == format) return &place;
  return nullptr;
}

const Container& ContainerOf(FileType type) { return kContainers[static_cast<size_t>(type)]; }

std::span<const F> FormatsOf(FileType type) {
  const size_t t = static_cast<size_t>(type);
  return {kFormatLists.lists[t].data(), kContainers[t].count};
}

F PrimaryFormatOf(FileType type) { return ContainerOf(type).primary; }

tags::TaggedFile EmptyTaggedFile(FileType type) {
  return tags::TaggedFile{type, FormatsOf(type), PrimaryFormatOf(type), {}};
}

}  // namespace tagforge::formats
