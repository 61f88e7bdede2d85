// SPDX-License-Identifier: MIT
// The table of containers: one row per file type, in the order of
// formats::FileType. Adding a container is a folder under formats/ and its row
// here (see README.md in this folder).
#include <algorithm>

#include "formats/aac/aac_file.h"
#include "formats/ape/ape_file.h"
#include "formats/container.h"
#include "formats/flac/flac_file.h"
#include "formats/mp4/mp4_file.h"
#include "formats/mpc/mpc_file.h"
#include "formats/mpeg/mpeg_file.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "formats/ogg/ogg_file.h"
#include "formats/aiff/aiff_file.h"
#include "formats/wav/wav_file.h"
#include "formats/wavpack/wavpack_file.h"

namespace tagforge::formats {
namespace {

using formats::FileType;
using F = tags::TagFormat;

// How the MPEG family's formats are saved, over the layout that the
// container's own Locate finds; rows below name these.
namespace family = mpeg_family;
template <LocateFn<family::Layout> Locate>
struct Family {
  template <WriteLayoutFn<family::Layout> Write>
  static constexpr WriteFn kWrite = WriteWith<family::Layout, Write>;
  static constexpr FormatPlace Id3v2AtStart{F::kId3v2, kWrite<family::SaveId3v2AtStart>};
  static constexpr FormatPlace Id3v2RemoveOnly{F::kId3v2, kWrite<family::RemoveId3v2AtStart>};
  static constexpr FormatPlace Id3v2RemoveIfEmpty{F::kId3v2, kWrite<family::RemoveEmptyId3v2AtStart>};
  static constexpr FormatPlace Id3v1AtEnd{F::kId3v1, kWrite<family::SaveId3v1AtEnd>};
  static constexpr FormatPlace ApeAtEnd{F::kApe, kWrite<family::SaveApeAtEnd>};
  static constexpr ReadFn kRead = ReadWith<family::Layout, Locate, family::ReadTags>;
};
using Aac = Family<aac::Locate>;
using Ape = Family<ape::Locate>;
using Mpeg = Family<mpeg::Locate>;
using Mpc = Family<mpc::Locate>;
using WavPack = Family<wavpack::Locate>;

constexpr FormatPlace WavInfo{F::kRiffInfo, WriteWith<wav::Layout, wav::WriteInfo>};
constexpr FormatPlace WavId3v2{F::kId3v2, WriteWith<wav::Layout, wav::WriteId3v2>};
constexpr FormatPlace AiffText{F::kAiffText, WriteWith<aiff::Layout, aiff::WriteText>};
constexpr FormatPlace AiffId3v2{F::kId3v2, WriteWith<aiff::Layout, aiff::WriteId3v2>};

// Ogg streams of each codec: located as that codec, the comment header saved.
template <FileType kType>
constexpr ReadFn kOggRead = ReadWith<ogg::Layout, ogg::LocateAs<kType>, ogg::Read>;
constexpr FormatPlace kOggComments{F::kVorbisComments, WriteWith<ogg::Layout, ogg::Write>};

constexpr Container kContainers[] = {
    {FileType::kAac, {Aac::Id3v2AtStart, Aac::Id3v1AtEnd}, 2, F::kId3v2, Aac::kRead},
    {FileType::kAiff, {AiffText, AiffId3v2}, 2, F::kId3v2, ReadWith<aiff::Layout, aiff::Locate, aiff::Read>,
     FinishWith<aiff::Layout, aiff::Finish>},
    {FileType::kApe, {Ape::Id3v1AtEnd, Ape::Id3v2RemoveOnly, Ape::ApeAtEnd}, 3, F::kApe, Ape::kRead},
    {FileType::kFlac,
     {FormatPlace{F::kId3v2, WriteWith<flac::Layout, flac::RemoveId3v2>},
      FormatPlace{F::kVorbisComments, WriteWith<flac::Layout, flac::WriteVorbisComments>}},
     2, F::kVorbisComments, ReadWith<flac::Layout, flac::Locate, flac::Read>},
    {FileType::kMpeg, {Mpeg::Id3v2AtStart, Mpeg::Id3v1AtEnd, Mpeg::ApeAtEnd}, 3, F::kId3v2, Mpeg::kRead},
    {FileType::kMp4, {FormatPlace{F::kMp4Ilst, WriteWith<mp4::Layout, mp4::WriteIlst>}}, 1, F::kMp4Ilst,
     ReadWith<mp4::Layout, mp4::Locate, mp4::Read>},
    {FileType::kMpc, {Mpc::Id3v2RemoveIfEmpty, Mpc::Id3v1AtEnd, Mpc::ApeAtEnd}, 3, F::kApe, Mpc::kRead},
    {FileType::kOpus, {kOggComments}, 1, F::kVorbisComments, kOggRead<FileType::kOpus>},
    {FileType::kVorbis, {kOggComments}, 1, F::kVorbisComments, kOggRead<FileType::kVorbis>},
    {FileType::kSpeex, {kOggComments}, 1, F::kVorbisComments, kOggRead<FileType::kSpeex>},
    {FileType::kWav, {WavInfo, WavId3v2}, 2, F::kId3v2, ReadWith<wav::Layout, wav::Locate, wav::Read>,
     FinishWith<wav::Layout, wav::Finish>},
    {FileType::kWavPack, {WavPack::Id3v1AtEnd, WavPack::ApeAtEnd}, 2, F::kApe, WavPack::kRead},
};

constexpr size_t kTypeCount = kFileTypeCount;
static_assert(std::size(kContainers) == kTypeCount, "one row per file type");

constexpr bool RowsInTypeOrder() {
  for (size_t i = 0; i < std::size(kContainers); ++i)
    if (static_cast<size_t>(kContainers[i].type) != i) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "rows follow formats::FileType");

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

formats::TaggedFile MakeTaggedFile(FileType type, std::vector<tags::GenericTag> found) {
  formats::TaggedFile file = EmptyTaggedFile(type);
  for (F format : file.formats) {
    for (tags::GenericTag& tag : found) {
      if (tag.format() == format) {
        file.tags.push_back(std::move(tag));
        break;
      }
    }
  }
  return file;
}

formats::TaggedFile EmptyTaggedFile(FileType type) {
  return formats::TaggedFile{type, FormatsOf(type), PrimaryFormatOf(type), {}, {}};
}

}  // namespace tagforge::formats
