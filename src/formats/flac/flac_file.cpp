// SPDX-License-Identifier: MIT
#include "formats/flac/flac_file.h"

#include <algorithm>
#include <cstring>

#include "formats/container.h"
#include "formats/flac/flac_properties.h"
#include "io/buffer_pool.h"
#include "io/byte_writer.h"
#include "io/endian.h"
#include "io/window_reader.h"
#include "tags/picture.h"
#include "tags/vorbis/vorbis_comments.h"

namespace tagforge::formats::flac {
namespace {

constexpr std::string_view kMarker = "fLaC";
constexpr uint64_t kMinStreamInfoSize = 18;
constexpr uint64_t kMinPictureSize = 32;
constexpr uint32_t kPaddingSize = 1024;
// The most padding a save keeps: a file should not carry megabytes of zeros
// once a cover is gone.
constexpr uint64_t kMaxKeptPadding = uint64_t{1} << 20;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kFlac, text); }

// Blocks whose runs may be joined: they stay (or go) together whatever the
// tag holds. A comment block is never joined (there may be only one), nor
// is a picture block, whose contents are read on their own.
bool Joinable(const Block& previous, const Block& next) {
  return previous.header == next.header && previous.type() != kVorbisComment && previous.type() != kPicture &&
         previous.region.end() == next.region.offset;
}

Region ContentOf(Region block) { return {block.offset + kBlockHeaderSize, block.size - kBlockHeaderSize}; }

// The picture of a PICTURE block, or nullopt when it holds none. From a
// file, the fields are read first and the image bytes then straight into a
// buffer of their own, so that a cover is copied once on its way in.
io::Result<std::optional<tags::Picture>> ReadPicture(io::Stream& stream, Region block) {
  using Found = std::optional<tags::Picture>;
  const Region content = ContentOf(block);
  if (auto view = stream.View(content.offset, content.size)) {
    io::Result<tags::Picture> picture = tags::ParseFlacPicture(*view);
    return picture ? Found(std::move(*picture)) : Found();
  }
  constexpr uint64_t kHead = 4096;
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, ReadRegion(stream, Region{content.offset, std::min(content.size, kHead)}));
  io::Result<tags::FlacPictureFields> fields = tags::ParseFlacPictureFields(head, content.size);
  if (!fields && fields.error().kind() == io::ErrorKind::kIo) {
    // Texts longer than the head: the whole block, then.
    io::PooledBuffer whole;
    TF_ASSIGN_OR_RETURN(whole.get(), ReadRegion(stream, content));
    io::Result<tags::Picture> picture = tags::ParseFlacPicture(whole.get());
    return picture ? Found(std::move(*picture)) : Found();
  }
  if (!fields) return Found();
  TF_ASSIGN_OR_RETURN(fields->picture.data,
                      ReadRegion(stream, Region{content.offset + fields->data_offset, fields->data_size}));
  return Found(std::move(fields->picture));
}

void WriteBlockHeader(io::ByteWriter& w, uint8_t header, size_t size) {
  w.WriteU8(header);
  w.WriteU24Be(static_cast<uint32_t>(size));
}

struct Vendor {
  std::string text;
  /// The encoder item that reading made of it, which is not written again.
  std::string as_encoder;
};

// The VORBIS_COMMENT and PICTURE blocks to write, none flagged last.
io::Result<std::vector<uint8_t>> RenderNewBlocks(const tags::GenericTag& tag, const Vendor& vendor) {
  io::ByteWriter w;
  if (tags::vorbis::HasFields(tag)) {
    // A list too long for its block is refused before it is built.
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> list, tags::vorbis::RenderCommentList(tag, vendor.text, false, kMaxBlockSize, vendor.as_encoder));
    WriteBlockHeader(w, kVorbisComment, list.size());
    w.WriteBytes(list);
  }
  for (const tags::Picture& picture : tag.pictures()) {
    // A picture too large for its block is refused before it is built.
    if (tags::FlacPictureSize(picture) > kMaxBlockSize) return io::Error::TooMuchData();
    std::vector<uint8_t> bytes = tags::RenderFlacPicture(picture);
    WriteBlockHeader(w, kPicture, bytes.size());
    w.WriteBytes(bytes);
  }
  return std::move(w).Take();
}

// The vendor string to write: the old comment block's when there is one.
io::Result<Vendor> VendorFor(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout) {
  if (!layout.comments) return Vendor{std::string(tag.FirstText(tags::ItemKey::kEncoderSoftware).value_or("")), {}};
  std::vector<uint8_t> storage;
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> content, RegionBytes(stream, ContentOf(*layout.comments), storage));
  TF_ASSIGN_OR_RETURN(tags::vorbis::CommentList list, tags::vorbis::ParseCommentList(content));
  return Vendor{std::string(tags::vorbis::VendorToKeep(list)), std::string(tags::vorbis::EncoderOfVendor(list))};
}

