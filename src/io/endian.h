// SPDX-License-Identifier: MIT
// Loads and stores of fixed-width integers, built from shifts. Only
// ByteReader and ByteWriter (and code that patches bytes in place) call them.
#pragma once

#include <cstdint>

namespace tagforge::io {

constexpr uint16_t LoadU16Be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint16_t LoadU16Le(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
constexpr uint32_t LoadU24Be(const uint8_t* p) {
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}
constexpr uint32_t LoadU32Be(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
constexpr uint32_t LoadU32Le(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
constexpr uint64_t LoadU64Be(const uint8_t* p) {
  return uint64_t{LoadU32Be(p)} << 32 | LoadU32Be(p + 4);
}
constexpr uint64_t LoadU64Le(const uint8_t* p) {
  return uint64_t{LoadU32Le(p + 4)} << 32 | LoadU32Le(p);
}
/// 28-bit synchsafe integer: seven bits in each of four bytes.
constexpr uint32_t LoadSynchsafe32(const uint8_t* p) {
  return uint32_t{p[0] & 0x7Fu} << 21 | uint32_t{p[1] & 0x7Fu} << 14 | uint32_t{p[2] & 0x7Fu} << 7 |
         (p[3] & 0x7Fu);
}

constexpr uint8_t Byte(uint32_t v, int shift) { return static_cast<uint8_t>((v >> shift) & 0xFF); }

constexpr void StoreU16Be(uint8_t* p, uint16_t v) { p[0] = Byte(v, 8); p[1] = Byte(v, 0); }
constexpr void StoreU16Le(uint8_t* p, uint16_t v) { p[0] = Byte(v, 0); p[1] = Byte(v, 8); }
constexpr void StoreU24Be(uint8_t* p, uint32_t v) { p[0] = Byte(v, 16); p[1] = Byte(v, 8); p[2] = Byte(v, 0); }
constexpr void StoreU32Be(uint8_t* p, uint32_t v) {
  p[0] = Byte(v, 24); p[1] = Byte(v, 16); p[2] = Byte(v, 8); p[3] = Byte(v, 0);
}
constexpr void StoreU32Le(uint8_t* p, uint32_t v) {
  p[0] = Byte(v, 0); p[1] = Byte(v, 8); p[2] = Byte(v, 16); p[3] = Byte(v, 24);
}
constexpr void StoreU64Be(uint8_t* p, uint64_t v) {
  StoreU32Be(p, static_cast<uint32_t>(v >> 32));
  StoreU32Be(p + 4, static_cast<uint32_t>(v));
}
constexpr void StoreU64Le(uint8_t* p, uint64_t v) {
  StoreU32Le(p, static_cast<uint32_t>(v));
  StoreU32Le(p + 4, static_cast<uint32_t>(v >> 32));
}
/// Stores the low 28 bits of `v` as a synchsafe integer.
constexpr void StoreSynchsafe32(uint8_t* p, uint32_t v) {
  p[0] = (v >> 21) & 0x7F; p[1] = (v >> 14) & 0x7F; p[2] = (v >> 7) & 0x7F; p[3] = v & 0x7F;
}

}  // namespace tagforge::io
