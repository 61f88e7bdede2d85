// SPDX-License-Identifier: MIT
// The byte-stream interface that recognition, reading and saving go through:
// an open file or a memory stream, with a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/error.h"
#include "io/result.h"

namespace tagforge::io {

enum class SeekFrom : uint8_t { kStart, kCurrent, kEnd };

class Stream {
 public:
  virtual ~Stream() = default;

  /// Reads up to out.size() bytes at the position; 0 means the end.
  virtual Result<size_t> Read(std::span<uint8_t> out) = 0;
  /// Writes all bytes at the position, overwriting and extending.
  virtual Status Write(std::span<const uint8_t> bytes) = 0;
  /// Moves the position; returns the new position.
  virtual Result<uint64_t> Seek(SeekFrom from, int64_t offset) = 0;
  virtual Result<uint64_t> Position() = 0;
  virtual Result<uint64_t> Length() = 0;
  /// Cuts (or extends with zeros) the stream to `length` bytes.
  virtual Status Truncate(uint64_t length) = 0;
  /// The stream's own bytes [offset, offset + size) when it holds them in
  /// memory and nothing changes them while they are read, so that a reader
  /// can parse them in place instead of copying them out; nullopt otherwise,
  /// and for a range that reaches past the end. Valid while the stream is.
  virtual std::optional<std::span<const uint8_t>> View(uint64_t /*offset*/, uint64_t /*size*/) {
    return std::nullopt;
  }
  /// View, asked by a reader that does as well without it (it reads the
  /// pieces it needs instead): a stream that notes the bytes it was asked
  /// for and lacked does not note these.
  virtual std::optional<std::span<const uint8_t>> TryView(uint64_t offset, uint64_t size) {
    return View(offset, size);
  }

  /// Reads exactly out.size() bytes or fails with "failed to fill whole buffer".
  Status ReadExact(std::span<uint8_t> out);
  /// Reads up to `max` bytes (fewer at the end). Never allocates more than the
  /// bytes that are there.
  Result<std::vector<uint8_t>> ReadUpTo(uint64_t max);
  /// Reads from the position to the end.
  Result<std::vector<uint8_t>> ReadToEnd();
  Result<uint64_t> SeekTo(uint64_t position) { return Seek(SeekFrom::kStart, static_cast<int64_t>(position)); }
};

}  // namespace tagforge::io
