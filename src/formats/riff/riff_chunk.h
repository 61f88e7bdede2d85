// SPDX-License-Identifier: MIT
// The chunk structure that WAV (RIFF, little-endian sizes) and AIFF (IFF
// "FORM", big-endian sizes) share: a 12-byte container header, then chunks of
// a 4-character identifier, a 32-bit size that leaves out the 8-byte header
// and the pad byte, the body, and one pad byte after an odd size. Locating
// walks the chunk headers, through a window so that many small chunks cost
// few reads, and skips every body; saving edits whole chunks and rewrites
// the container size once for all of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/edits.h"
#include "formats/region.h"
#include "io/endian.h"
#include "io/result.h"
#include "io/stream.h"
#include "io/window_reader.h"

namespace tagforge::formats::riff {

inline constexpr uint64_t kChunkHeaderSize = 8;
inline constexpr uint64_t kContainerHeaderSize = 12;

enum class ByteOrder : uint8_t { kLittle, kBig };

using ChunkId = std::array<char, 4>;

struct Chunk {
  ChunkId id{};
  uint64_t offset = 0;  ///< of the chunk header
  uint32_t size = 0;    ///< the declared body size
  uint64_t body() const { return offset + kChunkHeaderSize; }
  /// After the body and its pad byte.
  uint64_t end() const { return body() + size + (size & 1u); }
  /// Header, body and pad byte.
  Region whole() const { return Region{offset, end() - offset}; }
  bool Is(std::string_view name) const { return std::string_view(id.data(), id.size()) == name; }
  std::string_view name() const { return std::string_view(id.data(), id.size()); }
};

/// The container header: "RIFF" or "FORM", the size, the form type.
struct Head {
  ByteOrder order = ByteOrder::kLittle;
  uint64_t start = 0;  ///< where the container header stands
  ChunkId form{};
  uint32_t size = 0;
  ChunkId type{};
  /// Written to a pipe: the writer could not go back to fill in the sizes
  /// and left 0xFFFFFFFF. `size` is then the real one (to the stream end),
  /// and a chunk of size 0xFFFFFFFF runs to the end of the stream.
  bool streamed = false;
  /// Where the container ends by its size.
  uint64_t declared_end() const { return start + kChunkHeaderSize + size; }
};

/// Reads the 12-byte header at the position; `complete` is false when fewer
/// than 12 bytes are there.
struct HeadRead {
  Head head;
  bool complete = false;
};
io::Result<HeadRead> ReadHead(io::Stream& stream, ByteOrder order);

/// The chunks walked from the end of the container header.
struct Walk {
  uint64_t length = 0;  ///< the stream length
  /// After the last chunk and its pad byte: where a chunk appended to the
  /// container goes. One past `length` when the last chunk has an odd size
  /// and the stream ends without its pad byte.
  uint64_t end = 0;
  /// The chunk of a streamed container that runs to the end of the stream,
  /// with its real size; a save writes that size into its header.
  std::optional<Chunk> to_end;
};

/// For a container whose size is 0xFFFFFFFF: a streamed head with its real
/// size, when that fits in 32 bits; `head` unchanged otherwise.
Head StreamedHead(const Head& head, uint64_t stream_length);

/// Walks the chunks while a chunk header fits before the container's
/// declared end, or until the stream ends, handing each to `visit` (which
/// may read the stream: the walk reads its headers through a window of its
/// own and seeks before each read of it), and leaves the stream at the
/// walk's end, or at the container header when it fails. A declared
/// end past the stream end is not an error here: the writers decide what it
/// means. Errors: "failed to fill whole buffer" when a chunk header or body
/// runs past the end of the stream (a missing pad byte after the last chunk
/// is accepted); what `visit` returns. `visit(chunk)` returns an io::Status;
/// the walk is a template so that a walk over millions of chunks calls it
/// inline.
template <typename Visit>
io::Result<Walk> WalkChunks(io::Stream& stream, const Head& head, Visit&& visit);

/// The bytes of a chunk's body; the walk has checked that they are there.
io::Result<std::vector<uint8_t>> ReadBody(io::Stream& stream, const Chunk& chunk);

/// A chunk of `id` and `body` in `order`, with its pad byte.
std::vector<uint8_t> RenderChunk(std::string_view id, std::span<const uint8_t> body, ByteOrder order);
/// RenderChunk of a body the caller gives up: the header goes in front of
/// it in its own buffer, which moves rather than copies a large body when
/// the buffer has the room. `size` is the header's size field (the body's
/// size by default); the pad byte follows an odd body only when `pad`.
std::vector<uint8_t> WrapInChunk(std::string_view id, std::vector<uint8_t> body, ByteOrder order,
                                 std::optional<uint32_t> size = std::nullopt, bool pad = true);

/// A filler chunk ("JUNK" in WAV, "FLLR" in AIFF) of zeros, `whole` bytes
/// long with its header (at least a header, and even), that holds room other
/// chunks left so that the chunks behind it stay where they are.
std::vector<uint8_t> RenderFiller(std::string_view id, uint64_t whole, ByteOrder order);

/// A whole chunk as a region of the stream: the last chunk's pad byte may be
/// missing at its end.
Region WholeWithinStream(const Chunk& chunk, const Walk& walk);

/// Adds `chunk` after the last walked chunk, with the pad byte the stream
/// lacks in front of it when the last chunk has an odd size and the stream
/// ends without its pad (unless an edit already in `edits` replaced that
/// chunk or appended behind it).
void Append(const Walk& walk, std::vector<uint8_t> chunk, Edits& edits);

/// Completes the edits of a container's chunks once every format is saved:
/// when any of them changes the stream, the container size is rewritten.
/// The container ends where its size says (with `clamp_to_stream`, at most
/// where the stream ends), or, when chunks reach further, after them.
/// Errors: kTooMuchData when the new container size does not fit in 32 bits
/// (nothing is added); those of Edits::Reduce.
io::Status Finish(io::Stream& stream, const Head& head, const Walk& walk, Edits& edits, bool clamp_to_stream);

namespace detail {

inline uint32_t LoadSize(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle ? io::LoadU32Le(p) : io::LoadU32Be(p);
}

inline ChunkId IdAt(const uint8_t* p) {
  ChunkId id;
  std::memcpy(id.data(), p, id.size());
  return id;
}

template <typename Visit>
io::Result<Walk> WalkFrom(io::Stream& stream, const Head& head, Visit& visit) {
  Walk walk;
  TF_ASSIGN_OR_RETURN(walk.length, stream.Length());
  const uint64_t limit = head.declared_end();
  uint64_t pos = head.start + kContainerHeaderSize;
  // A file may hold millions of empty chunks: their headers come from one
  // window of the stream, not from a read each.
  io::WindowReader headers(stream, walk.length);
  // Compared as what is left, so that no sum can wrap.
  while (pos < limit && limit - pos >= kChunkHeaderSize && pos < walk.length) {
    if (walk.length - pos < kChunkHeaderSize) return io::Error::Io(io::kFailedToFillWholeBuffer);
    const uint8_t* header = headers.Held(pos, kChunkHeaderSize);
    if (header == nullptr) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> read, headers.At(pos, kChunkHeaderSize));
      if (read.size() < kChunkHeaderSize) return io::Error::Io(io::kFailedToFillWholeBuffer);
      header = read.data();
    }
    Chunk chunk{IdAt(header), pos, LoadSize(header + 4, head.order)};
    if (head.streamed && chunk.size == UINT32_MAX && chunk.size > walk.length - chunk.body()) {
      chunk.size = static_cast<uint32_t>(walk.length - chunk.body());
      walk.to_end = chunk;
    }
    if (chunk.size > walk.length - chunk.body()) return io::Error::Io(io::kFailedToFillWholeBuffer);
    TF_TRY(visit(chunk));
    pos = chunk.end();
  }
  walk.end = pos;
  return walk;
}

}  // namespace detail

template <typename Visit>
io::Result<Walk> WalkChunks(io::Stream& stream, const Head& head, Visit&& visit) {
  io::Result<Walk> walk = detail::WalkFrom(stream, head, visit);
  // After the walk, or at the container header when it failed.
  const uint64_t end = walk.has_value() ? walk->end : head.start;
  return io::LeaveAt(stream, end, std::move(walk));
}

}  // namespace tagforge::formats::riff
