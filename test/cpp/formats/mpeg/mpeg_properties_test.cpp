// SPDX-License-Identifier: MIT
// The frame walk of MPEG audio and ADTS, and the properties of MPEG audio
// with and without an information frame, on streams built in code: junk
// between frames, a lost stream, cut last frames, and information frames
// that claim more than the stream holds.
#include "formats/mpeg/mpeg_properties.h"

#include <gtest/gtest.h>

#include <memory>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/copying_stream.h"

namespace tagforge::formats::mpeg {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Zeros;

// MPEG-2.5 layer III, 8 kHz: 576 samples a frame.
constexpr uint64_t kMpegSamples = 576;

// The subtraction is unsigned, so n must not exceed the size of b.
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

// ADTS frames of two raw data blocks each: 2048 samples.
Bytes TwoBlockAdts(size_t count) {
  Bytes out = testing::AdtsFrames(count);
  // The low two bits of byte 6 hold the number of raw data blocks less one: 0xFD ends in 01, so
  // two blocks of 1024 samples. The frame length lies in other bytes and stays valid.
  for (size_t f = 0; f < count; ++f) out[f * testing::kAdtsFrameSize + 6] = 0xFD;
  return out;
}

// The walk steps from frame to frame by their lengths and searches again when no matching header
// follows. A gap longer than the search ends it with complete false and the counts so far. A last
// frame cut short counts for MPEG but not for ADTS, and junk alone gives zero frames without an
// error.
TEST(WalkFrames, CountsEveryFrameOfTheStreamAndNothingElse) {
  const Bytes five = testing::MpegFrames(5);
  struct {
    const char* name;
    FileType type;
    Bytes audio;
    uint64_t frames;
    uint64_t samples;
    bool complete;
  } cases[] = {
      {"MPEG frames", FileType::kMpeg, five, 5, 5 * kMpegSamples, true},
      {"junk between two frames", FileType::kMpeg,
       Cat({testing::MpegFrames(2), Bytes(100, 0x33), testing::MpegFrames(3)}), 5, 5 * kMpegSamples, true},
      {"a false sync in the junk", FileType::kMpeg,
       Cat({testing::MpegFrames(2), {0xFF, 0xFB, 0x90, 0x00}, Bytes(20, 0x33), testing::MpegFrames(3)}), 5,
       5 * kMpegSamples, true},
      {"junk behind the last frame", FileType::kMpeg, Cat({five, Bytes(500, 0x33)}), 5, 5 * kMpegSamples, true},
      {"the stream lost for longer than the search", FileType::kMpeg,
       Cat({testing::MpegFrames(2), Zeros(kFrameSearch + 10), testing::MpegFrames(3)}), 2, 2 * kMpegSamples, false},
      {"a last MPEG frame cut short still counts", FileType::kMpeg, Cut(five, 30), 5, 5 * kMpegSamples, true},
      {"a frame of another stream ends it", FileType::kMpeg,
       Cat({five, {0xFF, 0xFB, 0x18, 0xC4}, Bytes(140, 0x33)}), 5, 5 * kMpegSamples, true},
      {"ADTS frames", FileType::kAac, testing::AdtsFrames(4), 4, 4 * 1024, true},
      {"ADTS frames of two blocks", FileType::kAac, TwoBlockAdts(3), 3, 3 * 2048, true},
      {"a last ADTS frame cut short does not count", FileType::kAac, Cut(testing::AdtsFrames(4), 5), 3, 3 * 1024,
       true},
      {"nothing but junk", FileType::kMpeg, Bytes(300, 0x33), 0, 0, false},
  };
  for (const auto& c : cases) {
    // Both kinds of stream must give the same counts, so a frame that is handled differently when
    // its bytes are copied out shows up here.
    for (bool view : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (view ? " (viewed)" : " (read)"));
      std::unique_ptr<io::Stream> s;
      if (view) {
        s = std::make_unique<io::MemoryStream>(c.audio);
      } else {
        s = std::make_unique<tagforge::testing::CopyingStream>(c.audio);
      }
      auto walk = WalkFrames(*s, c.type, Region{0, c.audio.size()});
      ASSERT_TRUE(walk.has_value());
      EXPECT_EQ(walk->frames, c.frames);
      EXPECT_EQ(walk->samples, c.samples);
      EXPECT_EQ(walk->complete, c.complete);
    }
  }
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono: 417 bytes and 1152 samples
// a frame; the Xing header 21 bytes in.
constexpr size_t kFrame = 417;
constexpr uint64_t kSamples = 1152;

// The last header byte, 0xC0, selects mono, which fixes where the Xing header goes. The fill
// touches only the bytes behind the four of the header.
Bytes Mpeg1Frame(uint8_t fill) {
  Bytes f = {0xFF, 0xFB, 0x90, 0xC0};
  f.resize(kFrame, fill);
  return f;
}

// An information frame: "Xing" or "Info" with the frame and byte counts,
// and a LAME tag with `delay` and `padding`.
Bytes InfoFrame(const char* magic, uint32_t frames, uint32_t bytes, uint32_t delay, uint32_t padding,
                uint8_t method) {
  Bytes f = Mpeg1Frame(0);
  // In a mono MPEG-1 frame 4 header bytes and 17 bytes of side information come first: 4 + 17 =
  // 21. A stereo frame has 32 bytes of side information, so the place would be 36.
  size_t at = 21;
  // Each call writes at the current place and moves it on, so the order of the calls is the
  // layout. Nothing checks the room: the fields take 16 + 24 = 40 bytes from byte 21, well inside
  // the 417.
  auto put = [&](const Bytes& b) {
    std::copy(b.begin(), b.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    at += b.size();
  };
  put(testing::Text(magic));
  // With only these two flags set, no seek table or quality field follows, so the LAME tag comes
  // straight after the byte count.
  put(testing::U32Be(3));  // frames and bytes
  put(testing::U32Be(frames));
  put(testing::U32Be(bytes));
  Bytes lame = testing::Text("LAME3.100");
  lame.resize(24, 0);
  // The version text fills bytes 0 to 8. The low half of byte 9 is the method: the rows use 1 for
  // constant and 4 for variable bit rate.
  lame[9] = method;
  // Delay and padding are 12 bits each, packed into three bytes, so both must stay under 4096.
  // Delay 576 (0x240) and padding 700 (0x2BC) become 24 02 BC.
  lame[21] = static_cast<uint8_t>(delay >> 4);
  lame[22] = static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8);
  lame[23] = static_cast<uint8_t>(padding);
  put(lame);
  return f;
}

// The first frame comes on top of the given count. Fills from 0x10 up differ by frame and, for the
// few frames used here, stay far from 0xFF, so no payload looks like a sync.
Bytes Mpeg1Stream(const Bytes& first, size_t frames) {
  Bytes out = first;
  for (size_t i = 0; i < frames; ++i) {
    Bytes f = Mpeg1Frame(static_cast<uint8_t>(0x10 + i));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(MpegProperties, TrustsAnInformationFrameOnlyAsFarAsTheStreamBearsItOut) {
  // The stated bytes include the information frame itself: 11 * 417 = 4587 for ten audio frames.
  // With six audio frames the stream holds 7 * 417 = 2919, which shows that it was cut.
  const uint32_t whole = 11 * kFrame;
  struct {
    const char* name;
    Bytes stream;
    uint64_t samples;
    std::optional<uint32_t> delay;
    std::optional<uint32_t> padding;
    const char* mode;
    uint64_t audio_frames;
  } cases[] = {
      {"the Xing frame count, delay and padding taken off",
       Mpeg1Stream(InfoFrame("Xing", 10, whole, 576, 700, 4), 10), 10 * kSamples - 576 - 700, 576, 700, "VBR", 10},
      {"an Info frame: constant bit rate", Mpeg1Stream(InfoFrame("Info", 10, whole, 576, 700, 1), 10),
       10 * kSamples - 576 - 700, 576, 700, "CBR", 10},
      {"a count the audio cannot hold: the frames are walked",
       Mpeg1Stream(InfoFrame("Xing", 0xFFFFFFFF, whole, 576, 700, 4), 10), 10 * kSamples - 576 - 700, 576, 700,
       "VBR", 10},
      {"a stream cut short of its stated bytes: walked, its padding gone",
       Mpeg1Stream(InfoFrame("Xing", 10, whole, 576, 700, 4), 6), 6 * kSamples - 576 - 529, 576, std::nullopt,
       "VBR", 6},
      {"no information frame: every frame counts", Mpeg1Stream(Mpeg1Frame(1), 9), 10 * kSamples, std::nullopt,
       std::nullopt, "CBR", 10},
  };
  // A sound count gives 10 * 1152 - 576 - 700 = 10244 samples. An impossible frame count is
  // replaced by the walked one, but delay and padding still apply. In the cut stream the end that
  // held the padding is gone, so the padding is unset and 529 is taken off instead: 6 * 1152 - 576
  // - 529 = 5807.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream s(c.stream);
    auto p = ReadProperties(s, FileType::kMpeg);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    // The count is exact in the walked rows as well, not only where the information frame is
    // believed.
    EXPECT_TRUE(p->exact);
    EXPECT_EQ(p->samples, c.samples);
    EXPECT_EQ(p->encoder_delay, c.delay);
    EXPECT_EQ(p->encoder_padding, c.padding);
    EXPECT_EQ(p->bitrate_mode, c.mode);
    EXPECT_EQ(p->codec, "MP3");
    EXPECT_EQ(p->sample_rate, 44100u);
    EXPECT_EQ(p->channels, 1u);
    // Over the audio frames alone: the information frame holds none.
    EXPECT_NEAR(p->bitrate, static_cast<double>(c.audio_frames * kFrame * 8) / p->duration_ms, 1e-9);
  }
}

TEST(MpegFamilyProperties, AStreamWithoutFramesOrChannelsIsAReadFailure) {
  Bytes no_channels = testing::AdtsFrames(3);
  // The channel configuration is three bits across two bytes: the lowest of byte 2 and the top two
  // of byte 3. The masks clear just those, so the length bits in byte 3 survive and the frames are
  // still found; the failure comes from the channels alone.
  for (size_t f = 0; f < 3; ++f) {
    no_channels[f * testing::kAdtsFrameSize + 2] &= 0xFE;  // channel configuration 0
    no_channels[f * testing::kAdtsFrameSize + 3] &= 0x3F;
  }
  struct {
    const char* name;
    FileType type;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"ADTS leaving its channels to the audio", FileType::kAac, no_channels,
       "Aac: \"Found an ADTS stream without a channel configuration\""},
      {"no MPEG frame at all", FileType::kMpeg, Bytes(400, 0x33), "Mpeg: \"Failed to find an MPEG frame\""},
      {"no ADTS frame at all", FileType::kAac, Bytes(400, 0x33), "Aac: \"Failed to find an ADTS frame\""},
  };
  // Finding no frames is an error here, although the walk itself reports it as a count of zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream s(c.bytes);
    auto p = ReadProperties(s, c.type);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace tagforge::formats::mpeg