// The block's header byte without the last-block flag.
void ClearLastFlag(const Block& block, Edits& edits) {
  edits.Replace(Region{block.region.offset, 1}, {static_cast<uint8_t>(block.header & ~kLastFlag)});
}

io::Result<Layout> LocateFrom(io::Stream& stream, uint64_t start) {
  Layout layout;
  TF_ASSIGN_OR_RETURN(layout.length, stream.Length());
  TF_ASSIGN_OR_RETURN(layout.id3v2, LocateLeadingId3v2(stream, start));
  layout.marker = layout.id3v2.end;

  // Most files keep all their block headers in the first window, so
  // locating costs one read; a flood of tiny blocks, a read per megabyte.
  io::WindowReader reader(stream, layout.length);
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> marker, reader.At(layout.marker, kMarker.size()));
  if (marker.size() != kMarker.size() || std::memcmp(marker.data(), kMarker.data(), kMarker.size()) != 0)
    return Fault("File missing \"fLaC\" stream marker");

  uint64_t at = layout.marker + kMarker.size();
  bool first = true;
  for (;;) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> header, reader.At(at, kBlockHeaderSize));
    if (header.size() < kBlockHeaderSize) {
      if (first) return Fault("File missing mandatory STREAMINFO block");
      return Fault("Found a metadata block past the end of the file");
    }
    const uint64_t size = io::LoadU24Be(header.data() + 1);
    const Block block{header[0], Region{at, kBlockHeaderSize + size}};
    if (size > layout.length - at - kBlockHeaderSize) return Fault("Found a metadata block past the end of the file");
    if (first) {
      if (block.type() != kStreamInfo) return Fault("File missing mandatory STREAMINFO block");
      if (size < kMinStreamInfoSize) return Fault("Found a STREAMINFO block under 18 bytes");
      layout.stream_info = block;
      first = false;
    } else {
      if (block.type() == kVorbisComment) {
        if (layout.comments) return Fault("Found more than one VORBIS_COMMENT block");
        layout.comments = block.region;
      } else if (block.type() == kPicture && size >= kMinPictureSize) {
        layout.pictures.push_back(block.region);
      }
      if (!layout.blocks.empty() && !block.is_last() && Joinable(layout.blocks.back(), block)) {
        layout.blocks.back().region.size += block.region.size;
      } else {
        layout.blocks.push_back(block);
      }
    }
    at = block.region.end();
    if (block.is_last()) break;
  }
  layout.audio = at;
  return layout;
}

io::Result<formats::TaggedFile> ReadTags(io::Stream& stream, const Layout& layout, tags::Pictures pictures) {
  formats::TaggedFile file = EmptyTaggedFile(formats::FileType::kFlac);
  TF_ASSIGN_OR_RETURN(std::optional<tags::GenericTag> id3v2, ReadId3v2Tags(stream, layout.id3v2, pictures));
  if (id3v2) file.tags.push_back(std::move(*id3v2));
  if (!layout.comments && layout.pictures.empty()) return file;

  tags::GenericTag tag(tags::TagFormat::kVorbisComments);
  io::PooledBuffer storage;
  if (layout.comments) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> content,
                        RegionBytes(stream, ContentOf(*layout.comments), storage.get()));
    TF_ASSIGN_OR_RETURN(tags::vorbis::CommentList list, tags::vorbis::ParseCommentList(content));
    // Bytes read into the buffer may stay with the tag's kept runs; bytes
    // seen in place belong to the stream, and the tag copies what it keeps.
    tag = tags::vorbis::ToGeneric(list, storage.get().empty() ? nullptr : &storage.get(), tags::vorbis::kMinKeptRun,
                                  pictures);
  }
  // Without pictures the PICTURE blocks are passed over by their length,
  // unread.
  if (pictures == tags::Pictures::kSkip) {
    file.tags.push_back(std::move(tag));
    return file;
  }
  for (const Region& region : layout.pictures) {
    TF_ASSIGN_OR_RETURN(std::optional<tags::Picture> picture, ReadPicture(stream, region));
    if (picture) tag.pictures().push_back(std::move(*picture));
  }
  file.tags.push_back(std::move(tag));
  return file;
}

}  // namespace

io::Result<Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  io::Result<Layout> layout = LocateFrom(stream, start);
  // After the metadata blocks, or where locating began when it failed.
  const uint64_t end = layout.has_value() ? layout->audio : start;
  return io::LeaveAt(stream, end, std::move(layout));
}

io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options) {
  return io::LeaveAt(stream, layout.audio, ReadTags(stream, layout, options.picture_reads()));
}

