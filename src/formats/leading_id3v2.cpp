// SPDX-License-Identifier: MIT
#include "formats/leading_id3v2.h"

#include <cstring>
#include <string_view>

#include "io/buffer_pool.h"
#include "io/endian.h"
#include "tags/id3v2/id3v2_error.h"
#include "tags/id3v2/id3v2_frame.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats {
namespace {

bool Matches(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Reads up to `n` bytes at `offset`; fewer at the end of the stream.
io::Result<std::vector<uint8_t>> ReadAt(io::Stream& stream, uint64_t offset, uint64_t n) {
  TF_TRY(stream.SeekTo(offset));
  return stream.ReadUpTo(n);
}

// Locating needs only the version checks and the size, so the header is read
// here rather than by the tag parser; the size bits are masked as recognition
// masks them, so that both step over the same bytes.
io::Result<std::optional<tags::id3v2::Header>> ParseId3v2Header(std::span<const uint8_t> b) {
  if (b.size() < tags::id3v2::kHeaderSize || !Matches(b, "ID3")) return std::optional<tags::id3v2::Header>();
  tags::id3v2::Header header;
  header.major = b[3];
  header.minor = b[4];
  header.flags = b[5];
  header.size = io::LoadSynchsafe32(b.data() + 6);
  if (header.major < 2 || header.major > 4)
    return tags::id3v2::Error(tags::id3v2::Fault::kBadVersion, {}, header.major, header.minor);
  if (header.major == 2 && (header.flags & 0x40) != 0) return tags::id3v2::Error(tags::id3v2::Fault::kCompressedV22);
  return std::optional(header);
}

}  // namespace

io::Result<LeadingId3v2> LocateLeadingId3v2(io::Stream& stream, uint64_t start) {
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  LeadingId3v2 out;
  out.end = start;
  while (out.end < length) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadAt(stream, out.end, tags::id3v2::kHeaderSize));
    auto header = ParseId3v2Header(bytes);
    if (!header.has_value()) {
      if (out.tags.empty()) return std::move(header).error();
      break;  // a damaged later header is left to be read as whatever it is
    }
    if (!header->has_value()) break;
    Region region{out.end, (*header)->TotalSize()};
    out.tags.push_back(region);
    out.end = region.end();
  }
  return out;
}

io::Result<std::vector<uint8_t>> Id3v2TagWithoutPictures(io::Stream& stream, Region region) {
  TF_ASSIGN_OR_RETURN(const uint64_t length, stream.Length());
  if (region.offset <= length && region.size <= length - region.offset) {
    PieceReader pieces(stream, region);
    const tags::TagPiece read = [&](uint64_t offset, uint64_t size, bool ahead) {
      return pieces.At(offset, size, ahead);
    };
    TF_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> copy, tags::id3v2::TagWithoutPictures(region.size, read));
    if (copy) return std::move(*copy);
  }
  // A tag past the end fails here as it does when read with pictures.
  return ReadRegion(stream, region);
}

namespace {

// The tags without their pictures: parsed in place when the stream holds
// them, else copied without the picture frames.
io::Result<std::optional<tags::GenericTag>> ReadWithoutPictures(io::Stream& stream, const LeadingId3v2& leading) {
  const Region all{leading.tags.front().offset, leading.tags.back().end() - leading.tags.front().offset};
  std::vector<std::span<const uint8_t>> spans;
  std::vector<std::vector<uint8_t>> copies;
  if (std::optional<std::span<const uint8_t>> held = stream.TryView(all.offset, all.size)) {
    for (const Region& region : leading.tags)
      spans.push_back(held->subspan(static_cast<size_t>(region.offset - all.offset), static_cast<size_t>(region.size)));
    TF_TRY(stream.SeekTo(all.end()));
  } else {
    copies.reserve(leading.tags.size());
    for (const Region& region : leading.tags) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> copy, Id3v2TagWithoutPictures(stream, region));
      copies.push_back(std::move(copy));
    }
    spans.assign(copies.begin(), copies.end());
  }
  auto tag = tags::id3v2::ParseTags(spans, tags::Pictures::kSkip);
  if (!tag) return std::move(tag).error();
  return std::optional(std::move(*tag));
}

}  // namespace

io::Result<std::optional<tags::GenericTag>> ReadId3v2Tags(io::Stream& stream, const LeadingId3v2& leading,
                                                          tags::Pictures pictures) {
  if (leading.tags.empty()) return std::optional<tags::GenericTag>();
  if (pictures == tags::Pictures::kSkip) return ReadWithoutPictures(stream, leading);
  // The tags follow each other, so one read covers them all; a chain of many
  // tiny tags then costs one buffer instead of one per tag.
  const Region all{leading.tags.front().offset, leading.tags.back().end() - leading.tags.front().offset};
  // Bytes already in memory are parsed where they are.
  // The tag owns what it takes from the bytes; a cover's worth of them is
  // worth keeping for the next read.
  io::PooledBuffer bytes;
  TF_ASSIGN_OR_RETURN(const std::span<const uint8_t> whole, RegionBytes(stream, all, bytes.get()));
  std::vector<std::span<const uint8_t>> spans;
  spans.reserve(leading.tags.size());
  for (const Region& region : leading.tags)
    spans.push_back(whole.subspan(static_cast<size_t>(region.offset - all.offset), static_cast<size_t>(region.size)));
  auto tag = tags::id3v2::ParseTags(spans);
  if (!tag) return std::move(tag).error();
  return std::optional(std::move(*tag));
}

}  // namespace tagforge::formats
