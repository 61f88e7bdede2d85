// SPDX-License-Identifier: MIT
#include "formats/mpeg_family/mpeg_family_tags.h"

#include <algorithm>

#include <array>
#include <cstring>

#include "formats/container.h"
#include "io/buffer_pool.h"
#include "io/endian.h"
#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::formats::mpeg_family {
namespace {

constexpr uint64_t kId3v1Size = tags::id3v1::kTagSize;
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyricsEnd = "LYRICS200";
// The 6-digit size and "LYRICS200" that close a Lyrics3 v2 block.
constexpr uint64_t kLyricsTrailerSize = 6 + 9;

bool Matches(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Reads up to `n` bytes at `offset`; fewer at the end of the stream.
io::Result<std::vector<uint8_t>> ReadAt(io::Stream& stream, uint64_t offset, uint64_t n) {
  TF_TRY(stream.SeekTo(offset));
  return stream.ReadUpTo(n);
}

io::Error ApeSizeError(std::string_view text) { return DecodingError(FileType::kApe, text); }

}  // namespace


io::Result<std::optional<ApeRegion>> LocateApeAt(io::Stream& stream, uint64_t offset) {
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  if (offset > length || length - offset < tags::ape::kFooterSize) return std::optional<ApeRegion>();
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadAt(stream, offset, tags::ape::kFooterSize));
  if (!Matches(bytes, "APETAGEX")) return std::optional<ApeRegion>();
  TF_ASSIGN_OR_RETURN(tags::ape::Footer header, tags::ape::ParseFooter(bytes));
  if (header.size < tags::ape::kFooterSize) return ApeSizeError("APE tag has an invalid size (< 32)");
  // A header counts itself apart from `size`, whatever its flags say.
  uint64_t whole = uint64_t{header.size} + tags::ape::kFooterSize;
  if (whole > length - offset) return ApeSizeError("APE tag has an invalid size (> file size)");
  ApeRegion out;
  out.whole = {offset, whole};
  out.items = {offset + tags::ape::kFooterSize, header.size - tags::ape::kFooterSize};
  out.footer = header;
  return std::optional(out);
}

io::Result<EndTags> LocateEndTags(io::Stream& stream, uint64_t floor) {
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  EndTags out;
  out.length = length;
  uint64_t pos = length;
  // Bytes between `floor` and `pos`, where the end tags may sit.
  auto room = [&] { return pos > floor ? pos - floor : 0; };

  if (length >= kId3v1Size && length - kId3v1Size >= floor) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadAt(stream, length - kId3v1Size, kId3v1Size));
    if (tags::id3v1::IsTag(bytes)) {
      out.id3v1 = Region{length - kId3v1Size, kId3v1Size};
      pos = out.id3v1->offset;
    }
  }

  if (room() >= kLyricsTrailerSize + kLyricsBegin.size()) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> trailer, ReadAt(stream, pos - kLyricsTrailerSize, kLyricsTrailerSize));
    if (trailer.size() == kLyricsTrailerSize && Matches(std::span(trailer).subspan(6), kLyricsEnd)) {
      uint64_t size = 0;
      bool digits = true;
      for (size_t i = 0; i < 6; ++i) {
        if (trailer[i] < '0' || trailer[i] > '9') digits = false;
        size = size * 10 + (trailer[i] - '0');
      }
      // The size counts "LYRICSBEGIN" and the fields, not the trailer.
      if (digits && size >= kLyricsBegin.size() && size <= room() - kLyricsTrailerSize) {
        uint64_t begin = pos - kLyricsTrailerSize - size;
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, ReadAt(stream, begin, kLyricsBegin.size()));
        if (Matches(head, kLyricsBegin)) {
          out.lyrics3 = Region{begin, size + kLyricsTrailerSize};
          pos = begin;
        }
      }
    }
  }

  out.ape_end = pos;
  if (room() >= tags::ape::kFooterSize) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadAt(stream, pos - tags::ape::kFooterSize, tags::ape::kFooterSize));
    if (Matches(bytes, "APETAGEX")) {
      TF_ASSIGN_OR_RETURN(tags::ape::Footer footer, tags::ape::ParseFooter(bytes));
      if (footer.size < tags::ape::kFooterSize) return ApeSizeError("APE tag has an invalid size (< 32)");
      if (footer.TotalSize() > room()) return ApeSizeError("File has a tag with an invalid size");
      ApeRegion ape;
      ape.whole = {pos - footer.TotalSize(), footer.TotalSize()};
      ape.items = {pos - footer.size, footer.size - tags::ape::kFooterSize};
      ape.footer = footer;
      // A footer may leave out the "has header" flag while a header stands
      // in front of the items all the same; it belongs to the tag, or a save
      // that removes the tag would leave it behind as the file's last bytes,
      // where it reads as a footer of nonsense.
      if (!footer.has_header() && room() - footer.size >= tags::ape::kFooterSize) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head,
                            ReadAt(stream, ape.whole.offset - tags::ape::kFooterSize, tags::ape::kFooterSize));
        if (Matches(head, "APETAGEX")) {
          ape.whole.offset -= tags::ape::kFooterSize;
          ape.whole.size += tags::ape::kFooterSize;
        }
      }
      out.ape = ape;
    }
  }
  return out;
}


