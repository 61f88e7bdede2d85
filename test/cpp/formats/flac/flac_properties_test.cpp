// SPDX-License-Identifier: MIT
// FLAC properties on streams built in code: STREAMINFO's values, and the
// count from the last frame when STREAMINFO's total is 0 — cut, damaged,
// padded with garbage that holds false frame syncs, tagged at the end, and
// with sizes that claim more than there is.
#include "formats/flac/flac_properties.h"

#include <gtest/gtest.h>

#include <memory>

#include "formats/flac/flac_builders.h"
#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/copying_stream.h"

namespace tagforge::formats::flac {
namespace {

using namespace testing;  // NOLINT

constexpr uint32_t kRate = 8000;

uint8_t Crc8(const Bytes& b) {
  uint8_t crc = 0;
  for (uint8_t x : b) {
    crc ^= x;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t Crc16(const Bytes& b) {
  uint16_t crc = 0;
  for (uint8_t x : b) {
    crc = static_cast<uint16_t>(crc ^ (x << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// The coded number of a frame header: UTF-8's scheme stretched to 7 bytes;
// with k bytes after the lead, 6 - k bits in the lead and 6 in each other.
Bytes Coded(uint64_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  int extra = 1;
  while (extra < 6 && n >> (6 - extra + 6 * extra) != 0) ++extra;
  Bytes out;
  const uint8_t marks = static_cast<uint8_t>(0xFF << (7 - extra));
  out.push_back(static_cast<uint8_t>(marks | (n >> (6 * extra))));
  for (int i = extra - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(0x80 | ((n >> (6 * i)) & 0x3F)));
  return out;
}

// A frame of `block` mono 16-bit samples (rate and size from STREAMINFO),
// its body `body` bytes of filler, both CRCs right.
Bytes Frame(uint64_t number, uint32_t block, bool variable = false, size_t body = 40) {
  Bytes f = {0xFF, static_cast<uint8_t>(0xF8 | (variable ? 1 : 0)), 0x70, 0x08};
  Bytes n = Coded(number);
  f.insert(f.end(), n.begin(), n.end());
  f.push_back(static_cast<uint8_t>((block - 1) >> 8));
  f.push_back(static_cast<uint8_t>(block - 1));
  f.push_back(Crc8(f));
  for (size_t i = 0; i < body; ++i) f.push_back(static_cast<uint8_t>(0x20 + i % 64));
  const uint16_t crc = Crc16(f);
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(static_cast<uint8_t>(crc));
  return f;
}

// STREAMINFO for 8 kHz mono 16-bit, with `total` samples and `max_frame`.
Bytes Info(uint64_t total, uint32_t max_frame = 0) {
  io::ByteWriter w;
  w.WriteU16Be(1024);
  w.WriteU16Be(1024);
  w.WriteU24Be(0);
  w.WriteU24Be(max_frame);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits total.
  const uint64_t packed = uint64_t{kRate} << 44 | uint64_t{0} << 41 | uint64_t{15} << 36 | total;
  w.WriteU32Be(static_cast<uint32_t>(packed >> 32));
  w.WriteU32Be(static_cast<uint32_t>(packed));
  w.WriteZeros(16);
  return BlockBytes(kStreamInfo, std::move(w).Take(), true);
}

Bytes Stream(const Bytes& info, std::initializer_list<Bytes> frames) {
  Bytes out = Cat({Text("fLaC"), info});
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Fixed blocks of 1024, the last one of 100.
Bytes Frames(uint64_t count, bool variable = false) {
  Bytes out;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t block = i + 1 == count ? 100 : 1024;
    Bytes f = Frame(variable ? i * 1024 : i, block, variable);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

io::Result<AudioProperties> PropertiesOf(const Bytes& bytes, bool view) {
  std::unique_ptr<io::Stream> s;
  if (view) {
    s = std::make_unique<io::MemoryStream>(bytes);
  } else {
    s = std::make_unique<tagforge::testing::CopyingStream>(bytes);
  }
  return ReadProperties(*s, FileType::kFlac);
}

TEST(FlacProperties, CountsFromTheLastFrameWhenStreamInfoHasNoTotal) {
  const Bytes five = Frames(5);
  const Bytes fake_sync = Frame(4000000, 1024);  // valid header, nothing leads to it
  Bytes cut = Stream(Info(0), {five});
  cut.resize(cut.size() - 10);
  Bytes with_id3v1 = Stream(Info(0), {five, Text("TAG"), Bytes(125, 'x')});
  struct {
    const char* name;
    Bytes stream;
    std::optional<uint64_t> samples;  // nullopt: not exact
  } cases[] = {
      {"the total STREAMINFO states", Stream(Info(123456), {five}), 123456},
      {"fixed blocks, the last shorter", Stream(Info(0), {five}), 4 * 1024 + 100},
      {"variable blocks: sample numbers", Stream(Info(0), {Frames(5, true)}), 4 * 1024 + 100},
      {"a single frame", Stream(Info(0), {Frame(0, 700)}), 700},
      {"the last frame cut: the frames before it", cut, 4 * 1024},
      {"an ID3v1 tag behind the frames", with_id3v1, 4 * 1024 + 100},
      {"garbage behind the frames with a false sync in it", Stream(Info(0), {five, Bytes(30, 0x55), fake_sync, Bytes(9, 1)}),
       4 * 1024},
      {"a STREAMINFO claiming 16 MiB frames", Stream(Info(0, 0xFFFFFF), {five}), 4 * 1024 + 100},
      {"no frame after the metadata", Stream(Info(0), {Bytes(300, 0x42)}), std::nullopt},
      {"no bytes after the metadata", Stream(Info(0), {}), std::nullopt},
  };
  for (const auto& c : cases) {
    for (bool view : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (view ? " (viewed)" : " (read)"));
      auto p = PropertiesOf(c.stream, view);
      ASSERT_TRUE(p.has_value()) << p.error().Text();
      EXPECT_EQ(p->exact, c.samples.has_value());
      EXPECT_EQ(p->samples, c.samples);
      EXPECT_EQ(p->sample_rate, kRate);
      EXPECT_EQ(p->channels, 1u);
      EXPECT_EQ(p->bits_per_sample, 16u);
      EXPECT_DOUBLE_EQ(p->duration_ms, static_cast<double>(c.samples.value_or(0)) * 1000.0 / kRate);
    }
  }
}

TEST(FlacProperties, ZeroHzIsAReadFailure) {
  Bytes s = Stream(Info(1000), {Frames(2)});
  // The rate is the top 20 bits of STREAMINFO's bytes 10 to 12.
  const size_t at = 4 + 4 + 10;
  s[at] = 0;
  s[at + 1] = 0;
  s[at + 2] &= 0x0F;
  auto p = PropertiesOf(s, true);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Text(), "Flac: \"Found a STREAMINFO block with no sample rate\"");
}

TEST(FlacFrameHeader, RefusesWhatDisagreesWithStreamInfoOrItsCrc) {
  flac::StreamInfo info;
  info.sample_rate = kRate;
  info.channels = 1;
  info.bits_per_sample = 16;
  const Bytes good = Frame(3, 1024);
  auto with = [&](size_t i, uint8_t v) {
    Bytes b = good;
    b[i] = v;
    return b;
  };
  struct {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"a good header", good, true},
      {"its CRC-8 wrong", with(7, static_cast<uint8_t>(good[7] ^ 1)), false},
      {"two channels", with(3, 0x18), false},
      {"24 bits", with(3, 0x0C), false},
      {"44.1 kHz stated", with(2, 0x79), false},
      {"reserved block size", with(2, 0x00), false},
      {"cut inside its number", Bytes(good.begin(), good.begin() + 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = ParseFrameHeader(c.bytes, info);
    EXPECT_EQ(h.has_value(), c.ok);
    if (h) {
      EXPECT_EQ(h->number, 3u);
      EXPECT_EQ(h->block, 1024u);
    }
  }
}

}  // namespace
}  // namespace tagforge::formats::flac
