// SPDX-License-Identifier: MIT
#include "formats/riff/riff_id3.h"

#include <algorithm>
#include <vector>

#include "formats/leading_id3v2.h"
#include "io/buffer_pool.h"
#include "io/byte_writer.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats::riff {

namespace {

// The chunks' tags without their pictures: each tag's header first, then
// its frames but the pictures (the rest of a chunk is padding).
io::Result<std::optional<tags::GenericTag>> ReadWithoutPictures(io::Stream& stream, std::span<const Chunk> chunks) {
  std::vector<std::vector<uint8_t>> copies;
  for (const Chunk& chunk : chunks) {
    if (chunk.size < tags::id3v2::kHeaderSize) continue;
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, ReadRegion(stream, Region{chunk.body(), tags::id3v2::kHeaderSize}));
    TF_ASSIGN_OR_RETURN(tags::id3v2::Header header, tags::id3v2::ParseHeader(head));
    const Region tag{chunk.body(), std::min<uint64_t>(header.TotalSize(), chunk.size)};
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> copy, Id3v2TagWithoutPictures(stream, tag));
    copies.push_back(std::move(copy));
  }
  if (copies.empty()) return std::optional<tags::GenericTag>();
  std::vector<std::span<const uint8_t>> spans(copies.begin(), copies.end());
  io::Result<tags::GenericTag> tag = tags::id3v2::ParseTags(spans, tags::Pictures::kSkip);
  if (!tag) return std::move(tag).error();
  return std::optional(std::move(*tag));
}

}  // namespace

io::Result<std::optional<tags::GenericTag>> ReadId3v2Chunks(io::Stream& stream, std::span<const Chunk> chunks,
                                                            tags::Pictures pictures) {
  if (pictures == tags::Pictures::kSkip) return ReadWithoutPictures(stream, chunks);
  // Bytes in memory are parsed where they are; the others are read into
  // buffers of their own, which go back to the pool: the tag owns what it
  // takes from the bytes.
  std::vector<io::PooledBuffer> storage;
  std::vector<std::span<const uint8_t>> bodies;
  storage.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    if (chunk.size < tags::id3v2::kHeaderSize) continue;
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> body,
                        RegionBytes(stream, Region{chunk.body(), chunk.size}, storage.emplace_back().get()));
    bodies.push_back(body);
  }
  if (bodies.empty()) return std::optional<tags::GenericTag>();
  std::vector<std::span<const uint8_t>> spans;
  for (std::span<const uint8_t> body : bodies) {
    TF_ASSIGN_OR_RETURN(tags::id3v2::Header header, tags::id3v2::ParseHeader(body));
    // Padding after the tag belongs to the chunk, not the tag; a tag that
    // claims more than its chunk is the parser's size error.
    spans.push_back(body.first(static_cast<size_t>(std::min<uint64_t>(header.TotalSize(), body.size()))));
  }
  io::Result<tags::GenericTag> tag = tags::id3v2::ParseTags(spans);
  if (!tag) return std::move(tag).error();
  return std::optional(std::move(*tag));
}

io::Status AddId3v2(const tags::GenericTag& tag, const Head& head, const Walk& walk, std::span<const Chunk> chunks,
                    Edits& edits) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> rendered, tags::id3v2::RenderTag(tag));
  if (rendered.size() > UINT32_MAX) return io::Error::TooMuchData();
  // A WAV file keeps the name it used ("id3 " from some writers, which other
  // readers then look for as it is); AIFF readers know "ID3 " alone, which a
  // file without the chunk gets too.
  const bool keep_name = head.order == ByteOrder::kLittle && !chunks.empty();
  const std::string name(keep_name ? chunks.front().name() : std::string_view("ID3 "));
  // A chunk with others behind it (the audio, often) keeps its place when
  // the new tag fits in its body: rewritten there, padded to its size, so
  // that nothing behind it moves. A last chunk moves nothing anyway.
  if (!rendered.empty() && !chunks.empty() && chunks.front().end() < walk.end) {
    const Chunk& first = chunks.front();
    std::vector<uint8_t> fitted = tags::id3v2::PadToRoom(std::move(rendered), first.size);
    if (fitted.size() == first.size) {
      // The pad byte after an odd body stays as it is.
      edits.Replace(Region{first.offset, kChunkHeaderSize + first.size},
                    WrapInChunk(name, std::move(fitted), head.order, first.size, false));
      for (const Chunk& chunk : chunks.subspan(1)) edits.Remove(WholeWithinStream(chunk, walk));
      return io::Ok();
    }
    rendered = std::move(fitted);
  }
  // Appended first: a pad byte in front of it depends on what the saves
  // before this one did, not on the chunks this one takes out.
  if (!rendered.empty()) Append(walk, WrapInChunk(name, std::move(rendered), head.order), edits);
  for (const Chunk& chunk : chunks) edits.Remove(WholeWithinStream(chunk, walk));
  return io::Ok();
}

}  // namespace tagforge::formats::riff
