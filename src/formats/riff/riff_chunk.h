// SPDX-License-Identifier: MIT
// The chunk structure that WAV (RIFF, little-endian sizes) and AIFF (IFF
// "FORM", big-endian sizes) share: a 12-byte container header, then chunks of
// a 4-character identifier, a 32-bit size that leaves out the 8-byte header
// and the pad byte, the body, and one pad byte after an odd size. Locating
// walks the chunk headers and seeks past every body; saving turns an edit of
// whole chunks into a plan whose container size is rewritten.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "formats/plan.h"
#include "formats/region.h"
#include "io/result.h"
#include "io/stream.h"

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
};

using ChunkVisitor = std::function<io::Status(const Chunk&)>;

/// Walks the chunks while a chunk header fits before the container's
/// declared end, or until the stream ends, handing each to `visit` (which
/// may read the stream; the walk seeks back to its own position). A declared
/// end past the stream end is not an error here: the writers decide what it
/// means. Errors: "failed to fill whole buffer" when a chunk header or body
/// runs past the end of the stream (a missing pad byte after the last chunk
/// is accepted); what `visit` returns.
io::Result<Walk> WalkChunks(io::Stream& stream, const Head& head, const ChunkVisitor& visit);

/// The bytes of a chunk's body; the walk has checked that they are there.
io::Result<std::vector<uint8_t>> ReadBody(io::Stream& stream, const Chunk& chunk);

/// A chunk of `id` and `body` in `order`, with its pad byte.
std::vector<uint8_t> RenderChunk(std::string_view id, std::span<const uint8_t> body, ByteOrder order);

/// An edit of the container's chunks: whole chunks removed, new bytes put in
/// at one offset (a chunk boundary).
struct Edit {
  std::vector<Region> removed;  ///< whole chunks (with their pad bytes), in stream order
  uint64_t insert_at = 0;       ///< may be Walk::end, one past the stream end
  std::vector<uint8_t> inserted;
};

/// Whether `edit` would put back the bytes it takes out: its removed chunks
/// follow each other from the insertion point and hold exactly the inserted
/// bytes. Reads at most as many bytes as are inserted.
io::Result<bool> KeepsBytes(io::Stream& stream, const Walk& walk, const Edit& edit);

/// The plan of `edit` over the stream: everything else kept, the container
/// size rewritten. The container ends where its size says, or, when chunks
/// or the insertion point reach further, after them; with `clamp_to_stream`
/// a declared end past the stream end counts as the stream end. A pad byte
/// the stream lacks in front of the insertion point is put in. Errors:
/// kTooMuchData when the new container size does not fit in 32 bits
/// (nothing is planned).
io::Result<Plan> PlanEdit(const Head& head, const Walk& walk, Edit edit, bool clamp_to_stream = false);

}  // namespace tagforge::formats::riff
