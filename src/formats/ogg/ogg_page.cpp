// SPDX-License-Identifier: MIT
#include "formats/ogg/ogg_page.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <bit>
#include <utility>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/cpu_features.h"
#include "io/endian.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TF_OGG_CLMUL 1
#endif

namespace tagforge::formats::ogg {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

// Tables for eight bytes at a time: kCrcTables[k][b] is the remainder of
// byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    t[0][i] = r;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

// a * b modulo the polynomial, both as 32-bit remainders (bit 31 is x^31).
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 31; i >= 0; --i) {
    r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    if ((a >> i) & 1u) r ^= b;
  }
  return r;
}

// x^(8 * 2^k) modulo the polynomial, for k = 0..63.
constexpr std::array<uint32_t, 64> MakeZeroBytePowers() {
  std::array<uint32_t, 64> powers{};
  powers[0] = 0x100;  // x^8
  for (size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
  return powers;
}
constexpr std::array<uint32_t, 64> kZeroBytePowers = MakeZeroBytePowers();

// The checksum `crc` of some bytes, continued over `n` zero bytes, in
// O(log n): appending n zero bytes multiplies the remainder by x^(8n).
uint32_t AppendZeros(uint32_t crc, uint64_t n) {
  for (size_t k = 0; n != 0; ++k, n >>= 1)
    if (n & 1) crc = MultiplyModP(crc, kZeroBytePowers[k]);
  return crc;
}

uint32_t TableCrc32(const uint8_t* p, size_t n, uint32_t crc) {
  const auto& t = kCrcTables;
  for (; n >= 8; n -= 8, p += 8) {
    crc = t[7][(crc >> 24) ^ p[0]] ^ t[6][((crc >> 16) & 0xFF) ^ p[1]] ^ t[5][((crc >> 8) & 0xFF) ^ p[2]] ^
          t[4][(crc & 0xFF) ^ p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ t[0][((crc >> 24) ^ *p) & 0xFF];
  return crc;
}

#ifdef TF_OGG_CLMUL
// Carry-less multiplication folds 64 bytes at a time in four lanes: a lane
// L standing 512 bits before the end becomes L_hi * (x^576 mod P) +
// L_lo * (x^512 mod P), congruent and again 128 bits wide. The lanes are
// then folded into one, and its 16 bytes finish with the table.
struct FoldConstants {
  uint64_t x576, x512, x192, x128;
};

#define TF_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// 16 bytes as one 128-bit polynomial, the first byte's top bit highest.
TF_CLMUL_TARGET inline __m128i LoadBigEndian(const uint8_t* q) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), swap);
}

TF_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x01), _mm_clmulepi64_si128(lane, by, 0x10));
}

TF_CLMUL_TARGET uint32_t ClmulCrc32(const uint8_t* p, size_t n, uint32_t crc, const FoldConstants& k) {
  const auto load = LoadBigEndian;
  const auto fold = Fold;
  const __m128i by64 = _mm_set_epi64x(static_cast<long long>(k.x512), static_cast<long long>(k.x576));
  const __m128i by16 = _mm_set_epi64x(static_cast<long long>(k.x128), static_cast<long long>(k.x192));
  // A running checksum stands for the same value in the message's first four bytes.
  __m128i l0 = _mm_xor_si128(load(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i l1 = load(p + 16), l2 = load(p + 32), l3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    l0 = _mm_xor_si128(fold(l0, by64), load(p));
    l1 = _mm_xor_si128(fold(l1, by64), load(p + 16));
    l2 = _mm_xor_si128(fold(l2, by64), load(p + 32));
    l3 = _mm_xor_si128(fold(l3, by64), load(p + 48));
  }
  l1 = _mm_xor_si128(l1, fold(l0, by16));
  l2 = _mm_xor_si128(l2, fold(l1, by16));
  l3 = _mm_xor_si128(l3, fold(l2, by16));
  for (; n >= 16; n -= 16, p += 16) l3 = _mm_xor_si128(fold(l3, by16), load(p));
  uint8_t rest[16];
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(l3, swap));
  return TableCrc32(p, n, TableCrc32(rest, sizeof rest, 0));
}
#endif

}  // namespace

io::Error PageError(PageFault fault) {
  switch (fault) {
    case PageFault::kBadVersion: return io::Error::Format("Invalid stream structure version (Should always be 0)");
    case PageFault::kNoSegments: return io::Error::Format("Page has a segment count < 1");
    case PageFault::kMissingMagic: return io::Error::Format("Page is missing a magic signature");
    case PageFault::kTooLittleData: return io::Error::Format("Too little data is available for the expected read");
  }
  return io::Error::Format("");
}

uint64_t PageHeader::body_size() const {
  uint64_t size = 0;
  for (uint8_t v : lacing) size += v;
  return size;
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
#ifdef TF_OGG_CLMUL
  // Comment headers carrying pictures run to megabytes.
  static const bool has_clmul = io::CpuHas(io::CpuFeature::kPclmul) && io::CpuHas(io::CpuFeature::kSsse3);
  static const FoldConstants constants{AppendZeros(1, 72), AppendZeros(1, 64), AppendZeros(1, 24), AppendZeros(1, 16)};
  if (has_clmul && bytes.size() >= 128) return ClmulCrc32(bytes.data(), bytes.size(), crc, constants);
#endif
  return TableCrc32(bytes.data(), bytes.size(), crc);
}

