// SPDX-License-Identifier: MIT
// Tiny builders for the byte layouts that tests feed in and expect: MPEG and
// ADTS frames, the stream headers of Monkey's Audio, Musepack and WavPack,
// ID3v2 headers, tags and frames of each version, ID3v1 tags, APE items,
// footers and tags, Lyrics3 v2 blocks, and the first bytes of images.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/byte_writer.h"

namespace tagforge::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

inline Bytes U8(uint8_t v) { return {v}; }
inline Bytes U24Be(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes U32Be(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
inline Bytes Synchsafe(uint32_t v) {
  io::ByteWriter w;
  w.WriteSynchsafe32(v);
  return std::move(w).Take();
}

/// An ID3v2 text encoding byte followed by the text bytes as given.
inline Bytes Text(uint8_t encoding, std::string_view raw) { return Cat({U8(encoding), Text(raw)}); }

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

/// `frames` MPEG-1 Layer III frame headers (FF FB 90 00), each followed by
/// distinct filler so that a moved or cut byte shows.
inline Bytes MpegAudio(size_t frames = 4) {
  Bytes out;
  for (size_t f = 0; f < frames; ++f) {
    Bytes frame = {0xFF, 0xFB, 0x90, 0x00};
    for (uint8_t i = 0; i < 60; ++i) frame.push_back(static_cast<uint8_t>(f * 61 + i + 1));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

/// The 10-byte header of an ID3v2 tag whose body is `size` bytes.
inline Bytes Id3v2Header(uint8_t major, uint8_t flags, uint32_t size) {
  io::ByteWriter w;
  w.WriteText("ID3");
  w.WriteU8(major);
  w.WriteU8(0);
  w.WriteU8(flags);
  w.WriteSynchsafe32(size);
  return std::move(w).Take();
}

/// A whole ID3v2 tag: header and body (and the footer when flagged).
inline Bytes Id3v2Tag(uint8_t major, const Bytes& body, uint8_t flags = 0) {
  Bytes out = Cat({Id3v2Header(major, flags, static_cast<uint32_t>(body.size())), body});
  if (major == 4 && (flags & 0x10)) {
    Bytes footer = Id3v2Header(4, flags, static_cast<uint32_t>(body.size()));
    footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
    out = Cat({out, footer});
  }
  return out;
}

/// An ID3v2.4 text frame with UTF-8 encoding, as the writer makes it.
inline Bytes Id3v24TextFrame(std::string_view id, std::string_view value) {
  io::ByteWriter w;
  w.WriteText(id);
  w.WriteSynchsafe32(static_cast<uint32_t>(value.size() + 1));
  w.WriteU16Be(0);
  w.WriteU8(3);
  w.WriteText(value);
  return std::move(w).Take();
}

/// An ID3v2.3 text frame in ISO-8859-1.
inline Bytes Id3v23TextFrame(std::string_view id, std::string_view value) {
  io::ByteWriter w;
  w.WriteText(id);
  w.WriteU32Be(static_cast<uint32_t>(value.size() + 1));
  w.WriteU16Be(0);
  w.WriteU8(0);
  w.WriteText(value);
  return std::move(w).Take();
}

/// ID3v2 frames of each version around a body given whole.
inline Bytes Frame24(std::string_view id, const Bytes& body, uint8_t format_flags = 0) {
  return Cat({Text(id), Synchsafe(static_cast<uint32_t>(body.size())), U8(0), U8(format_flags), body});
}
inline Bytes Frame23(std::string_view id, const Bytes& body, uint8_t format_flags = 0) {
  return Cat({Text(id), U32Be(static_cast<uint32_t>(body.size())), U8(0), U8(format_flags), body});
}
inline Bytes Frame22(std::string_view id, const Bytes& body) {
  return Cat({Text(id), U24Be(static_cast<uint32_t>(body.size())), body});
}

/// A 128-byte ID3v1.1 tag with a title and otherwise empty fields.
inline Bytes Id3v1Tag(std::string_view title, uint8_t track = 0, uint8_t genre = 255) {
  Bytes out = Text("TAG");
  Bytes t = Text(title);
  t.resize(30, 0);
  out = Cat({out, t, Zeros(30 + 30 + 4 + 28 + 1)});
  out.push_back(track);
  out.push_back(genre);
  return out;
}

struct ApeItemSpec {
  std::string key;
  std::string value;
  uint32_t flags = 0;
};

/// One APE item: value length, flags, key, 0, value. `declared` overrides
/// the length field.
inline Bytes ItemBytes(std::string_view key, const Bytes& value, uint32_t flags = 0,
                       std::optional<uint32_t> declared = std::nullopt) {
  io::ByteWriter w;
  w.WriteU32Le(declared.value_or(static_cast<uint32_t>(value.size())));
  w.WriteU32Le(flags);
  w.WriteText(key);
  w.WriteU8(0);
  w.WriteBytes(value);
  return std::move(w).Take();
}

inline Bytes ApeItem(const ApeItemSpec& item) { return ItemBytes(item.key, Text(item.value), item.flags); }

/// A 32-byte APE footer (or header, by its flags).
inline Bytes FooterBytes(uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
  io::ByteWriter w;
  w.WriteText("APETAGEX");
  w.WriteU32Le(version);
  w.WriteU32Le(size);
  w.WriteU32Le(count);
  w.WriteU32Le(flags);
  w.WriteZeros(8);
  return std::move(w).Take();
}

inline Bytes ApeFooterBytes(uint32_t size, uint32_t count, uint32_t flags) {
  return FooterBytes(2000, size, count, flags);
}

/// Header, items and footer with the flags this system writes.
inline Bytes TagBytes(const std::vector<Bytes>& items) {
  Bytes body;
  for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
  const auto size = static_cast<uint32_t>(body.size() + 32);
  const auto count = static_cast<uint32_t>(items.size());
  return Cat({FooterBytes(2000, size, count, 0xE0000000u), body, FooterBytes(2000, size, count, 0xC0000000u)});
}

/// An APEv2 tag: header (with `header_flags`, or none when 0), items, footer.
/// The writer's own flags are 0xE0000000 and 0xC0000000; taggers in the wild
/// write 0xA0000000 and 0x80000000.
inline Bytes ApeTag(const std::vector<ApeItemSpec>& items, uint32_t header_flags = 0xE0000000,
                    uint32_t footer_flags = 0xC0000000) {
  Bytes body;
  for (const ApeItemSpec& item : items) body = Cat({body, ApeItem(item)});
  uint32_t size = static_cast<uint32_t>(body.size() + 32);
  uint32_t count = static_cast<uint32_t>(items.size());
  Bytes header = header_flags ? ApeFooterBytes(size, count, header_flags) : Bytes{};
  return Cat({header, body, ApeFooterBytes(size, count, footer_flags)});
}

/// A few bytes that the image rules take for a JPEG (zeros inside, as in a
/// real one), a PNG and a GIF.
inline Bytes Jpeg() { return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0xFF, 0xD9}; }
inline Bytes Png() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'}; }
inline Bytes Gif() { return {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x00, 0x10, 0x00, 0x80, 0x00}; }

/// A Lyrics3 v2 block: "LYRICSBEGIN", fields, 6-digit size, "LYRICS200".
inline Bytes Lyrics3Block(std::string_view fields = "IND00002" "00") {
  Bytes body = Cat({Text("LYRICSBEGIN"), Text(fields)});
  std::string size = std::to_string(body.size());
  size.insert(0, 6 - size.size(), '0');
  return Cat({body, Text(size), Text("LYRICS200")});
}

/// An APEv2 tag with the flags other taggers write (header 0xA0000000,
/// footer 0x80000000) holding text items.
inline Bytes ForeignApeTag(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  std::vector<ApeItemSpec> specs;
  for (const auto& [key, value] : items) specs.push_back({std::string(key), std::string(value)});
  return ApeTag(specs, 0xA0000000, 0x80000000);
}

/// An ID3v2.4 tag holding one TIT2 frame and some padding.
inline Bytes Id3v24Title(std::string_view title, size_t padding = 16) {
  return Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", title), Zeros(padding)}));
}

// A Monkey's Audio descriptor and header (version 3.99, 16-bit mono 8 kHz).
/// A Monkey's Audio 3.99 stream header; the descriptor and header sizes may
/// be given wrong on purpose.
inline Bytes MacHeader(uint16_t channels = 1, uint32_t descriptor_size = 52, uint32_t header_size = 24) {
  io::ByteWriter w;
  w.WriteText("MAC ");
  w.WriteU16Le(3990);
  w.WriteU16Le(0);
  w.WriteU32Le(descriptor_size);
  w.WriteU32Le(header_size);
  w.WriteZeros(52 - 16);
  w.WriteU16Le(2000);     // compression level
  w.WriteU16Le(0);        // format flags
  w.WriteU32Le(294912);   // blocks per frame
  w.WriteU32Le(3200);     // final frame blocks
  w.WriteU32Le(1);        // total frames
  w.WriteU16Le(16);       // bits per sample
  w.WriteU16Le(channels);
  w.WriteU32Le(8000);
  w.WriteZeros(40);  // frame data
  return std::move(w).Take();
}

inline Bytes Sv7Header(uint8_t version) {
  Bytes out = Cat({Text("MP+"), {version}, {11, 0, 0, 0}, {0, 0, 0xA3, 0x14}});
  out.resize(28 + 64, 0);
  return out;
}

inline Bytes Sv8Stream(uint8_t version) {
  // "SH": size 12 = key, size byte, CRC, version, two one-byte counts, two bytes.
  Bytes sh = Cat({Text("SH"), {12, 0, 0, 0, 0, version, 0x40, 0x00, 0x60, 0x00}});
  return Cat({Text("MPCK"), sh, Text("SE"), {3}});
}

inline Bytes WavPackBlock(uint16_t version, uint32_t chunk_size = 24 + 40) {
  io::ByteWriter w;
  w.WriteText("wvpk");
  w.WriteU32Le(chunk_size);
  w.WriteU16Le(version);
  w.WriteZeros(14);
  w.WriteU32Le(0x10BC1805);  // flags: 8 kHz
  w.WriteU32Le(0);           // CRC
  w.WriteZeros(40);
  return std::move(w).Take();
}

}  // namespace tagforge::testing
