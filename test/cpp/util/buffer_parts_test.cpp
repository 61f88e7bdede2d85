// SPDX-License-Identifier: MIT
// The stream over parts of a Buffer reads as a view of the whole Buffer does
// wherever the parts hold what is asked for, and notes the first range that
// they do not; and reading a real file's tags from its parts either gives the
// whole Buffer's outcome or says what was missed.
#include "util/buffer_parts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/view_stream.h"
#include "util/operations.h"

namespace tagforge::util {
namespace {

using Range = BufferParts::Range;

std::vector<uint8_t> Numbered(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return out;
}

Bytes Slice(const std::vector<uint8_t>& bytes, Range range) {
  return Bytes(std::vector<uint8_t>(bytes.begin() + static_cast<long>(range.offset),
                                    bytes.begin() + static_cast<long>(range.end())));
}

// [0, 100) and [200, 300) of 1000 bytes, added out of order.
BufferParts TwoParts(const std::vector<uint8_t>& whole) {
  BufferParts parts(whole.size());
  parts.Add(200, Slice(whole, {200, 100}));
  parts.Add(0, Slice(whole, {0, 100}));
  return parts;
}

TEST(PartsStream, ReadsAndViewsAsTheWholeBufferWhereThePartsHoldTheBytes) {
  const std::vector<uint8_t> whole = Numbered(1000);
  BufferParts parts = TwoParts(whole);
  PartsStream stream(parts);
  io::ViewStream view(whole);
  struct Step {
    int64_t seek;  // from the start
    size_t read;
  };
  // Inside a part, up to a part's end, at and past the end of the Buffer.
  const Step steps[] = {{0, 10}, {50, 50}, {200, 100}, {250, 50}, {1000, 10}, {1200, 5}, {99, 0}};
  for (const Step& step : steps) {
    ASSERT_TRUE(stream.SeekTo(static_cast<uint64_t>(step.seek)).has_value());
    ASSERT_TRUE(view.SeekTo(static_cast<uint64_t>(step.seek)).has_value());
    std::vector<uint8_t> got(step.read), expected(step.read);
    auto n = stream.Read(got);
    ASSERT_TRUE(n.has_value()) << step.seek;
    EXPECT_EQ(*n, *view.Read(expected)) << step.seek;
    EXPECT_EQ(got, expected) << step.seek;
    EXPECT_EQ(*stream.Position(), *view.Position()) << step.seek;
  }
  EXPECT_EQ(*stream.Length(), 1000u);
  auto in_place = stream.View(210, 20);
  ASSERT_TRUE(in_place.has_value());
  EXPECT_EQ(std::vector<uint8_t>(in_place->begin(), in_place->end()),
            std::vector<uint8_t>(whole.begin() + 210, whole.begin() + 230));
  // Past the end there is no view of the whole Buffer either, and nothing
  // is missed.
  EXPECT_FALSE(stream.View(990, 20).has_value());
  EXPECT_FALSE(parts.missed().has_value());
}

TEST(PartsStream, NotesTheFirstRangeThatNoPartHoldsAndFailsIt) {
  const std::vector<uint8_t> whole = Numbered(1000);
  struct Case {
    const char* what;
    int64_t seek;
    size_t read;  // 0: a view of 30 bytes instead
    Range missed;
  };
  const Case cases[] = {
      {"a read between the parts", 120, 10, {120, 10}},
      {"a read across a part's end", 90, 20, {90, 20}},
      {"a read cut short by the end of the Buffer", 995, 20, {995, 5}},
      {"a view across a part's end", 280, 0, {280, 30}},
  };
  for (const Case& c : cases) {
    BufferParts parts = TwoParts(whole);
    PartsStream stream(parts);
    ASSERT_TRUE(stream.SeekTo(static_cast<uint64_t>(c.seek)).has_value());
    if (c.read > 0) {
      std::vector<uint8_t> out(c.read);
      EXPECT_FALSE(stream.Read(out).has_value()) << c.what;
      EXPECT_EQ(*stream.Position(), static_cast<uint64_t>(c.seek)) << c.what;
    } else {
      EXPECT_FALSE(stream.View(static_cast<uint64_t>(c.seek), 30).has_value()) << c.what;
    }
    // A later miss does not replace the first.
    std::vector<uint8_t> later(4);
    ASSERT_TRUE(stream.SeekTo(500).has_value());
    EXPECT_FALSE(stream.Read(later).has_value());
    ASSERT_TRUE(parts.missed().has_value()) << c.what;
    EXPECT_EQ(parts.missed()->offset, c.missed.offset) << c.what;
    EXPECT_EQ(parts.missed()->size, c.missed.size) << c.what;
  }
}

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReadTagsFromParts, GivesTheWholeBuffersOutcomeOrSaysWhatWasMissed) {
  for (const char* name : {"flac_tags_pictures.flac", "mp3_id3v24.mp3", "m4a_tags_covers.m4a",
                           "ogg_vorbis_tags_picture.ogg", "wav_info_after_data_ID3.wav", "wavpack_ape.wv"}) {
    const std::vector<uint8_t> file = Fixture(name);
    ASSERT_FALSE(file.empty()) << name;
    auto expected = ReadTagsFromBuffer(Bytes(std::vector<uint8_t>(file)));
    ASSERT_TRUE(expected.has_value()) << name;
    // The first and last 64 bytes only: every one of these files has tags
    // beyond them, and the read says where it went first.
    BufferParts few(file.size());
    few.Add(0, Slice(file, {0, 64}));
    few.Add(file.size() - 64, Slice(file, {file.size() - 64, 64}));
    static_cast<void>(ReadTagsFromParts(few));
    ASSERT_TRUE(few.missed().has_value()) << name;
    // Going back for what was missed until nothing is (each time all the
    // bytes up to the end of the missed range, at the latest the whole
    // file), the outcome is the whole Buffer's.
    BufferParts parts(file.size());
    parts.Add(0, Slice(file, {0, 64}));
    for (int round = 0; round < 100; ++round) {
      auto got = ReadTagsFromParts(parts);
      if (!parts.missed()) {
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(got->title, expected->title) << name;
        EXPECT_EQ(got->artists, expected->artists) << name;
        ASSERT_EQ(got->image.has_value(), expected->image.has_value()) << name;
        if (got->image) {
          auto a = got->image->data.span();
          auto b = expected->image->data.span();
          EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << name;
        }
        break;
      }
      const uint64_t end = std::min<uint64_t>(file.size(), parts.missed()->end() + 64);
      parts.Clear();
      parts.Add(0, Slice(file, {0, end}));
      ASSERT_LT(round, 99) << name << ": the read never had enough";
    }
  }
}

}  // namespace
}  // namespace tagforge::util
