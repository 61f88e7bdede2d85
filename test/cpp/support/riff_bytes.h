// SPDX-License-Identifier: MIT
// Builders for WAV and AIFF inputs: chunks with their pad bytes, RIFF and
// FORM containers, INFO lists, COMT chunks, and a stream that is as long as
// a file of 4 GiB without holding its bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_builders.h"
#include "io/byte_writer.h"
#include "io/stream.h"

namespace tagforge::testing {

/// A chunk with a size that may lie, and its pad byte when `pad` and the
/// body is odd.
inline Bytes ChunkOf(std::string_view id, const Bytes& body, bool big_endian, uint32_t size, bool pad = true) {
  io::ByteWriter w;
  w.WriteText(id);
  if (big_endian) {
    w.WriteU32Be(size);
  } else {
    w.WriteU32Le(size);
  }
  w.WriteBytes(body);
  if (pad && (body.size() & 1)) w.WriteU8(0);
  return std::move(w).Take();
}
inline Bytes LeChunk(std::string_view id, const Bytes& body, bool pad = true) {
  return ChunkOf(id, body, false, static_cast<uint32_t>(body.size()), pad);
}
inline Bytes BeChunk(std::string_view id, const Bytes& body, bool pad = true) {
  return ChunkOf(id, body, true, static_cast<uint32_t>(body.size()), pad);
}

/// "RIFF", the size of what follows (or `size`), "WAVE", the chunks.
inline Bytes Riff(const Bytes& chunks, std::optional<uint32_t> size = std::nullopt) {
  io::ByteWriter w;
  w.WriteText("RIFF");
  w.WriteU32Le(size.value_or(static_cast<uint32_t>(chunks.size() + 4)));
  w.WriteText("WAVE");
  w.WriteBytes(chunks);
  return std::move(w).Take();
}

/// "FORM", the size, the form type, the chunks.
inline Bytes Form(const Bytes& chunks, std::string_view type = "AIFF", std::optional<uint32_t> size = std::nullopt) {
  io::ByteWriter w;
  w.WriteText("FORM");
  w.WriteU32Be(size.value_or(static_cast<uint32_t>(chunks.size() + 4)));
  w.WriteText(type);
  w.WriteBytes(chunks);
  return std::move(w).Take();
}

/// PCM, mono, 8000 Hz, 16 bits.
inline Bytes FmtChunk() {
  io::ByteWriter w;
  w.WriteU16Le(1);
  w.WriteU16Le(1);
  w.WriteU32Le(8000);
  w.WriteU32Le(16000);
  w.WriteU16Le(2);
  w.WriteU16Le(16);
  return LeChunk("fmt ", std::move(w).Take());
}

/// Audio bytes that differ from each other, so that a moved byte shows.
inline Bytes Samples(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  return out;
}

/// A LIST/INFO chunk with the values stored as given (terminators included
/// by the caller).
inline Bytes InfoList(std::initializer_list<std::pair<std::string_view, Bytes>> items) {
  Bytes body = Text("INFO");
  for (const auto& [id, value] : items) body = Cat({body, LeChunk(id, value)});
  return LeChunk("LIST", body);
}

/// A COMM chunk of 18 bytes: mono, 100 frames, 16 bits, 8000 Hz.
inline Bytes CommChunk() {
  return BeChunk("COMM", {0, 1, 0, 0, 0, 100, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});
}
inline Bytes SsndChunk(size_t samples) { return BeChunk("SSND", Cat({Zeros(8), Samples(samples)})); }

/// A COMT chunk of comments (time stamp, marker, text).
inline Bytes ComtChunk(std::initializer_list<std::pair<uint32_t, std::string_view>> comments) {
  io::ByteWriter w;
  w.WriteU16Be(static_cast<uint16_t>(comments.size()));
  for (const auto& [stamp, text] : comments) {
    w.WriteU32Be(stamp);
    w.WriteU16Be(7);
    w.WriteU16Be(static_cast<uint16_t>(text.size()));
    w.WriteText(text);
    if (text.size() & 1) w.WriteU8(0);
  }
  return BeChunk("COMT", std::move(w).Take());
}

/// A stream of `length` bytes that holds only `head`, zeros after it, and
/// records whether anything was written: for containers near 4 GiB.
class HugeStream final : public io::Stream {
 public:
  HugeStream(Bytes head, uint64_t length) : head_(std::move(head)), length_(length) {}
  io::Result<size_t> Read(std::span<uint8_t> out) override {
    const uint64_t n = std::min<uint64_t>(out.size(), length_ - std::min(pos_, length_));
    for (uint64_t i = 0; i < n; ++i) out[i] = pos_ + i < head_.size() ? head_[pos_ + i] : 0;
    pos_ += n;
    return static_cast<size_t>(n);
  }
  io::Status Write(std::span<const uint8_t>) override {
    written_ = true;
    return io::Ok();
  }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override {
    const uint64_t base = from == io::SeekFrom::kStart ? 0 : from == io::SeekFrom::kCurrent ? pos_ : length_;
    pos_ = base + static_cast<uint64_t>(offset);
    return pos_;
  }
  io::Result<uint64_t> Position() override { return pos_; }
  io::Result<uint64_t> Length() override { return length_; }
  io::Status Truncate(uint64_t) override {
    written_ = true;
    return io::Ok();
  }
  bool written() const { return written_; }

 private:
  Bytes head_;
  uint64_t length_;
  uint64_t pos_ = 0;
  bool written_ = false;
};

}  // namespace tagforge::testing