io::Status WriteVorbisComments(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  TF_ASSIGN_OR_RETURN(Vendor vendor, VendorFor(tag, stream, layout));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> new_blocks, RenderNewBlocks(tag, vendor));

  auto removed = [](const Block& block) {
    return block.type() == kVorbisComment || block.type() == kPicture ||
           (block.type() == kPadding && !block.is_last());
  };
  const Block& last = layout.blocks.empty() ? layout.stream_info : layout.blocks.back();

  // How much the metadata grows (or, negative, shrinks) before any padding
  // absorbs it.
  int64_t growth = static_cast<int64_t>(new_blocks.size());
  for (const Block& block : layout.blocks)
    if (removed(block)) growth -= static_cast<int64_t>(block.region.size);

  // "fLaC" and STREAMINFO stay; only the last block's flag may change. The
  // new blocks take the place of the first block that goes, or follow
  // STREAMINFO.
  bool placed = false;
  for (const Block& block : layout.blocks) {
    if (!removed(block)) continue;
    edits.Replace(block.region, placed ? std::vector<uint8_t>() : std::move(new_blocks));
    placed = true;
  }
  if (!placed) edits.Insert(layout.stream_info.region.end(), std::move(new_blocks));

  // The last PADDING block, or one made for the purpose, takes up the
  // change so that the frames stay where they are; when it cannot (the
  // metadata outgrows it, or it would keep more than kMaxKeptPadding), the
  // padding gets the standard size and the frames move.
  if (last.type() == kPadding) {
    const int64_t content = static_cast<int64_t>(last.region.size - kBlockHeaderSize);
    const int64_t kept = content - growth;
    io::ByteWriter header;
    if (kept >= 0 && static_cast<uint64_t>(kept) <= kMaxKeptPadding) {
      if (growth == 0) return io::Ok();
      // Only the header and the bytes at its end change: the rest of the old
      // padding stays where it is, and is not written again.
      WriteBlockHeader(header, last.header, static_cast<size_t>(kept));
      if (growth > 0) {
        edits.Replace(Region{last.region.offset, kBlockHeaderSize + static_cast<uint64_t>(growth)},
                      std::move(header).Take());
      } else {
        header.WriteZeros(static_cast<size_t>(-growth));
        edits.Replace(Region{last.region.offset, kBlockHeaderSize}, std::move(header).Take());
      }
      return io::Ok();
    }
    WriteBlockHeader(header, last.header, kPaddingSize);
    header.WriteZeros(kPaddingSize);
    edits.Replace(last.region, std::move(header).Take());
    return io::Ok();
  }
  // Without a PADDING block at the end, a change of size the frames would
  // feel makes one: of the bytes given up when the metadata shrinks by at
  // least a block header, else of the standard size. A last block that goes
  // leaves no block to carry the last-block flag but a new one.
  const bool last_goes = !layout.blocks.empty() && removed(last);
  if (growth == 0 && !last_goes) return io::Ok();
  uint64_t padding = kPaddingSize;
  if (growth <= -static_cast<int64_t>(kBlockHeaderSize) &&
      static_cast<uint64_t>(-growth) - kBlockHeaderSize <= kMaxKeptPadding)
    padding = static_cast<uint64_t>(-growth) - kBlockHeaderSize;
  // A last block that goes takes its flag with it.
  if (!last_goes) ClearLastFlag(last, edits);
  io::ByteWriter block;
  WriteBlockHeader(block, kLastFlag | kPadding, static_cast<size_t>(padding));
  block.WriteZeros(static_cast<size_t>(padding));
  edits.Insert(layout.audio, std::move(block).Take());
  return io::Ok();
}

io::Status RemoveId3v2(const tags::GenericTag&, io::Stream&, const Layout& layout, Edits& edits) {
  if (!layout.id3v2.tags.empty()) edits.Remove(Region{0, layout.marker});
  return io::Ok();
}

namespace {

// "fLaC", at the start or behind ID3v2 tags.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt) { return StartsWith(bytes, "fLaC") ? Claim::kStrong : Claim::kNone; }

}  // namespace

constexpr Container kFlacContainer =
    MakeContainer(FileType::kFlac, Probe,
                  {FormatPlace{tags::TagFormat::kId3v2, WriteWith<Layout, RemoveId3v2>},
                   FormatPlace{tags::TagFormat::kVorbisComments, WriteWith<Layout, WriteVorbisComments>}},
                  tags::TagFormat::kVorbisComments, ReadWith<Layout, Locate, Read>, nullptr,
                  PropertiesWith<Layout, Locate, Properties>);
static_assert(IsSound(kFlacContainer, 2));

}  // namespace tagforge::formats::flac
