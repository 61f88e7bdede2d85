// SPDX-License-Identifier: MIT
// Byte sequences that cross the boundary: owned, or borrowed (kept alive by a
// hold whose destructor lets them go). The bytes of a caller's Buffer arrive
// as a copy in room the call owns (Unfilled), so that the pool's threads
// never read memory that JavaScript can free, shrink or change meanwhile.
// The operations see only the hold's destructor, never what it releases.
#pragma once

#include <cstdint>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <span>
#include <utility>
#include <vector>

#include "io/buffer_pool.h"

namespace tagforge::util {

/// Keeps borrowed bytes alive; its destructor releases them.
class BorrowHold {
 public:
  virtual ~BorrowHold() = default;
  /// The first `below` bytes will not be read again: a hold that owns its
  /// memory may give their pages back (only whole pages, the rest stays).
  /// By default nothing happens.
  virtual void LetGo(size_t /*below*/) {}
  /// Whether the bytes are memory of the hold's own, to live as long as it
  /// does (rather than someone else's, lent for a while).
  virtual bool OwnsItsBytes() const { return false; }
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
  /// Room for `size` bytes, borrowed from a hold that owns it: a buffer
  /// taken from the pool and given back when the bytes are released or, at
  /// sizes the pool does not keep, one that is not zeroed first. The caller
  /// fills all of it through `*fill` before anything reads the bytes.
  static Bytes Unfilled(size_t size, uint8_t** fill);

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

/// Gives the system back the whole pages of data[let_go, below) of memory
/// the caller alone owns and will not read there again (they read as zeros
/// after); `let_go` moves to the end of what went. Pages that hold bytes
/// outside the range stay, so the allocator's own words before and after
/// an allocation are never touched. Elsewhere than on Linux, nothing goes.
inline void LetPagesGo(const uint8_t* data, size_t& let_go, size_t below) {
#if defined(__linux__)
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + let_go + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + below) / page * page;
  if (end <= begin) return;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
    let_go = end - reinterpret_cast<uintptr_t>(data);
#else
  (void)data;
  (void)let_go;
  (void)below;
#endif
}

namespace detail {

// The hold of Bytes::Unfilled.
class RoomHold final : public BorrowHold {
 public:
  explicit RoomHold(size_t size) {
    if (size >= io::kPooledBufferMin && size <= io::kPooledBufferMax) {
      // The buffer most recently given back that fits: it may still be in
      // the caches, and a pool thread reads the bytes right after.
      pooled_ = io::PooledBuffer(io::TakeBuffer(size));
      data_ = pooled_.get().data();
    } else if (size > 0) {
      other_ = std::make_unique_for_overwrite<uint8_t[]>(size);
      data_ = other_.get();
    }
  }
  uint8_t* data() const { return data_; }
  /// Room too large for the pool gives its pages back to the system: a
  /// save into a Buffer lets its copy of the file go while the result
  /// fills, so that the two are never both whole.
  bool OwnsItsBytes() const override { return true; }
  void LetGo(size_t below) override {
    if (other_ != nullptr) LetPagesGo(data_, let_go_, below);
  }

 private:
  io::PooledBuffer pooled_;
  std::unique_ptr<uint8_t[]> other_;
  uint8_t* data_ = nullptr;
  size_t let_go_ = 0;  // bytes from the start given back so far
};

}  // namespace detail

inline Bytes Bytes::Unfilled(size_t size, uint8_t** fill) {
  auto hold = std::make_unique<detail::RoomHold>(size);
  uint8_t* room = hold->data();
  *fill = room;
  return Borrow(room, size, std::move(hold));
}

}  // namespace tagforge::util
