// SPDX-License-Identifier: MIT
// ByteWriter: appends to a byte vector and back-patches sizes once a chunk,
// atom or block is complete.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "io/endian.h"

namespace tagforge::io {

// To write a size that is not known yet, note Size(), write a placeholder of the same width,
// append the content, then patch at the noted offset. Offsets stay valid as the vector grows,
// while pointers into bytes() may not.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t> initial) : out_(std::move(initial)) {}

  size_t Size() const { return out_.size(); }
  const std::vector<uint8_t>& bytes() const { return out_; }
  // Callable only on an rvalue, as in std::move(writer).Take(), because it moves the storage out.
  std::vector<uint8_t> Take() && { return std::move(out_); }

  void WriteU8(uint8_t v) { out_.push_back(v); }
  void WriteU16Be(uint16_t v) { uint8_t b[2]; StoreU16Be(b, v); Append(b); }
  void WriteU16Le(uint16_t v) { uint8_t b[2]; StoreU16Le(b, v); Append(b); }
  void WriteU24Be(uint32_t v) { uint8_t b[3]; StoreU24Be(b, v); Append(b); }
  void WriteU32Be(uint32_t v) { uint8_t b[4]; StoreU32Be(b, v); Append(b); }
  void WriteU32Le(uint32_t v) { uint8_t b[4]; StoreU32Le(b, v); Append(b); }
  void WriteU64Be(uint64_t v) { uint8_t b[8]; StoreU64Be(b, v); Append(b); }
  void WriteU64Le(uint64_t v) { uint8_t b[8]; StoreU64Le(b, v); Append(b); }
  // Seven bits go into each byte, so 200 is written as 00 00 01 48 in hex; bits above the low 28
  // are dropped.
  void WriteSynchsafe32(uint32_t v) { uint8_t b[4]; StoreSynchsafe32(b, v); Append(b); }
  void WriteBytes(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void WriteText(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void WriteZeros(size_t n) { out_.insert(out_.end(), n, 0); }

  // The patches overwrite bytes already written and check no bounds: at plus the field's width
  // must not exceed Size().
  void PatchU24Be(size_t at, uint32_t v) { StoreU24Be(out_.data() + at, v); }
  void PatchU32Be(size_t at, uint32_t v) { StoreU32Be(out_.data() + at, v); }
  void PatchU32Le(size_t at, uint32_t v) { StoreU32Le(out_.data() + at, v); }
  void PatchU64Be(size_t at, uint64_t v) { StoreU64Be(out_.data() + at, v); }
  void PatchSynchsafe32(size_t at, uint32_t v) { StoreSynchsafe32(out_.data() + at, v); }

 private:
  // N is deduced from the array, so each integer write appends exactly the width of its local
  // buffer.
  template <size_t N>
  void Append(const uint8_t (&b)[N]) { out_.insert(out_.end(), b, b + N); }

  std::vector<uint8_t> out_;
};

}  // namespace tagforge::io
