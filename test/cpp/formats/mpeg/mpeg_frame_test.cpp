// SPDX-License-Identifier: MIT
#include "formats/mpeg/mpeg_frame.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"
#include "io/memory_stream.h"

namespace tagforge::formats::mpeg {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Zeros;

TEST(ParseFrameHeader, GivesFrameLengthsAndRefusesReservedFields) {
  struct {
    const char* name;
    Bytes header;
    uint32_t length;  // 0: not a header
    uint32_t sample_rate;
  } cases[] = {
      {"MPEG-1 layer III 128k 44.1 kHz", {0xFF, 0xFB, 0x90, 0x00}, 417, 44100},
      {"the same with padding", {0xFF, 0xFB, 0x92, 0x00}, 418, 44100},
      {"MPEG-1 layer III 32k 32 kHz", {0xFF, 0xFB, 0x18, 0xC4}, 144, 32000},
      {"MPEG-2 layer III 24k 16 kHz", {0xFF, 0xF3, 0x38, 0xC4}, 108, 16000},
      {"MPEG-2.5 layer III 8k 8 kHz", {0xFF, 0xE3, 0x18, 0xC4}, 72, 8000},
      {"MPEG-1 layer II 192k 48 kHz", {0xFF, 0xFD, 0xA4, 0x00}, 576, 48000},
      {"MPEG-1 layer I 384k 44.1 kHz", {0xFF, 0xFF, 0xC0, 0x00}, 416, 44100},
      {"MPEG-2 layer II 64k 22.05 kHz", {0xFF, 0xF5, 0x80, 0x00}, 417, 22050},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0, 0},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0, 0},
      {"free bit rate", {0xFF, 0xFB, 0x00, 0x00}, 0, 0},
      {"bit rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, 0, 0},
      {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x00}, 0, 0},
      {"no sync", {0xFF, 0x7B, 0x90, 0x00}, 0, 0},
      {"three bytes", {0xFF, 0xFB, 0x90}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = ParseFrameHeader(c.header);
    // A length of 0 in the table stands for a refusal, so this one check covers both kinds of row,
    // and a refused header has no fields to compare.
    ASSERT_EQ(h.has_value(), c.length != 0);
    if (!h) continue;
    EXPECT_EQ(h->length, c.length);
    EXPECT_EQ(h->sample_rate, c.sample_rate);
  }
}

// The frame length is 13 bits: the low two of byte 3, all of byte 4 and the top three of byte 5.
// Bytes 40 04 1F give 4 << 3 = 32. It counts the header too, so 00 DF, which gives 6, is under the
// 7-byte header, and 01 1F, which gives 8, is under the 9 bytes of a header with CRC.
TEST(ParseAdtsHeader, ChecksSyncLayerRateAndLength) {
  struct {
    const char* name;
    Bytes header;
    uint32_t length;  // 0: not a header
  } cases[] = {
      {"LC 16 kHz mono, 32 bytes", {0xFF, 0xF1, 0x60, 0x40, 0x04, 0x1F, 0xFC}, 32},
      {"MPEG-2 id bit", {0xFF, 0xF9, 0x60, 0x40, 0x04, 0x1F, 0xFC}, 32},
      {"layer bits set", {0xFF, 0xF3, 0x60, 0x40, 0x04, 0x1F, 0xFC}, 0},
      {"sampling index 13", {0xFF, 0xF1, 0x74, 0x40, 0x04, 0x1F, 0xFC}, 0},
      {"length under the header", {0xFF, 0xF1, 0x60, 0x40, 0x00, 0xDF, 0xFC}, 0},
      {"length under the header with CRC", {0xFF, 0xF0, 0x60, 0x40, 0x01, 0x1F, 0xFC}, 0},
      {"six bytes", {0xFF, 0xF1, 0x60, 0x40, 0x04, 0x1F}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = ParseAdtsHeader(c.header);
    ASSERT_EQ(h.has_value(), c.length != 0);
    if (h) {
      EXPECT_EQ(h->length, c.length);
    }
  }
}

// A candidate counts when a matching header stands where its frame ends, or when that place is at
// or past the end of the audio. The second rule lets a single frame, or one cut to 40 bytes, be
// found at 0.
TEST(FindFirstFrame, SkipsSyncsThatNoSecondFrameConfirms) {
  const Bytes frames = testing::MpegFrames(3);
  // Alone this parses as a 72-byte frame, so only the missing successor can rule it out.
  const Bytes lone_header = {0xFF, 0xE3, 0x18, 0xC4};
  const Bytes other_rate = {0xFF, 0xFB, 0x18, 0xC4};  // valid, 144 bytes, 32 kHz
  struct {
    const char* name;
    Bytes bytes;
    // No offset means the search must fail. The row with kFrameSearch zeros in front puts the
    // first frame exactly at the limit, which is already too far.
    std::optional<uint64_t> offset;
  } cases[] = {
      {"at the start", frames, 0},
      {"behind junk", Cat({Zeros(10), frames}), 10},
      {"a lone header in front", Cat({lone_header, Zeros(20), frames}), 24},
      // Its successor would begin inside the real frames at a wrong place.
      {"a header of another rate in front", Cat({other_rate, Zeros(6), frames}), 10},
      {"one frame that ends the audio", testing::MpegFrames(1), 0},
      {"a frame cut short", Bytes(frames.begin(), frames.begin() + 40), 0},
      {"junk only", Cat({{0xFF, 0xE0, 0xFF, 0xFF}, Zeros(300)}), std::nullopt},
      {"frames beyond the search", Cat({Zeros(kFrameSearch), frames}), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    // The region spans the whole stream here, so the end of the audio and the end of the bytes are
    // the same place.
    auto found = FindFirstFrame(stream, formats::FileType::kMpeg, Region{0, c.bytes.size()});
    if (!c.offset) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().Text(), "Mpeg: \"Failed to find an MPEG frame\"");
      continue;
    }
    ASSERT_TRUE(found.has_value()) << found.error().Text();
    EXPECT_EQ(*found, *c.offset);
  }
}

TEST(FindFirstFrame, StaysInsideTheAudioRegion) {
  // Frames lie only after the region's end (where the end tags begin): a
  // frame whose successor would be there is accepted, bytes there are not.
  const Bytes bytes = Cat({Zeros(50), testing::MpegFrames(2)});
  io::MemoryStream stream(bytes);
  // The region holds the 50 zeros alone; the valid frames right behind it must not be found.
  EXPECT_FALSE(FindFirstFrame(stream, formats::FileType::kMpeg, Region{0, 50}).has_value());
  // The region starts at 40, yet the answer is 50 and not 10: offsets count from the start of the
  // stream, not of the region.
  auto found = FindFirstFrame(stream, formats::FileType::kMpeg, Region{40, bytes.size() - 40});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, 50u);
}

TEST(FindFirstFrame, FindsAdtsFramesByTheirOwnHeader) {
  const Bytes bytes = Cat({Zeros(3), testing::AdtsFrames(3)});
  io::MemoryStream stream(bytes);
  auto found = FindFirstFrame(stream, formats::FileType::kAac, Region{0, bytes.size()});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, 3u);
  // MPEG frames must not pass for ADTS, and the error must name the type that was asked for. The
  // bytes are built in place, so the region's size comes from the frame size constant.
  io::MemoryStream mpeg(testing::MpegFrames(3));
  auto none = FindFirstFrame(mpeg, formats::FileType::kAac, Region{0, 3 * testing::kMpegFrameSize});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "Aac: \"Failed to find an ADTS frame\"");
}

}  // namespace
}  // namespace tagforge::formats::mpeg
