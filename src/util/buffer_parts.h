// SPDX-License-Identifier: MIT
// The parts of a large Buffer that a read has been given: copies of some of
// its ranges, held by the call, and a stream over them that reads as a view
// of the whole Buffer would, as long as what is read lies in a part. A read
// that asks for anything else is noted, so that the call can go back for
// those bytes and read again; a read that met no gap read exactly what it
// would have read from the whole Buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/stream.h"
#include "util/bytes.h"

namespace tagforge::util {

class BufferParts {
 public:
  struct Range {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t end() const { return offset + size; }
  };

  /// The parts of a Buffer of `length` bytes; none yet.
  explicit BufferParts(uint64_t length) : length_(length) {}

  uint64_t length() const { return length_; }
  /// Adds a copy of the bytes at `offset`, which overlap no part there is.
  void Add(uint64_t offset, Bytes bytes);
  /// Lets every part go (and what was missed).
  void Clear() {
    parts_.clear();
    missed_.reset();
  }
  /// The ranges held, in order.
  std::vector<Range> ranges() const;
  /// The bytes [offset, offset + size) when one part holds them all.
  std::optional<std::span<const uint8_t>> Find(uint64_t offset, uint64_t size) const;

  /// The first range that a read since the last Clear asked for and no part
  /// held; nothing if there was none.
  const std::optional<Range>& missed() const { return missed_; }
  void NoteMissed(Range range) {
    if (!missed_) missed_ = range;
  }
  void ClearMissed() { missed_.reset(); }

 private:
  struct Part {
    uint64_t offset;
    Bytes bytes;
  };
  uint64_t length_;
  std::vector<Part> parts_;  // by offset
  std::optional<Range> missed_;
};

/// Reads, seeks and views as io::ViewStream over the whole Buffer would
/// while what is asked for lies in a part; otherwise notes the range and
/// fails. Write and Truncate fail and change nothing.
class PartsStream final : public io::Stream {
 public:
  explicit PartsStream(BufferParts& parts) : parts_(parts) {}

  io::Result<size_t> Read(std::span<uint8_t> out) override;
  io::Status Write(std::span<const uint8_t> bytes) override;
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override;
  io::Result<uint64_t> Position() override { return pos_; }
  io::Result<uint64_t> Length() override { return parts_.length(); }
  io::Status Truncate(uint64_t length) override;
  std::optional<std::span<const uint8_t>> View(uint64_t offset, uint64_t size) override;
  /// View without noting a miss.
  std::optional<std::span<const uint8_t>> TryView(uint64_t offset, uint64_t size) override;

 private:
  BufferParts& parts_;
  uint64_t pos_ = 0;
};

}  // namespace tagforge::util
