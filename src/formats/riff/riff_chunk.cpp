// SPDX-License-Identifier: MIT
#include "formats/riff/riff_chunk.h"

#include <algorithm>
#include <cstring>

#include "formats/container.h"
#include "io/buffer_pool.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"

namespace tagforge::formats::riff {
namespace {

// Reads and rewrites the chunk structure under a container header, with the byte order carried in
// Head so that the same code serves both kinds of file. ReadHead and WalkChunks supply the
// positions and the stream length that an Edit is built from; KeepsBytes can then tell whether
// that edit is worth making, and PlanEdit turns it into a plan. Removed regions and the insertion
// point are offsets in the old stream, and only PlanEdit works out the new size.
uint32_t LoadSize(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle ? io::LoadU32Le(p) : io::LoadU32Be(p);
}

void StoreSize(uint8_t* p, uint32_t v, ByteOrder order) {
  if (order == ByteOrder::kLittle) {
    io::StoreU32Le(p, v);
  } else {
    io::StoreU32Be(p, v);
  }
}

ChunkId IdAt(const uint8_t* p) {
  ChunkId id;
  std::memcpy(id.data(), p, id.size());
  return id;
}

}  // namespace

// A short header is not an error here, so that each format can answer it with its own.
io::Result<HeadRead> ReadHead(io::Stream& stream, ByteOrder order) {
  HeadRead out;
  out.head.order = order;
  TF_ASSIGN_OR_RETURN(out.head.start, stream.Position());
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> read, stream.ReadUpTo(kContainerHeaderSize));
  if (read.size() < kContainerHeaderSize) return out;
  const uint8_t* bytes = read.data();
  out.head.form = IdAt(bytes);
  out.head.size = LoadSize(bytes + 4, order);
  out.head.type = IdAt(bytes + 8);
  out.complete = true;
  return out;
}

io::Result<Walk> WalkChunks(io::Stream& stream, const Head& head, const ChunkVisitor& visit) {
  Walk walk;
  TF_ASSIGN_OR_RETURN(walk.length, stream.Length());
  const uint64_t limit = head.declared_end();
  uint64_t pos = head.start + kContainerHeaderSize;
  // Compared as what is left, so that no sum can wrap.
  while (pos < limit && limit - pos >= kChunkHeaderSize && pos < walk.length) {
    // The container claims room for another header but the stream has fewer than 8 bytes left.
    // Fewer than 8 bytes before the declared end, by contrast, just end the loop.
    if (walk.length - pos < kChunkHeaderSize) return io::Error::Io(io::kFailedToFillWholeBuffer);
    uint8_t header[kChunkHeaderSize];
    TF_TRY(stream.SeekTo(pos));
    TF_TRY(stream.ReadExact(header));
    Chunk chunk{IdAt(header), pos, LoadSize(header + 4, head.order)};
    // The check above keeps body() within the stream, so the subtraction cannot wrap. The pad byte
    // is left out: in a 31-byte stream, a chunk at 12 of size 11 has its body from 20 to 31 and
    // passes, and the walk then ends at 32.
    if (chunk.size > walk.length - chunk.body()) return io::Error::Io(io::kFailedToFillWholeBuffer);
    TF_TRY(visit(chunk));
    pos = chunk.end();
  }
  walk.end = pos;
  return walk;
}

io::Result<std::vector<uint8_t>> ReadBody(io::Stream& stream, const Chunk& chunk) {
  return ReadRegion(stream, Region{chunk.body(), chunk.size});
}

// The size field holds the body size without the pad: a 5-byte body gives 14 bytes, made of 8 for
// the header, 5 for the body and 1 zero, with 5 in the size field.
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
  if (size & 1u) w.WriteU8(0);
  return std::move(w).Take();
}

io::Result<bool> KeepsBytes(io::Stream& stream, const Walk& walk, const Edit& edit) {
  uint64_t at = edit.insert_at;
  for (const Region& r : edit.removed) {
    // A gap means that other chunks stand between the removed ones, so the edit would move bytes
    // even if the contents matched.
    if (r.offset != at) return false;
    at = r.end();
  }
  // Lengths are compared before anything is read, so a tag that changed size costs no reading. A
  // run that reaches past the stream, through a missing pad byte, counts as changed.
  if (at - edit.insert_at != edit.inserted.size() || at > walk.length) return false;
  std::vector<uint8_t> storage;
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> old, RegionBytes(stream, Region{edit.insert_at, at - edit.insert_at}, storage));
  const bool same = std::equal(old.begin(), old.end(), edit.inserted.begin(), edit.inserted.end());
  io::GiveBackBuffer(std::move(storage));
  return same;
}

io::Result<Plan> PlanEdit(const Head& head, const Walk& walk, Edit edit, bool clamp_to_stream) {
  const uint64_t length = walk.length;
  uint64_t container_end = head.declared_end();
  if (clamp_to_stream) container_end = std::min(container_end, length);
  // A declared size that is too small must not cut off chunks the walk found or the place where
  // new bytes go, so the end is raised to cover them.
  container_end = std::max({container_end, std::min(walk.end, length), edit.insert_at});

  uint64_t removed = 0;
  for (Region& r : edit.removed) {
    // The last chunk's pad byte may be missing at the end of the stream.
    r.size = std::min(r.size, length - std::min(length, r.offset));
    removed += r.size;
  }
  // With the container at 0 and ending at 100, removing 20 bytes and inserting 30 gives an end of
  // 110 and a size field of 102, as the first 8 bytes are not counted.
  const uint64_t new_end = container_end + edit.inserted.size() - removed;
  const uint64_t new_size = new_end - head.start - kChunkHeaderSize;
  if (new_size > UINT32_MAX) return io::Error::TooMuchData();

  if (edit.insert_at > length) {
    // The stream ends without the last chunk's pad byte: supply it, so that
    // the new chunk starts at an even offset.
    edit.inserted.insert(edit.inserted.begin(), static_cast<size_t>(edit.insert_at - length), 0);
    edit.insert_at = length;
  }

  Plan plan(length);
  // Bytes in front of the container stay. Only the identifier and size are written anew; the form
  // type behind them is kept with what follows.
  plan.Keep(0, head.start);
  std::vector<uint8_t> header(kChunkHeaderSize);
  std::copy(head.form.begin(), head.form.end(), header.begin());
  StoreSize(header.data() + 4, static_cast<uint32_t>(new_size), head.order);
  plan.Insert(std::move(header));

  uint64_t at = head.start + kChunkHeaderSize;
  bool inserted = false;
  // Keeps the bytes up to the insertion point, then adds the new ones. Should that point lie
  // inside a stretch already taken out, it moves to the end of it, so the kept length cannot go
  // negative.
  auto insert_here = [&] {
    edit.insert_at = std::max(edit.insert_at, at);
    plan.Keep(at, edit.insert_at - at);
    plan.Insert(std::move(edit.inserted));
    at = edit.insert_at;
    inserted = true;
  };
  for (const Region& r : edit.removed) {
    // At equal offsets the new bytes go in before the old chunk is skipped, which is how a chunk
    // is replaced where it stands.
    if (!inserted && edit.insert_at <= r.offset) insert_here();
    if (r.offset < at) continue;  // not in stream order: nothing more to take out
    plan.Keep(at, r.offset - at);
    at = r.end();
  }
  // Reached with nothing inserted yet when no chunk was removed or when the insertion point lies
  // behind the start of every removed one, as for a tag appended at the end.
  if (!inserted) insert_here();
  plan.Keep(at, length - at);
  return plan;
}

}  // namespace tagforge::formats::riff
