// SPDX-License-Identifier: MIT
#include "formats/riff/riff_chunk.h"

#include <algorithm>

#include "formats/container.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"

namespace tagforge::formats::riff {
namespace {

// Reads and renders chunks in either byte order and turns changes to a container into edits.
// ReadHead gives the container header, and StreamedHead puts the real size into one whose size was
// left open. After a walk, rendered chunks are placed with Append, which looks at the edits made
// before it, and Finish comes last, because it adds up the edits gathered so far to get the new
// container size.
void StoreSize(uint8_t* p, uint32_t v, ByteOrder order) {
  if (order == ByteOrder::kLittle) {
    io::StoreU32Le(p, v);
  } else {
    io::StoreU32Be(p, v);
  }
}

}  // namespace

io::Result<HeadRead> ReadHead(io::Stream& stream, ByteOrder order) {
  HeadRead out;
  out.head.order = order;
  TF_ASSIGN_OR_RETURN(out.head.start, stream.Position());
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> read, stream.ReadUpTo(kContainerHeaderSize));
  // Too few bytes are not an error: `complete` stays false, and only the order and start are
  // filled in.
  if (read.size() < kContainerHeaderSize) return out;
  const uint8_t* bytes = read.data();
  out.head.form = detail::IdAt(bytes);
  out.head.size = detail::LoadSize(bytes + 4, order);
  out.head.type = detail::IdAt(bytes + 8);
  out.complete = true;
  return out;
}

io::Result<std::vector<uint8_t>> ReadBody(io::Stream& stream, const Chunk& chunk) {
  return ReadRegion(stream, Region{chunk.body(), chunk.size});
}

// `whole` must be at least 8, or the subtraction wraps, and even, or the pad byte makes the chunk
// one byte longer than asked. 20 gives a header and 12 zeros.
std::vector<uint8_t> RenderFiller(std::string_view id, uint64_t whole, ByteOrder order) {
  return RenderChunk(id, std::vector<uint8_t>(whole - kChunkHeaderSize), order);
}

std::vector<uint8_t> RenderChunk(std::string_view id, std::span<const uint8_t> body, ByteOrder order) {
  io::ByteWriter w;
  w.WriteText(id);
  // Callers keep bodies within 32 bits.
  const auto size = static_cast<uint32_t>(body.size());
  if (order == ByteOrder::kLittle) {
    w.WriteU32Le(size);
  } else {
    w.WriteU32Be(size);
  }
  w.WriteBytes(body);
  // The size field leaves the pad byte out: a body of 5 bytes states 5 and takes 14 in all.
  if (size & 1u) w.WriteU8(0);
  return std::move(w).Take();
}

std::vector<uint8_t> WrapInChunk(std::string_view id, std::vector<uint8_t> body, ByteOrder order,
                                 std::optional<uint32_t> size, bool pad) {
  // Callers keep bodies within 32 bits.
  const uint32_t field = size.value_or(static_cast<uint32_t>(body.size()));
  uint8_t header[kChunkHeaderSize];
  std::copy(id.begin(), id.end(), header);
  if (order == ByteOrder::kLittle) {
    io::StoreU32Le(header + 4, field);
  } else {
    io::StoreU32Be(header + 4, field);
  }
  // Parity comes from the bytes really there, not from the size field, which the caller may set
  // apart.
  const bool odd = pad && (body.size() & 1u) != 0;
  body.insert(body.begin(), header, header + kChunkHeaderSize);
  if (odd) body.push_back(0);
  return body;
}

Head StreamedHead(const Head& head, uint64_t stream_length) {
  // The length test keeps the subtraction below from wrapping. A head at 0 with the open size in a
  // stream of 1000 bytes gets 992.
  if (head.size != UINT32_MAX || stream_length < head.start + kChunkHeaderSize) return head;
  const uint64_t real = stream_length - head.start - kChunkHeaderSize;
  if (real >= UINT32_MAX) return head;
  Head streamed = head;
  streamed.size = static_cast<uint32_t>(real);
  streamed.streamed = true;
  return streamed;
}

// A chunk at 100 with size 5 spans 14 bytes, but only 13 when the stream ends at 113. An offset
// past the end gives size 0.
Region WholeWithinStream(const Chunk& chunk, const Walk& walk) {
  const Region whole = chunk.whole();
  return Region{whole.offset, std::min(whole.size, walk.length - std::min(walk.length, whole.offset))};
}

void Append(const Walk& walk, std::vector<uint8_t> chunk, Edits& edits) {
  const uint64_t length = walk.length;
  if (walk.end > length) {
    // The stream ends without the last chunk's pad byte: the first chunk
    // appended behind that chunk gets one, so that it starts at an even
    // offset. Not when a save before this one already replaced the chunk
    // or appended behind it.
    bool padded = false;
    for (const Edit& edit : edits.list())
      padded = padded || (edit.old.end() == length && (edit.old.size != 0 || !edit.bytes.empty()));
    if (!padded) chunk.insert(chunk.begin(), 0);
  }
  // When the walk ended one past the stream, the chunk goes in at the stream's end, its leading
  // zero serving as the missing pad byte.
  edits.Insert(std::min(walk.end, length), std::move(chunk));
}

io::Status Finish(io::Stream& stream, const Head& head, const Walk& walk, Edits& edits, bool clamp_to_stream) {
  const uint64_t length = walk.length;
  TF_TRY(edits.Reduce(stream));
  if (edits.empty()) return io::Ok();

  uint64_t container_end = head.declared_end();
  if (clamp_to_stream) container_end = std::min(container_end, length);
  container_end = std::max(container_end, std::min(walk.end, length));
  uint64_t new_end = container_end;
  // Growth and shrinkage both land here: an end of 44 with 10 bytes replaced by 30 becomes 64, so
  // a container at 0 states 56.
  for (const Edit& edit : edits.list()) new_end = new_end + edit.bytes.size() - edit.old.size;
  const uint64_t new_size = new_end - head.start - kChunkHeaderSize;
  if (new_size > UINT32_MAX) return io::Error::TooMuchData();
  std::vector<uint8_t> size(4);
  StoreSize(size.data(), static_cast<uint32_t>(new_size), head.order);
  edits.Replace(Region{head.start + 4, 4}, std::move(size));
  if (walk.to_end) {
    // The chunk that ran to the end gets the size it has.
    std::vector<uint8_t> chunk_size(4);
    StoreSize(chunk_size.data(), walk.to_end->size, head.order);
    edits.Replace(Region{walk.to_end->offset + 4, 4}, std::move(chunk_size));
  }
  return io::Ok();
}

}  // namespace tagforge::formats::riff