uint32_t ChecksumWithSequence(uint32_t old_checksum, uint32_t old_sequence, uint32_t new_sequence,
                              uint64_t page_size) {
  // The new page differs from the old one only in the four sequence bytes,
  // so its checksum differs by the checksum of that difference followed by
  // the zeros that stand for the rest of the page.
  uint8_t delta[4];
  io::StoreU32Le(delta, old_sequence ^ new_sequence);
  const uint64_t after = page_size > kSequenceOffset + 4 ? page_size - kSequenceOffset - 4 : 0;
  return old_checksum ^ AppendZeros(Crc32(delta), after);
}

uint32_t RenumberedChecksums::Of(uint32_t old_checksum, uint32_t old_sequence, uint32_t new_sequence,
                                  uint64_t page_size) {
  if (!seen_ || page_size != size_) {
    seen_ = true;
    tabled_ = false;
    size_ = page_size;
    return ChecksumWithSequence(old_checksum, old_sequence, new_sequence, page_size);
  }
  if (!tabled_) {
    // The change of each bit alone, then every byte's from them.
    for (size_t byte = 0; byte < 4; ++byte) {
      std::array<uint32_t, 8> bit{};
      for (size_t b = 0; b < 8; ++b) bit[b] = ChecksumWithSequence(0, 0, uint32_t{1} << (8 * byte + b), page_size);
      table_[byte][0] = 0;
      for (size_t v = 1; v < 256; ++v)
        table_[byte][v] = table_[byte][v & (v - 1)] ^ bit[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(v)))];
    }
    tabled_ = true;
  }
  const uint32_t d = old_sequence ^ new_sequence;
  return old_checksum ^ table_[0][d & 0xFF] ^ table_[1][(d >> 8) & 0xFF] ^ table_[2][(d >> 16) & 0xFF] ^
         table_[3][d >> 24];
}

io::Result<PageHeader> ParsePageHeader(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  if (!r.PeekMatches("OggS")) {
    if (r.Remaining() < 4) return PageError(PageFault::kTooLittleData);
    return PageError(PageFault::kMissingMagic);
  }
  if (!r.Has(kPageHeaderSize)) return PageError(PageFault::kTooLittleData);
  r.Skip(4);
  if (r.ReadU8() != 0) return PageError(PageFault::kBadVersion);
  PageHeader h;
  h.flags = r.ReadU8();
  h.granule = r.ReadU64Le();
  h.serial = r.ReadU32Le();
  h.sequence = r.ReadU32Le();
  h.checksum = r.ReadU32Le();
  const uint8_t segments = r.ReadU8();
  auto table = r.ReadBytes(segments);
  if (!r.ok()) return PageError(PageFault::kTooLittleData);
  h.lacing.assign(table.begin(), table.end());
  return h;
}

io::Result<Page> ReadPageHeader(io::Stream& stream, uint64_t offset) {
  TF_TRY(stream.SeekTo(offset));
  // The fixed header and the largest segment table in one read.
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kPageHeaderSize + kMaxSegments));
  TF_ASSIGN_OR_RETURN(PageHeader header, ParsePageHeader(head));
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  TF_TRY(CheckPageFits(header, offset, length));
  return Page{offset, std::move(header), {}};
}

io::Status CheckPageFits(const PageHeader& header, uint64_t offset, uint64_t length) {
  if (header.lacing.empty()) return PageError(PageFault::kNoSegments);
  const uint64_t body_at = offset + header.header_size();
  if (body_at > length || header.body_size() > length - body_at)
    return PageError(PageFault::kTooLittleData);
  return io::Ok();
}

io::Status ReadPageBody(io::Stream& stream, Page& page) {
  page.body.resize(static_cast<size_t>(page.header.body_size()));
  TF_TRY(stream.SeekTo(page.offset + page.header.header_size()));
  return stream.ReadExact(page.body);
}

uint32_t HeaderChecksum(const PageHeader& h) {
  uint8_t head[kPageHeaderSize] = {'O', 'g', 'g', 'S', 0, h.flags};
  io::StoreU64Le(head + 6, h.granule);
  io::StoreU32Le(head + 14, h.serial);
  io::StoreU32Le(head + kSequenceOffset, h.sequence);
  io::StoreU32Le(head + kChecksumOffset, 0);  // the checksum covers the page with this field zero
  head[26] = static_cast<uint8_t>(h.lacing.size());
  return Crc32(h.lacing, Crc32(head));
}

bool ChecksumMatches(const Page& page) { return Crc32(page.body, HeaderChecksum(page.header)) == page.header.checksum; }

