// SPDX-License-Identifier: MIT
// The common save procedure: recognise the stream again, look the tag's
// format up in the table of what each file type accepts, and hand the tag to
// the writer of that place. A container that learns to write a format
// replaces its kNotYetWritable entry below.
#include <span>

#include "formats/formats.h"
#include "formats/placement/placement.h"
#include "tags/id3v1/id3v1_tag.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats {
namespace {

using io::FileType;
using tags::GenericTag;
using tags::TagFormat;

using Writer = io::Status (*)(const GenericTag& tag, io::Stream& stream, FileType type);

io::Status WriteId3v2AtStart(const GenericTag& tag, io::Stream& stream, FileType) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  return placement::PlaceId3v2AtStart(rendered, stream);
}

// Remove only: whatever the tag holds, the leading ID3v2 tags are taken out.
io::Status RemoveId3v2AtStart(const GenericTag&, io::Stream& stream, FileType) {
  return placement::PlaceId3v2AtStart({}, stream);
}

// Musepack: a tag with frames is refused; one without frames removes.
io::Status RemoveEmptyId3v2AtStart(const GenericTag& tag, io::Stream& stream, FileType) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  if (!rendered.empty()) return io::Error::UnsupportedTag();
  return placement::PlaceId3v2AtStart({}, stream);
}

io::Status WriteId3v1AtEnd(const GenericTag& tag, io::Stream& stream, FileType) {
  return placement::PlaceId3v1AtEnd(tags::id3v1::RenderTag(tag), stream);
}

io::Status WriteApeAtEnd(const GenericTag& tag, io::Stream& stream, FileType) {
  return placement::PlaceApeAtEnd(tag, stream);
}

// Accepted, but its container's writer has not been built yet.
io::Status NotYetWritable(const GenericTag&, io::Stream&, FileType) { return io::Error::UnsupportedTag(); }

struct Accepted {
  FileType type;
  TagFormat format;
  Writer write;
};

constexpr Accepted kAccepted[] = {
    {FileType::kAac, TagFormat::kId3v2, WriteId3v2AtStart},
    {FileType::kAac, TagFormat::kId3v1, WriteId3v1AtEnd},
    {FileType::kAiff, TagFormat::kId3v2, NotYetWritable},  // "ID3 " chunk
    {FileType::kAiff, TagFormat::kAiffText, NotYetWritable},
    {FileType::kApe, TagFormat::kApe, WriteApeAtEnd},
    {FileType::kApe, TagFormat::kId3v1, WriteId3v1AtEnd},
    {FileType::kApe, TagFormat::kId3v2, RemoveId3v2AtStart},
    {FileType::kFlac, TagFormat::kVorbisComments, NotYetWritable},
    {FileType::kFlac, TagFormat::kId3v2, RemoveId3v2AtStart},
    {FileType::kMpeg, TagFormat::kId3v2, WriteId3v2AtStart},
    {FileType::kMpeg, TagFormat::kApe, WriteApeAtEnd},
    {FileType::kMpeg, TagFormat::kId3v1, WriteId3v1AtEnd},
    {FileType::kMp4, TagFormat::kMp4Ilst, NotYetWritable},
    {FileType::kMpc, TagFormat::kApe, WriteApeAtEnd},
    {FileType::kMpc, TagFormat::kId3v1, WriteId3v1AtEnd},
    {FileType::kMpc, TagFormat::kId3v2, RemoveEmptyId3v2AtStart},
    {FileType::kOpus, TagFormat::kVorbisComments, NotYetWritable},
    {FileType::kVorbis, TagFormat::kVorbisComments, NotYetWritable},
    {FileType::kSpeex, TagFormat::kVorbisComments, NotYetWritable},
    {FileType::kWav, TagFormat::kId3v2, NotYetWritable},  // "ID3 " chunk
    {FileType::kWav, TagFormat::kRiffInfo, NotYetWritable},
    {FileType::kWavPack, TagFormat::kApe, WriteApeAtEnd},
    {FileType::kWavPack, TagFormat::kId3v1, WriteId3v1AtEnd},
};

Writer WriterFor(FileType type, TagFormat format) {
  for (const Accepted& entry : kAccepted)
    if (entry.type == type && entry.format == format) return entry.write;
  return nullptr;
}

}  // namespace

io::Status SaveTag(const GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(std::optional<FileType> type, Recognise(stream));
  if (!type) return io::Error::UnrecognisedFormat();
  Writer write = WriterFor(*type, tag.format());
  if (write == nullptr) return io::Error::UnsupportedTag();
  return write(tag, stream, *type);
}

}  // namespace tagforge::formats
