// SPDX-License-Identifier: MIT
// Byte builders for FLAC tests: metadata blocks, comment lists and whole
// streams made in code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_writer.h"
#include "support/byte_builders.h"
#include "tags/picture.h"

namespace tagforge::formats::flac::testing {

using tagforge::testing::Bytes;
using tagforge::testing::Cat;
using tagforge::testing::Text;

inline constexpr uint8_t kSeekTable = 3;
inline constexpr uint8_t kApplication = 2;

/// One metadata block: header byte (type, plus 0x80 when `last`), 24-bit
/// length, content.
inline Bytes BlockBytes(uint8_t type, const Bytes& content, bool last = false) {
  io::ByteWriter w;
  w.WriteU8(static_cast<uint8_t>(type | (last ? 0x80 : 0)));
  w.WriteU24Be(static_cast<uint32_t>(content.size()));
  w.WriteBytes(content);
  return std::move(w).Take();
}

/// A 34-byte STREAMINFO: 4096-sample blocks, 44.1 kHz, stereo, 16 bits.
inline Bytes StreamInfo(bool last = false) {
  Bytes content = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x0E,
                   0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0xAC, 0x44};
  content.resize(34, 0x5A);
  return BlockBytes(0, content, last);
}

/// A comment list: vendor, count, comments.
inline Bytes CommentList(std::string_view vendor, std::initializer_list<std::string_view> comments) {
  io::ByteWriter w;
  w.WriteU32Le(static_cast<uint32_t>(vendor.size()));
  w.WriteText(vendor);
  w.WriteU32Le(static_cast<uint32_t>(comments.size()));
  for (std::string_view c : comments) {
    w.WriteU32Le(static_cast<uint32_t>(c.size()));
    w.WriteText(c);
  }
  return std::move(w).Take();
}

inline Bytes CommentBlock(std::string_view vendor, std::initializer_list<std::string_view> comments,
                          bool last = false) {
  return BlockBytes(4, CommentList(vendor, comments), last);
}

inline Bytes PictureBlock(const tags::Picture& picture, bool last = false) {
  return BlockBytes(6, tags::RenderFlacPicture(picture), last);
}

inline Bytes Padding(size_t size, bool last = false) { return BlockBytes(1, Bytes(size, 0), last); }

/// Bytes standing in for audio frames: never parsed, only carried.
inline Bytes Frames(size_t size = 300) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(0xF8 ^ i);
  return out;
}

/// "fLaC", the blocks, the frames.
inline Bytes Stream(std::initializer_list<Bytes> blocks, const Bytes& frames = Frames()) {
  Bytes out = Text("fLaC");
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

inline tags::Picture Cover(uint8_t type = tags::picture_type::kCoverFront, std::string_view description = "") {
  tags::Picture p;
  p.type_code = type;
  p.mime = tags::MimeType::FromText("image/png");
  if (!description.empty()) p.description = std::string(description);
  p.data = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, type, 1, 2, 3};
  return p;
}

}  // namespace tagforge::formats::flac::testing
