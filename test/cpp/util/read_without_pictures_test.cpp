// SPDX-License-Identifier: MIT
// Reads without pictures on real files of the types whose tags let a
// picture be passed over: the picture's bytes are never read, from a stream
// that is read as a file is or from the parts of a Buffer that leave them
// out, and the record is the one read with pictures, less them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/copying_stream.h"
#include "support/manifest.h"
#include "util/buffer_parts.h"
#include "util/operations.h"

namespace tagforge::util {
namespace {

using tagforge::testing::LoadFixture;

struct Range {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool Meets(const Range& other) const { return offset < other.offset + other.size && other.offset < offset + size; }
};

uint64_t Overlap(const Range& a, const Range& b) {
  const uint64_t from = std::max(a.offset, b.offset);
  const uint64_t to = std::min(a.offset + a.size, b.offset + b.size);
  return to > from ? to - from : 0;
}

// What a walk over block, atom or chunk headers may read ahead of the
// headers it needs: io::WindowReader's first two windows (4 and 8 KiB).
constexpr uint64_t kWindowAhead = uint64_t{12} << 10;

// A stream that reads as a file does and notes every range it was read at.
class RecordingStream final : public testing::CopyingStream {
 public:
  using CopyingStream::CopyingStream;
  io::Result<size_t> Read(std::span<uint8_t> out) override {
    TF_ASSIGN_OR_RETURN(uint64_t at, inner_.Position());
    TF_ASSIGN_OR_RETURN(size_t got, inner_.Read(out));
    reads_.push_back({at, got});
    return got;
  }
  const std::vector<Range>& reads() const { return reads_; }

 private:
  std::vector<Range> reads_;
};

// A picture whose bytes are found in a file only where it is stored: a JPEG
// start, then bytes of no pattern a tag would hold.
std::vector<uint8_t> Picture(size_t size) {
  std::vector<uint8_t> out(size);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  std::copy(std::begin(head), std::end(head), out.begin());
  uint32_t x = 12345;
  for (size_t i = sizeof head; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// Where `picture`'s bytes stand in `file`.
Range Where(const std::vector<uint8_t>& file, const std::vector<uint8_t>& picture) {
  auto at = std::search(file.begin(), file.end(), picture.begin(), picture.end());
  EXPECT_NE(at, file.end());
  return {static_cast<uint64_t>(at - file.begin()), picture.size()};
}

ApiAudioTags Record(const std::vector<uint8_t>& picture) {
  ApiAudioTags tags;
  tags.title = "Listed";
  tags.image = ApiImage{Bytes(std::vector<uint8_t>(picture)), ApiAudioImageType::kCoverFront, "image/jpeg", {}};
  return tags;
}

std::vector<uint8_t> Tagged(const char* fixture, const std::vector<uint8_t>& picture) {
  auto written = WriteTagsToBuffer(Bytes(LoadFixture(fixture)), Record(picture));
  EXPECT_TRUE(written.has_value()) << fixture;
  if (!written) return {};
  auto span = written->span();
  return {span.begin(), span.end()};
}

// The types whose primary tag can be walked past a picture: ID3v2 in front
// (MPEG, ADTS) and in a chunk (WAV, AIFF), PICTURE blocks, the MP4 list,
// APE items (Monkey's Audio, WavPack, Musepack). An Ogg comment header is
// checked page by page when located: its pictures are only not decoded.
constexpr const char* kFiles[] = {"mp3_id3v24.mp3",    "aac_adts_id3v24.aac",       "wav_sox_info_latin1.wav",
                                  "aiff_id3.aiff",     "flac_mutagen.flac",         "m4a_faststart.m4a",
                                  "wavpack_ape.wv",    "ape_synthetic_id3v2.ape",   "mpc_sv8_ape.mpc"};

TEST(ReadWithoutPictures, NeverReadsThePicturesBytes) {
  const std::vector<uint8_t> picture = Picture(200 << 10);
  for (const char* name : kFiles) {
    const std::vector<uint8_t> file = Tagged(name, picture);
    const Range stored = Where(file, picture);
    RecordingStream stream(file);
    auto loaded = LoadTaggedFile(stream, ReadOptions{.pictures = false});
    ASSERT_TRUE(loaded.has_value()) << name;
    for (const tags::GenericTag& tag : loaded->tags) {
      EXPECT_TRUE(tag.pictures().empty()) << name;
      for (const tags::RawUnit& unit : tag.set_aside()) EXPECT_LT(unit.data.size(), picture.size()) << name;
    }
    // Walks over a container's headers read a small window ahead, which may
    // begin a picture; the picture itself is not read.
    uint64_t seen = 0;
    for (const Range& read : stream.reads()) seen += Overlap(read, stored);
    EXPECT_LE(seen, kWindowAhead) << name;
    // With pictures the same stream reads them.
    RecordingStream with(file);
    ASSERT_TRUE(LoadTaggedFile(with).has_value()) << name;
    EXPECT_TRUE(std::any_of(with.reads().begin(), with.reads().end(), [&](const Range& r) { return r.Meets(stored); }))
        << name;
  }
}

TEST(ReadWithoutPictures, ABuffersPartsNeedNotHoldThePicture) {
  constexpr uint64_t kMargin = uint64_t{64} << 10;
  const std::vector<uint8_t> picture = Picture(1 << 20);
  for (const char* name : kFiles) {
    const std::vector<uint8_t> file = Tagged(name, picture);
    const Range stored = Where(file, picture);
    auto whole = ReadTagsFromBuffer(Bytes(std::vector<uint8_t>(file)));
    ASSERT_TRUE(whole.has_value()) << name;
    ASSERT_TRUE(whole->image.has_value()) << name;

    // Every byte but the picture's, less a margin at each end that a walk
    // over headers may read ahead into.
    const Range hole{stored.offset + kMargin, stored.size - 2 * kMargin};
    BufferParts parts(file.size());
    parts.Add(0, Bytes(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(hole.offset))));
    parts.Add(hole.offset + hole.size,
              Bytes(std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(hole.offset + hole.size), file.end())));
    auto read = ReadTagsFromParts(parts, ReadOptions{.pictures = false});
    EXPECT_FALSE(parts.missed().has_value()) << name << ": asked for " << parts.missed()->size << " bytes at "
                                             << parts.missed()->offset;
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(read->title, whole->title) << name;
    EXPECT_FALSE(read->image.has_value()) << name;
    EXPECT_FALSE(read->all_images.has_value()) << name;

    // With pictures the read asks for them.
    parts.ClearMissed();
    static_cast<void>(ReadTagsFromParts(parts));
    ASSERT_TRUE(parts.missed().has_value()) << name;
    EXPECT_TRUE((Range{parts.missed()->offset, parts.missed()->size}.Meets(hole))) << name;
  }
}

}  // namespace
}  // namespace tagforge::util
