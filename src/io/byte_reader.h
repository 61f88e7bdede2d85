// SPDX-License-Identifier: MIT
// ByteReader: a bounds-checked cursor over a span. Failure is sticky: after
// the first short read every read returns zero (or an empty span) and does not
// advance, so a parser checks ok() once per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/endian.h"

namespace tagforge::io {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t Remaining() const { return data_.size() - offset_; }
  size_t Offset() const { return offset_; }
  size_t Size() const { return data_.size(); }
  bool ok() const { return ok_; }
  bool AtEnd() const { return offset_ == data_.size(); }
  std::span<const uint8_t> Data() const { return data_; }
  std::span<const uint8_t> Rest() const { return data_.subspan(offset_); }

  /// True if `n` more bytes are there (never overflows).
  bool Has(size_t n) const { return ok_ && n <= Remaining(); }

  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    offset_ += n;
    return true;
  }
  /// Moves to an absolute offset within the data.
  bool Seek(size_t offset) {
    if (!ok_ || offset > data_.size()) return Fail();
    offset_ = offset;
    return true;
  }

  /// Returns the next `n` bytes without copying, or an empty span on failure.
  std::span<const uint8_t> ReadBytes(size_t n) {
    if (!Has(n)) { Fail(); return {}; }
    auto out = data_.subspan(offset_, n);
    offset_ += n;
    return out;
  }
  std::span<const uint8_t> PeekBytes(size_t n) const {
    if (!Has(n)) return {};
    return data_.subspan(offset_, n);
  }
  /// A child reader over the next `n` bytes; this reader skips them.
  ByteReader Sub(size_t n) { return ByteReader(ReadBytes(n)); }

  /// True if the next bytes equal `magic` (does not advance).
  bool PeekMatches(std::string_view magic) const {
    auto b = PeekBytes(magic.size());
    if (b.size() != magic.size()) return false;
    for (size_t i = 0; i < magic.size(); ++i)
      if (b[i] != static_cast<uint8_t>(magic[i])) return false;
    return true;
  }

  uint8_t ReadU8() { auto b = ReadBytes(1); return b.empty() ? 0 : b[0]; }
  uint16_t ReadU16Be() { auto b = ReadBytes(2); return b.empty() ? 0 : LoadU16Be(b.data()); }
  uint16_t ReadU16Le() { auto b = ReadBytes(2); return b.empty() ? 0 : LoadU16Le(b.data()); }
  uint32_t ReadU24Be() { auto b = ReadBytes(3); return b.empty() ? 0 : LoadU24Be(b.data()); }
  uint32_t ReadU32Be() { auto b = ReadBytes(4); return b.empty() ? 0 : LoadU32Be(b.data()); }
  uint32_t ReadU32Le() { auto b = ReadBytes(4); return b.empty() ? 0 : LoadU32Le(b.data()); }
  uint64_t ReadU64Be() { auto b = ReadBytes(8); return b.empty() ? 0 : LoadU64Be(b.data()); }
  uint64_t ReadU64Le() { auto b = ReadBytes(8); return b.empty() ? 0 : LoadU64Le(b.data()); }
  uint32_t ReadSynchsafe32() { auto b = ReadBytes(4); return b.empty() ? 0 : LoadSynchsafe32(b.data()); }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }

  std::span<const uint8_t> data_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace tagforge::io
