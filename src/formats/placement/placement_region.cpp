// SPDX-License-Identifier: MIT
// Splicing new tag bytes into a stream in place of old ones.
//
// The bytes after the old tag are moved through one bounded buffer, from the
// end when they move back and from the front when they move forward, and the
// stream is cut only at the end and only when it shrank. The result is the
// same as reading the whole tail and writing it behind the new tag, but
// memory stays bounded and a file keeps its blocks instead of giving them up
// to a cut and allocating them again.
#include <algorithm>
#include <memory>
#include <new>

#include "formats/placement/placement.h"
#include "io/memory_stream.h"

namespace tagforge::formats::placement {
namespace {

constexpr uint64_t kMoveChunk = uint64_t{1} << 20;

io::Status ReadAt(io::Stream& stream, uint64_t offset, std::span<uint8_t> out) {
  TF_TRY(stream.SeekTo(offset));
  return stream.ReadExact(out);
}

io::Status WriteAt(io::Stream& stream, uint64_t offset, std::span<const uint8_t> bytes) {
  TF_TRY(stream.SeekTo(offset));
  return stream.Write(bytes);
}

// Moves [from, from + size) to start at `to`; the two ranges may overlap.
io::Status MoveBytes(io::Stream& stream, uint64_t from, uint64_t to, uint64_t size) {
  if (size == 0 || from == to) return io::Ok();
  const size_t chunk = static_cast<size_t>(std::min(size, kMoveChunk));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(chunk);
  std::span<uint8_t> whole(buffer.get(), chunk);
  if (to < from) {
    for (uint64_t done = 0; done < size;) {
      auto part = whole.first(static_cast<size_t>(std::min<uint64_t>(chunk, size - done)));
      TF_TRY(ReadAt(stream, from + done, part));
      TF_TRY(WriteAt(stream, to + done, part));
      done += part.size();
    }
  } else {
    for (uint64_t left = size; left > 0;) {
      auto part = whole.first(static_cast<size_t>(std::min<uint64_t>(chunk, left)));
      left -= part.size();
      TF_TRY(ReadAt(stream, from + left, part));
      TF_TRY(WriteAt(stream, to + left, part));
    }
  }
  return io::Ok();
}

// A memory stream is spliced directly: one move of the tail rather than two
// copies through the buffer.
io::Status SpliceMemory(io::MemoryStream& memory, Region old, std::span<const uint8_t> replacement) {
  std::vector<uint8_t> bytes = std::move(memory).TakeBytes();
  io::Status status = io::Ok();
  if (old.end() > bytes.size()) {
    status = io::Error::Io(io::kFailedToFillWholeBuffer);
  } else {
    auto at = bytes.begin() + static_cast<ptrdiff_t>(old.offset);
    const size_t common = std::min<size_t>(static_cast<size_t>(old.size), replacement.size());
    std::copy_n(replacement.begin(), common, at);
    try {
      if (replacement.size() > common)
        bytes.insert(at + static_cast<ptrdiff_t>(common), replacement.begin() + common, replacement.end());
      else
        bytes.erase(at + static_cast<ptrdiff_t>(common), at + static_cast<ptrdiff_t>(old.size));
    } catch (const std::bad_alloc&) {
      status = io::Error::Memory();
    }
  }
  memory = io::MemoryStream(std::move(bytes));
  return status;
}

}  // namespace

io::Status ReplaceRegion(io::Stream& stream, Region old, std::span<const uint8_t> replacement) {
  if (old.size == replacement.size()) {
    // An unchanged tag is not written at all: a repeated save of a large
    // file then costs one read of the tag.
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> current, ReadRegion(stream, old));
    if (std::equal(current.begin(), current.end(), replacement.begin(), replacement.end())) return io::Ok();
    return WriteAt(stream, old.offset, replacement);
  }
  if (auto* memory = dynamic_cast<io::MemoryStream*>(&stream)) return SpliceMemory(*memory, old, replacement);
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  if (old.end() > length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  const uint64_t tail = length - old.end();
  const uint64_t new_end = old.offset + replacement.size();
  TF_TRY(MoveBytes(stream, old.end(), new_end, tail));
  TF_TRY(WriteAt(stream, old.offset, replacement));
  if (new_end + tail < length) TF_TRY(stream.Truncate(new_end + tail));
  return io::Ok();
}

}  // namespace tagforge::formats::placement
