// SPDX-License-Identifier: MIT
// Byte sequences that cross the boundary: owned, or borrowed (kept alive by a
// hold whose destructor lets them go). The bytes of a caller's Buffer arrive
// as a copy the call owns, borrowed from the buffer pool: the pool's threads
// never read memory that JavaScript can free, shrink or change meanwhile.
// The operations see only the hold's destructor, never what it releases.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "io/buffer_pool.h"

namespace tagforge::util {

/// Keeps borrowed bytes alive; its destructor releases them.
class BorrowHold {
 public:
  virtual ~BorrowHold() = default;
};

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::vector<uint8_t> owned) : owned_(std::move(owned)) {}
  static Bytes Borrow(const uint8_t* data, size_t size, std::unique_ptr<BorrowHold> hold) {
    Bytes b;
    b.data_ = data;
    b.size_ = size;
    b.hold_ = std::move(hold);
    return b;
  }
  /// A copy of `bytes` in a buffer taken from the pool, borrowed from a hold
  /// that gives the buffer back when the bytes are released.
  static Bytes Copy(std::span<const uint8_t> bytes);

  Bytes(Bytes&&) noexcept = default;
  Bytes& operator=(Bytes&&) noexcept = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  bool borrowed() const { return hold_ != nullptr; }
  std::span<const uint8_t> span() const {
    return borrowed() ? std::span<const uint8_t>(data_, size_) : std::span<const uint8_t>(owned_);
  }
  size_t size() const { return borrowed() ? size_ : owned_.size(); }

  /// An owned copy of the bytes.
  Bytes Clone() const { auto s = span(); return Bytes(std::vector<uint8_t>(s.begin(), s.end())); }
  /// Disposes of a borrowed hold (its bytes go); owned bytes stay.
  void Release() {
    hold_.reset();
    data_ = nullptr;
    size_ = 0;
  }
  BorrowHold* hold() const { return hold_.get(); }
  /// Takes the owned vector (empty for borrowed bytes).
  std::vector<uint8_t> TakeOwned() && { return std::move(owned_); }
  /// Takes the borrow hold out, with the bytes it keeps alive.
  std::unique_ptr<BorrowHold> TakeHold() && { data_ = nullptr; size_ = 0; return std::move(hold_); }

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<BorrowHold> hold_;
};

/// The hold of Bytes::Copy: a pooled buffer, given back when the hold goes.
class PooledHold final : public BorrowHold {
 public:
  explicit PooledHold(std::vector<uint8_t> bytes) : buffer_(std::move(bytes)) {}
  const std::vector<uint8_t>& bytes() const { return buffer_.get(); }

 private:
  io::PooledBuffer buffer_;
};

inline Bytes Bytes::Copy(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> buffer;
  if (bytes.size() >= io::kPooledBufferMin && bytes.size() <= io::kPooledBufferMax) {
    // The buffer most recently given back that fits: it may still be in the
    // caches, and a pool thread reads the copy right after.
    buffer = io::TakeBuffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
  } else {
    // None is kept at this size: new storage, written once.
    buffer.assign(bytes.begin(), bytes.end());
  }
  auto hold = std::make_unique<PooledHold>(std::move(buffer));
  const std::vector<uint8_t>& kept = hold->bytes();
  return Borrow(kept.data(), kept.size(), std::move(hold));
}

}  // namespace tagforge::util