std::vector<uint8_t> RenderPage(const PageHeader& header, std::span<const uint8_t> body) {
  io::ByteWriter w;
  w.WriteText("OggS");
  w.WriteU8(0);
  w.WriteU8(header.flags);
  w.WriteU64Le(header.granule);
  w.WriteU32Le(header.serial);
  w.WriteU32Le(header.sequence);
  w.WriteU32Le(0);  // the checksum covers the page with this field zero
  w.WriteU8(static_cast<uint8_t>(header.lacing.size()));
  w.WriteBytes(header.lacing);
  w.WriteBytes(body);
  std::vector<uint8_t> page = std::move(w).Take();
  io::StoreU32Le(page.data() + kChecksumOffset, Crc32(page));
  return page;
}

std::vector<uint8_t> LacingOf(size_t size) {
  std::vector<uint8_t> lacing(size / 255, 255);
  lacing.push_back(static_cast<uint8_t>(size % 255));
  return lacing;
}

std::vector<std::vector<uint8_t>> RenderPackets(std::span<const std::span<const uint8_t>> packets, uint32_t serial,
                                                uint32_t first_sequence, uint8_t last_flags) {
  // No packet held in the buffer: every body comes from its span.
  const PagedPackets paged = RenderPacketsInPlace(packets, packets.size(), {}, serial, first_sequence, last_flags);
  std::vector<std::vector<uint8_t>> pages;
  pages.reserve(paged.ends.size());
  size_t start = 0;
  for (const size_t end : paged.ends) {
    pages.emplace_back(paged.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       paged.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return pages;
}

uint64_t PagedSize(uint64_t size) {
  const uint64_t lacing = size / 255 + 1;
  const uint64_t pages = (lacing + kMaxNewPageSegments - 1) / kMaxNewPageSegments;
  return size + kPageHeaderSize * pages + lacing;
}

PagedPackets RenderPacketsInPlace(std::span<const std::span<const uint8_t>> packets, size_t in_storage,
                                  std::vector<uint8_t> storage, uint32_t serial, uint32_t first_sequence,
                                  uint8_t last_flags) {
  struct Planned {
    PageHeader header;
    size_t packet;
    size_t from;  // offset of its body in the packet
    size_t at;    // offset of the page in the result
  };
  std::vector<Planned> planned;
  size_t total = 0;
  for (size_t k = 0; k < packets.size(); ++k) {
    const size_t size = k == in_storage ? storage.size() : packets[k].size();
    const std::vector<uint8_t> lacing = LacingOf(size);
    size_t segment = 0;
    size_t from = 0;
    while (segment < lacing.size()) {
      const size_t count = std::min(kMaxNewPageSegments, lacing.size() - segment);
      PageHeader h;
      h.lacing.assign(lacing.begin() + static_cast<std::ptrdiff_t>(segment),
                      lacing.begin() + static_cast<std::ptrdiff_t>(segment + count));
      const bool ends_packet = segment + count == lacing.size();
      h.flags = static_cast<uint8_t>((segment > 0 ? kContinued : 0) | (planned.empty() ? kBeginOfStream : 0));
      h.granule = ends_packet ? 0 : kNoPacketEnds;
      h.serial = serial;
      h.sequence = first_sequence + static_cast<uint32_t>(planned.size());
      const size_t body = static_cast<size_t>(h.body_size());
      const size_t page = h.header_size() + body;
      planned.push_back(Planned{std::move(h), k, from, total});
      total += page;
      from += body;
      segment += count;
    }
  }
  if (!planned.empty()) planned.back().header.flags |= last_flags;

  // The packet held in the buffer moves to its pages from its last page
  // backwards: each body lands at or past where it stood, past every body
  // before it, so none is overwritten before it has moved.
  storage.resize(total);
  for (auto it = planned.rbegin(); it != planned.rend(); ++it) {
    if (it->packet != in_storage) continue;
    const size_t body = static_cast<size_t>(it->header.body_size());
    if (body != 0) std::memmove(storage.data() + it->at + it->header.header_size(), storage.data() + it->from, body);
  }
  PagedPackets out;
  out.ends.reserve(planned.size());
  for (const Planned& p : planned) {
    uint8_t* page = storage.data() + p.at;
    const size_t body = static_cast<size_t>(p.header.body_size());
    if (p.packet != in_storage && body != 0)
      std::memcpy(page + p.header.header_size(), packets[p.packet].data() + p.from, body);
    std::memcpy(page, "OggS", 4);
    page[4] = 0;
    page[5] = p.header.flags;
    io::StoreU64Le(page + 6, p.header.granule);
    io::StoreU32Le(page + 14, p.header.serial);
    io::StoreU32Le(page + kSequenceOffset, p.header.sequence);
    io::StoreU32Le(page + kChecksumOffset, 0);
    page[26] = static_cast<uint8_t>(p.header.lacing.size());
    std::copy(p.header.lacing.begin(), p.header.lacing.end(), page + kPageHeaderSize);
    const size_t size = p.header.header_size() + body;
    io::StoreU32Le(page + kChecksumOffset, Crc32(std::span<const uint8_t>(page, size)));
    out.ends.push_back(p.at + size);
  }
  out.bytes = std::move(storage);
  return out;
}

}  // namespace tagforge::formats::ogg
