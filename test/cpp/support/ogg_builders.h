// SPDX-License-Identifier: MIT
// Ogg streams built in code for the page and file tests, and a small
// independent reader of pages and packets to check what a save produced.
// The checksum here is the plain bitwise form, so that it does not share a
// fault with the table-driven one under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_builders.h"
#include "io/byte_writer.h"
#include "io/endian.h"

namespace tagforge::testing::ogg {

inline uint32_t BitwiseCrc(const Bytes& bytes) {
  uint32_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= uint32_t{b} << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct PageFields {
  uint8_t flags = 0;
  uint64_t granule = 0;
  uint32_t serial = 1;
  uint32_t sequence = 0;
  Bytes lacing;
  Bytes body;
};

inline Bytes Page(const PageFields& p) {
  io::ByteWriter w;
  w.WriteText("OggS");
  w.WriteU8(0);
  w.WriteU8(p.flags);
  w.WriteU64Le(p.granule);
  w.WriteU32Le(p.serial);
  w.WriteU32Le(p.sequence);
  w.WriteU32Le(0);
  w.WriteU8(static_cast<uint8_t>(p.lacing.size()));
  w.WriteBytes(p.lacing);
  w.WriteBytes(p.body);
  Bytes page = std::move(w).Take();
  io::StoreU32Le(page.data() + 22, BitwiseCrc(page));
  return page;
}

inline Bytes Lacing(size_t size) {
  Bytes l(size / 255, 255);
  l.push_back(static_cast<uint8_t>(size % 255));
  return l;
}

/// Packets of one stream, each starting a page (as encoders flush their
/// headers), up to 255 lacing values a page. Sequence numbers from
/// `sequence`; the first page is BOS when `bos`.
inline Bytes Pages(const std::vector<Bytes>& packets, uint32_t serial, uint32_t& sequence, bool bos,
                   uint64_t granule = 0) {
  Bytes out;
  for (const Bytes& packet : packets) {
    Bytes lacing = Lacing(packet.size());
    size_t seg = 0, at = 0;
    while (seg < lacing.size()) {
      size_t n = std::min<size_t>(255, lacing.size() - seg);
      PageFields p;
      p.lacing.assign(lacing.begin() + static_cast<std::ptrdiff_t>(seg),
                      lacing.begin() + static_cast<std::ptrdiff_t>(seg + n));
      size_t bytes = 0;
      for (uint8_t v : p.lacing) bytes += v;
      p.body.assign(packet.begin() + static_cast<std::ptrdiff_t>(at),
                    packet.begin() + static_cast<std::ptrdiff_t>(at + bytes));
      p.flags = static_cast<uint8_t>((seg > 0 ? 1 : 0) | (bos ? 2 : 0));
      bos = false;
      p.granule = seg + n == lacing.size() ? granule : ~uint64_t{0};
      p.serial = serial;
      p.sequence = sequence++;
      Bytes page = Page(p);
      out.insert(out.end(), page.begin(), page.end());
      seg += n;
      at += bytes;
    }
  }
  return out;
}

inline Bytes VorbisId() {
  io::ByteWriter w;
  w.WriteU8(1);
  w.WriteText("vorbis");
  w.WriteU32Le(0);
  w.WriteU8(1);
  w.WriteU32Le(8000);
  w.WriteZeros(12);
  w.WriteU8(0xB8);  // block sizes 256 and 2048
  w.WriteU8(1);
  return std::move(w).Take();
}

inline Bytes OpusHead() {
  io::ByteWriter w;
  w.WriteText("OpusHead");
  w.WriteU8(1);
  w.WriteU8(1);
  w.WriteU16Le(312);
  w.WriteU32Le(48000);
  w.WriteU16Le(0);
  w.WriteU8(0);
  return std::move(w).Take();
}

inline Bytes SpeexHeader() {
  io::ByteWriter w;
  w.WriteText("Speex   ");
  w.WriteText("1.2.1");
  w.WriteZeros(15);
  w.WriteU32Le(1);      // version id
  w.WriteU32Le(80);     // header size
  w.WriteU32Le(8000);   // rate
  w.WriteU32Le(0);      // mode
  w.WriteU32Le(4);      // mode bitstream version
  w.WriteU32Le(1);      // channels
  w.WriteU32Le(~0u);    // bit rate
  w.WriteU32Le(160);    // frame size
  w.WriteU32Le(0);      // vbr
  w.WriteU32Le(1);      // frames per packet
  w.WriteU32Le(0);      // extra headers
  w.WriteZeros(8);
  return std::move(w).Take();
}

inline Bytes VorbisSetup() { return Cat({{5}, Text("vorbis"), Bytes(40, 0x5A)}); }

/// A comment list: vendor, count, "key=value" comments.
inline Bytes CommentList(std::string_view vendor, const std::vector<std::string>& comments) {
  io::ByteWriter w;
  w.WriteU32Le(static_cast<uint32_t>(vendor.size()));
  w.WriteText(vendor);
  w.WriteU32Le(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) {
    w.WriteU32Le(static_cast<uint32_t>(c.size()));
    w.WriteText(c);
  }
  return std::move(w).Take();
}

/// Audio packets of `n` bytes each, filled with a byte of their index.
inline std::vector<Bytes> AudioPackets(size_t count, size_t n = 100) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Bytes(n, static_cast<uint8_t>(0xA0 + i)));
  return out;
}

