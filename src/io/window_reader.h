// SPDX-License-Identifier: MIT
// Reading the headers of a walk over many small structures (atoms, chunks,
// metadata blocks) without a system call for each: small reads at offsets
// that mostly follow one another are served from one window of the stream,
// or from the stream's own bytes when it holds them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "io/result.h"
#include "io/stream.h"

namespace tagforge::io {

/// Serves At(offset, n) from the stream's view when it lends one, else from
/// a window read at the first offset it misses. The first window is 4 KiB,
/// which holds every header of most files; each refill reads twice as much
/// as the one before, up to 1 MiB, so a walk over millions of structures
/// costs a read per megabyte while a short one reads no more than it did.
/// The reader seeks the stream before each read and otherwise leaves it
/// alone: a caller may read the stream between two calls, and one that
/// must leave the stream in a given place (the same whether the bytes were
/// viewed or read) seeks there itself.
class WindowReader {
 public:
  static constexpr size_t kFirstWindow = size_t{4} << 10;
  static constexpr size_t kLargestWindow = size_t{1} << 20;

  /// Reads `stream`, of `length` bytes.
  WindowReader(Stream& stream, uint64_t length);

  Stream& stream() { return stream_; }
  uint64_t length() const { return length_; }

  /// The `n` bytes at `offset`, or fewer where the stream ends (none from
  /// the end on). Valid until the next call. A refill reads ahead no
  /// further than `limit`: a caller that knows where the bytes it may need
  /// end (a container's end) keeps the window out of what lies behind them;
  /// a limit up to offset + n reads the n bytes alone. Errors: those of the
  /// stream.
  Result<std::span<const uint8_t>> At(uint64_t offset, size_t n,
                                      uint64_t limit = std::numeric_limits<uint64_t>::max()) {
    if (const uint8_t* held = Held(offset, n)) return std::span<const uint8_t>(held, n);
    return Fill(offset, n, limit);
  }

  /// The `n` bytes at `offset` when the reader holds them already, without
  /// reading; nullptr otherwise. The hot path of a walk, which then calls At
  /// for the rest.
  const uint8_t* Held(uint64_t offset, size_t n) const {
    return offset >= at_ && offset - at_ <= size_ && n <= size_ - (offset - at_) ? data_ + (offset - at_) : nullptr;
  }

  /// Copies exactly out.size() bytes from `offset`, reading ahead as At
  /// does; "failed to fill whole buffer" when the stream ends first.
  Status ReadAt(uint64_t offset, std::span<uint8_t> out, uint64_t limit = std::numeric_limits<uint64_t>::max());

 private:
  Result<std::span<const uint8_t>> Fill(uint64_t offset, size_t n, uint64_t limit);

  Stream& stream_;
  uint64_t length_;
  bool in_memory_ = false;
  size_t next_ = kFirstWindow;  // what the next refill reads
  std::vector<uint8_t> window_;
  // What At serves without a read: the view, or the window's filled part.
  const uint8_t* data_ = nullptr;
  uint64_t at_ = 0;
  size_t size_ = 0;
};

/// `result`, with the stream moved to `position` first: a walk that viewed
/// the stream's bytes leaves its position alone, one that read them does
/// not, and callers see one place either way. A failed seek is the error
/// only when `result` has none.
template <typename T>
Result<T> LeaveAt(Stream& stream, uint64_t position, Result<T> result) {
  Result<uint64_t> moved = stream.SeekTo(position);
  if (result.has_value() && !moved.has_value()) return std::move(moved).error();
  return result;
}

}  // namespace tagforge::io
