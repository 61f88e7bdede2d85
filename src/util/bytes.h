// SPDX-License-Identifier: MIT
// Byte sequences that cross the boundary: borrowed (the bytes of a JavaScript
// Buffer, kept alive by a hold that the Node-API layer implements) or owned.
// The operations see only the hold's destructor, never what it releases.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tagforge::util {

/// Keeps borrowed bytes alive; its destructor releases them (the addon's
/// implementation releases a Buffer reference on the right thread).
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
  /// Disposes of a borrowed hold (releasing the Buffer); owned bytes stay.
  void Release() {
    hold_.reset();
    data_ = nullptr;
    size_ = 0;
  }
  BorrowHold* hold() const { return hold_.get(); }
  /// Takes the owned vector (empty for borrowed bytes).
  std::vector<uint8_t> TakeOwned() && { return std::move(owned_); }
  /// Takes the borrow hold out (for handing the original Buffer back).
  std::unique_ptr<BorrowHold> TakeHold() && { data_ = nullptr; size_ = 0; return std::move(hold_); }

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<BorrowHold> hold_;
};

}  // namespace tagforge::util
