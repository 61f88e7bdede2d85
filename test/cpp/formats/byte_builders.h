// SPDX-License-Identifier: MIT
// Small builders for the inputs of the recognition and reader tests: audio
// frames and headers of the MPEG family, ID3v2, APE, ID3v1 and Lyrics3 v2.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/byte_writer.h"

namespace tagforge::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// MPEG-2.5 layer III frames, 8 kbit/s at 8000 Hz: 72 bytes each.
inline constexpr size_t kMpegFrameSize = 72;
inline Bytes MpegFrames(size_t count) {
  Bytes out;
  for (size_t f = 0; f < count; ++f) {
    Bytes frame = {0xFF, 0xE3, 0x18, 0xC4};
    frame.resize(kMpegFrameSize, static_cast<uint8_t>(0x11 + f));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

/// ADTS frames (AAC-LC, 16 kHz, mono, no CRC) of 32 bytes each.
inline constexpr size_t kAdtsFrameSize = 32;
inline Bytes AdtsFrames(size_t count) {
  Bytes out;
  for (size_t f = 0; f < count; ++f) {
    Bytes frame = {0xFF, 0xF1, 0x60, 0x40, kAdtsFrameSize >> 3, ((kAdtsFrameSize & 7) << 5) | 0x1F, 0xFC};
    frame.resize(kAdtsFrameSize, 0x22);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

/// An ID3v2 tag: header, `body`, and a footer when the flags announce one.
inline Bytes Id3v2Tag(uint8_t major, const Bytes& body, uint8_t flags = 0) {
  io::ByteWriter w;
  w.WriteText("ID3");
  w.WriteU8(major);
  w.WriteU8(0);
  w.WriteU8(flags);
  w.WriteSynchsafe32(static_cast<uint32_t>(body.size()));
  w.WriteBytes(body);
  if (major == 4 && (flags & 0x10)) {
    w.WriteText("3DI");
    w.WriteU8(4);
    w.WriteU8(0);
    w.WriteU8(flags);
    w.WriteSynchsafe32(static_cast<uint32_t>(body.size()));
  }
  return std::move(w).Take();
}

/// An ID3v2.4 text frame in UTF-8.
inline Bytes Id3v24Text(std::string_view id, std::string_view value) {
  io::ByteWriter w;
  w.WriteText(id);
  w.WriteSynchsafe32(static_cast<uint32_t>(value.size() + 1));
  w.WriteU16Be(0);
  w.WriteU8(3);
  w.WriteText(value);
  return std::move(w).Take();
}

/// An ID3v2.4 tag holding one TIT2 frame and some padding.
inline Bytes Id3v24Title(std::string_view title, size_t padding = 16) {
  return Id3v2Tag(4, Cat({Id3v24Text("TIT2", title), Zeros(padding)}));
}

/// An APEv2 tag with header and footer holding text items.
inline Bytes ApeTag(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  io::ByteWriter body;
  for (const auto& [key, value] : items) {
    body.WriteU32Le(static_cast<uint32_t>(value.size()));
    body.WriteU32Le(0);
    body.WriteText(key);
    body.WriteU8(0);
    body.WriteText(value);
  }
  auto frame = [&](uint32_t flags) {
    io::ByteWriter w;
    w.WriteText("APETAGEX");
    w.WriteU32Le(2000);
    w.WriteU32Le(static_cast<uint32_t>(body.Size() + 32));
    w.WriteU32Le(static_cast<uint32_t>(items.size()));
    w.WriteU32Le(flags);
    w.WriteZeros(8);
    return std::move(w).Take();
  };
  return Cat({frame(0xA0000000u), body.bytes(), frame(0x80000000u)});
}

/// An ID3v1.1 tag with a title.
inline Bytes Id3v1Tag(std::string_view title) {
  Bytes out = Text("TAG");
  Bytes field = Text(title.substr(0, 30));
  field.resize(30, 0);
  out.insert(out.end(), field.begin(), field.end());
  out.resize(127, 0);
  out.push_back(255);
  return out;
}

/// A Lyrics3 v2 block with one lyrics field.
inline Bytes Lyrics3Block(std::string_view lyrics) {
  std::string body = "LYRICSBEGIN";
  std::string size = std::to_string(lyrics.size());
  body += "LYR" + std::string(5 - size.size(), '0') + size + std::string(lyrics);
  std::string total = std::to_string(body.size());
  return Text(body + std::string(6 - total.size(), '0') + total + "LYRICS200");
}

}  // namespace tagforge::testing
