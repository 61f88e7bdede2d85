// SPDX-License-Identifier: MIT
// WavPack properties: the corpus against ffmpeg, then blocks built in code:
// the total of the first block (40 bits), a rate of its own and the channel
// count from sub-blocks or from the blocks of the first frame, the count of
// a stream of unknown length by a walk over the blocks, and the faults.
#include "formats/wavpack/wavpack_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/byte_writer.h"
#include "support/byte_builders.h"
#include "support/properties_cases.h"

namespace tagforge::formats::wavpack {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::PropertiesOf;
using testing::PropertiesOutcome;

TEST(WavPackProperties, TheCorpusMatchesFfmpeg) {
  testing::ExpectCorpusProperties("expected-b.json", {FileType::kWavPack});
}

// The low two bits of the flags hold the bytes per sample less one: 1 is 16 bits, 2 is 24 and 3 is
// 32.
constexpr uint32_t k16Bits = 0x1;
constexpr uint32_t kMono = 0x4;
constexpr uint32_t kHybrid = 0x8;
constexpr uint32_t kInitial = 0x800;
constexpr uint32_t kFinal = 0x1000;
constexpr uint32_t k8kHz = 1u << 23;
// All four bits of the rate index set: the rate is in a sub-block instead of the header.
constexpr uint32_t kOwnRate = 15u << 23;
// Initial and final together make a frame of one block. Without kMono that block is stereo.
constexpr uint32_t kWhole = kInitial | kFinal | k16Bits | k8kHz;
// A total of all ones says that the length is not known, so the samples have to be counted block
// by block.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// Builds one block with a matching size field; by default 24 + 40 = 64 is stored and the block is
// 72 bytes long. The 0x77 filler, read as a sub-block, would claim 119 words, or 238 bytes, where
// 38 are left, so it cannot pass for a rate or channel info.
Bytes Block(uint32_t total = kUnknown, uint32_t samples = 100, uint32_t flags = kWhole | kMono,
            const Bytes& sub_blocks = {}, uint8_t total_high = 0) {
  const Bytes body = Cat({sub_blocks, Bytes(40, 0x77)});
  io::ByteWriter w;
  w.WriteText("wvpk");
  w.WriteU32Le(static_cast<uint32_t>(24 + body.size()));
  w.WriteU16Le(0x410);
  w.WriteU8(0);
  // Bits 32 to 39 of the total, in the byte at offset 11, apart from the low 32 bits that follow.
  w.WriteU8(total_high);
  w.WriteU32Le(total);
  w.WriteU32Le(0);  // block index
  w.WriteU32Le(samples);
  w.WriteU32Le(flags);
  w.WriteU32Le(0);  // CRC
  w.WriteBytes(body);
  return std::move(w).Take();
}

// A sub-block: id, size in words (the odd-size flag for an odd body), body.
Bytes SubBlock(uint8_t id, const Bytes& body) {
  Bytes padded = body;
  // Sizes count 16-bit words, so an odd body gets a zero byte and the 0x40 flag, which tells a
  // reader to drop it: 3 bytes are stored as 2 words.
  if (padded.size() % 2 != 0) {
    id |= 0x40;
    padded.push_back(0);
  }
  const size_t words = padded.size() / 2;
  // One size byte reaches 255 words. Beyond that the 0x80 flag announces a size of three bytes,
  // lowest first: 600 bytes are 300 words, stored as 2C 01 00.
  if (words > 255) {
    return Cat({{static_cast<uint8_t>(id | 0x80), static_cast<uint8_t>(words), static_cast<uint8_t>(words >> 8),
                 static_cast<uint8_t>(words >> 16)},
                padded});
  }
  return Cat({{id, static_cast<uint8_t>(words)}, padded});
}

// Meant for n up to the size of b; a larger n would append zeros.
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

const Bytes kRate44101 = SubBlock(0x27, {0x45, 0xAC, 0x00});  // 44101
Bytes ChannelInfo(uint8_t channels) { return SubBlock(0x0D, {channels, 0x3F}); }

TEST(WavPackProperties, TheBlocksStateCountRateAndChannels) {
  struct Case {
    const char* name;
    Bytes file;
    uint64_t samples;
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
    bool lossless;
  };
  // The high byte of a total counts in steps of 2^32 - 1, because a low part of all ones is taken
  // for "unknown": 5 with a high byte of 1 is 4294967300. Without channel info the first frame's
  // blocks add up, 2 + 1 + 2 = 5. Two frames of two blocks hold 100 + 70 samples, not 340. In the
  // channel info case the last block lacks the 16-bit flag and 16 is still expected, so the depth
  // does not come from that block.
  const Case cases[] = {
      {"the first block's total", Block(1000), 1000, 8000, 1, 16, true},
      {"a total of 40 bits", Block(5, 100, kWhole | kMono, {}, 1), 5 + 0xFFFFFFFFull, 8000, 1, 16, true},
      {"a rate of its own", Block(1000, 100, (kWhole & ~k8kHz) | kOwnRate, kRate44101), 1000, 44101, 2, 16, true},
      {"a rate behind a large sub-block",
       Block(1000, 100, (kWhole & ~k8kHz) | kOwnRate, Cat({SubBlock(0x0A, Bytes(600, 1)), kRate44101})), 1000, 44101, 2,
       16, true},
      {"channels from the channel info",
       Cat({Block(1000, 100, kInitial | k16Bits | k8kHz, ChannelInfo(6)), Block(1000, 100, k16Bits | k8kHz),
            Block(1000, 100, kFinal | k8kHz)}),
       1000, 8000, 6, 16, true},
      {"channels added up over the first frame",
       Cat({Block(1000, 100, kInitial | k16Bits | k8kHz), Block(1000, 100, kMono | k16Bits | k8kHz),
            Block(1000, 100, kFinal | k16Bits | k8kHz)}),
       1000, 8000, 5, 16, true},
      {"unknown total: the blocks counted", Cat({Block(), Block(kUnknown, 100), Block(kUnknown, 50)}), 250, 8000, 1, 16,
       true},
      {"unknown total: a frame of several blocks counts once",
       Cat({Block(kUnknown, 100, kInitial | k16Bits | k8kHz), Block(kUnknown, 100, kFinal | k16Bits | k8kHz),
            Block(kUnknown, 70, kInitial | k16Bits | k8kHz), Block(kUnknown, 70, kFinal | k16Bits | k8kHz)}),
       170, 8000, 4, 16, true},
      {"unknown total, end tags behind the blocks", Cat({Block(), Block(), testing::Id3v1Tag("t")}), 200, 8000, 1, 16,
       true},
      {"24 bits, hybrid", Block(1000, 100, (kWhole & ~k16Bits) | kMono | kHybrid | 0x2), 1000, 8000, 1, 24, false},
      {"32-bit float", Block(1000, 100, kWhole | kMono | 0x80 | 0x3), 1000, 8000, 1, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = PropertiesOf(FileType::kWavPack, c.file);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->samples, c.samples);
    EXPECT_TRUE(p->exact);
    EXPECT_EQ(p->sample_rate, c.rate);
    EXPECT_EQ(p->channels, c.channels);
    EXPECT_EQ(p->bits_per_sample, c.bits);
    EXPECT_EQ(p->lossless, c.lossless);
    // The cast comes before the division, which would otherwise drop the fraction: 250 samples at
    // 8000 Hz are 31.25 ms.
    EXPECT_DOUBLE_EQ(p->duration_ms, static_cast<double>(c.samples) * 1000 / c.rate);
  }
}

// The walk stops at a block header that does not parse: the length is then
// an estimate from the blocks walked, over all the audio bytes.
TEST(WavPackProperties, AnUnknownLengthPastADamagedBlockIsEstimated) {
  const Bytes block = Block();
  Bytes damaged = block;
  // Breaking the marker is enough to make the header fail to parse; the size of the file stays the
  // same.
  damaged[0] = 'x';
  auto p = PropertiesOf(FileType::kWavPack, Cat({block, block, damaged, block}));
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_FALSE(p->exact);
  EXPECT_FALSE(p->samples.has_value());
  // Two blocks are walked, 200 samples in 144 bytes, and the audio is 288 bytes, hence the factor
  // 2 and 50 ms. The good block behind the damaged one is not searched for.
  EXPECT_DOUBLE_EQ(p->duration_ms, 200 * 1000.0 / 8000 * 2);
}

TEST(WavPackProperties, FaultsGiveTheirTexts) {
  Bytes old_version = Block(1000);
  // The version is little-endian at offset 8, so changing its low byte turns 0x410 into 0x401.
  old_version[8] = 0x01;
  struct Case {
    const char* name;
    Bytes file;
    std::string outcome;
  };
  // Cut to 40 bytes, the block still has its whole 32-byte header, which states 72 bytes: the
  // fault is the block's length, not the header's.
  const Case cases[] = {
      {"a rate of its own that no sub-block gives", Block(1000, 100, (kWhole & ~k8kHz) | kOwnRate),
       "WavPack: \"Invalid sample rate\""},
      {"a version no encoder wrote", old_version, "WavPack: \"Unsupported stream version\""},
      {"cut inside the first block", Cut(Block(), 40), "WavPack: \"Truncated block\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertiesOutcome(PropertiesOf(FileType::kWavPack, c.file)), c.outcome);
  }
}

}  // namespace
}  // namespace tagforge::formats::wavpack