/// One page per audio packet, granules 1000, 2000, ...; the last is EOS.
inline Bytes AudioPages(const std::vector<Bytes>& packets, uint32_t serial, uint32_t& sequence) {
  Bytes out;
  for (size_t i = 0; i < packets.size(); ++i) {
    PageFields p;
    p.lacing = Lacing(packets[i].size());
    p.body = packets[i];
    p.granule = 1000 * (i + 1);
    p.serial = serial;
    p.sequence = sequence++;
    if (i + 1 == packets.size()) p.flags = 4;
    Bytes page = Page(p);
    out.insert(out.end(), page.begin(), page.end());
  }
  return out;
}

/// A page as the independent reader saw it.
struct SeenPage {
  size_t offset = 0;
  size_t size = 0;
  uint8_t flags = 0;
  uint64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  size_t segments = 0;
  bool checksum_ok = false;
};

struct Seen {
  std::vector<SeenPage> pages;
  std::vector<Bytes> packets;  ///< of the serial asked for, in order
  size_t end = 0;              ///< where the last readable page ends
};

/// Reads every page from the start; stops at the first that is not one.
inline Seen ReadAll(const Bytes& bytes, uint32_t serial) {
  Seen seen;
  Bytes packet;
  size_t at = 0;
  while (at + 27 <= bytes.size() && std::string_view(reinterpret_cast<const char*>(&bytes[at]), 4) == "OggS") {
    SeenPage p;
    p.offset = at;
    p.flags = bytes[at + 5];
    p.granule = io::LoadU64Le(&bytes[at + 6]);
    p.serial = io::LoadU32Le(&bytes[at + 14]);
    p.sequence = io::LoadU32Le(&bytes[at + 18]);
    p.segments = bytes[at + 26];
    if (at + 27 + p.segments > bytes.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < p.segments; ++i) body += bytes[at + 27 + i];
    p.size = 27 + p.segments + body;
    if (at + p.size > bytes.size()) break;
    Bytes copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + p.size));
    const uint32_t stored = io::LoadU32Le(&copy[22]);
    io::StoreU32Le(&copy[22], 0);
    p.checksum_ok = BitwiseCrc(copy) == stored;
    if (p.serial == serial) {
      size_t data = at + 27 + p.segments;
      for (size_t i = 0; i < p.segments; ++i) {
        const uint8_t v = bytes[at + 27 + i];
        packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data),
                      bytes.begin() + static_cast<std::ptrdiff_t>(data + v));
        data += v;
        if (v < 255) {
          seen.packets.push_back(std::move(packet));
          packet.clear();
        }
      }
    }
    seen.pages.push_back(p);
    at += p.size;
  }
  seen.end = at;
  return seen;
}

}  // namespace tagforge::testing::ogg
