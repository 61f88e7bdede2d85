// SPDX-License-Identifier: MIT
// Large byte buffers handed back once their bytes are no longer needed (a
// picture Buffer that JavaScript let go of, say) and handed out again. Fresh
// large allocations come as pages the system has yet to supply, and taking
// those pages costs more than copying a picture into them; a buffer that is
// used again has its pages already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tagforge::io {

/// Buffers of a capacity in [kPooledBufferMin, kPooledBufferMax] are kept,
/// up to kBufferPoolLimit bytes in all. Below the minimum the allocator
/// reuses memory well by itself; the limit is about what JavaScript lets go
/// of between two garbage collections when it reads many covers.
inline constexpr size_t kPooledBufferMin = size_t{64} << 10;
inline constexpr size_t kPooledBufferMax = size_t{16} << 20;
inline constexpr size_t kBufferPoolLimit = size_t{64} << 20;

/// A buffer of exactly `size` bytes whose content is unspecified (it may hold
/// the bytes of an earlier use): the caller overwrites all of it. Its
/// capacity is at most twice `size`. One of the buffers given back last is
/// preferred while it may still be in the caches.
std::vector<uint8_t> TakeBuffer(size_t size);

/// A copy of `bytes` in a buffer taken as TakeBuffer takes one; when none is
/// kept, a new one that is written once, not filled with zeros first.
std::vector<uint8_t> CopyIntoBuffer(std::span<const uint8_t> bytes);

/// Hands a buffer back for a later TakeBuffer. Buffers too small or too large
/// to be worth keeping, and any beyond the pool's bound, are freed. Any
/// thread may hand buffers back.
void GiveBackBuffer(std::vector<uint8_t> buffer);

/// A buffer that goes back to the pool when its owner is done with it, on
/// every path: storage for bytes that a reader copies out of a stream.
class PooledBuffer {
 public:
  PooledBuffer() = default;
  explicit PooledBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  PooledBuffer(PooledBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  PooledBuffer& operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
      GiveBackBuffer(std::move(bytes_));
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  ~PooledBuffer() { GiveBackBuffer(std::move(bytes_)); }

  std::vector<uint8_t>& get() { return bytes_; }
  const std::vector<uint8_t>& get() const { return bytes_; }
  /// The bytes, which are then the caller's and no longer go back.
  std::vector<uint8_t> Release() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

/// Frees every buffer the pool keeps.
void EmptyBufferPool();

/// The bytes of capacity the pool keeps at the moment.
size_t BufferPoolBytes();

}  // namespace tagforge::io