io::Result<tags::GenericTag> ReadApeTag(io::Stream& stream, const ApeRegion& ape, tags::Pictures pictures) {
  if (pictures == tags::Pictures::kSkip) {
    if (auto held = stream.TryView(ape.items.offset, ape.items.size))
      return tags::ape::ParseTag(*held, ape.footer, nullptr, tags::ape::kMinKeptRun, pictures);
    // Read without the picture items' values.
    PieceReader pieces(stream, ape.items);
    const tags::TagPiece read = [&](uint64_t offset, uint64_t size, bool ahead) {
      return pieces.At(offset, size, ahead);
    };
    TF_ASSIGN_OR_RETURN(std::optional<tags::ape::ItemsWithoutPictures> copy,
                        tags::ape::LeaveOutPictureItems(ape.items.size, ape.footer, read));
    if (copy) {
      tags::ape::Footer footer = ape.footer;
      footer.item_count = copy->count;
      return tags::ape::ParseTag(copy->items, footer, &copy->items, tags::ape::kMinKeptRun, pictures);
    }
    // An item the parser refuses: its error, from the whole tag.
  }
  // Bytes in memory are parsed where they are.
  io::PooledBuffer storage;
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> items, RegionBytes(stream, ape.items, storage.get()));
  // Bytes read into the buffer may stay with the tag's kept runs.
  return tags::ape::ParseTag(items, ape.footer, storage.get().empty() ? nullptr : &storage.get(),
                             tags::ape::kMinKeptRun, pictures);
}

io::Result<tags::GenericTag> ReadId3v1Tag(io::Stream& stream, Region region) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadRegion(stream, region));
  return tags::id3v1::ToGeneric(bytes);
}

io::Result<Layout> LocateTags(io::Stream& stream, formats::FileType type, bool leading_ape) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  Layout layout;
  layout.type = type;
  TF_ASSIGN_OR_RETURN(layout.leading, LocateLeadingId3v2(stream, start));
  if (leading_ape) {
    TF_ASSIGN_OR_RETURN(layout.leading_ape, LocateApeAt(stream, layout.leading.end));
  }
  layout.audio_start = layout.leading_ape ? layout.leading_ape->whole.end() : layout.leading.end;
  TF_ASSIGN_OR_RETURN(layout.end, LocateEndTags(stream, layout.audio_start));
  return layout;
}

io::Result<formats::TaggedFile> ReadTags(io::Stream& stream, const Layout& layout, const ReadOptions& options) {
  std::span<const tags::TagFormat> carried = FormatsOf(layout.type);
  auto carries = [&](tags::TagFormat f) { return std::find(carried.begin(), carried.end(), f) != carried.end(); };
  std::vector<tags::GenericTag> found;
  if (carries(tags::TagFormat::kId3v2)) {
    TF_ASSIGN_OR_RETURN(std::optional<tags::GenericTag> id3v2, ReadId3v2Tags(stream, layout.leading, options.picture_reads()));
    if (id3v2) found.push_back(std::move(*id3v2));
  }
  if (layout.end.id3v1) {
    TF_ASSIGN_OR_RETURN(tags::GenericTag id3v1, ReadId3v1Tag(stream, *layout.end.id3v1));
    found.push_back(std::move(id3v1));
  }
  if (carries(tags::TagFormat::kApe) && layout.ape()) {
    TF_ASSIGN_OR_RETURN(tags::GenericTag tag, ReadApeTag(stream, *layout.ape(), options.picture_reads()));
    found.push_back(std::move(tag));
  }
  return MakeTaggedFile(layout.type, std::move(found));
}

}  // namespace tagforge::formats::mpeg_family
