// SPDX-License-Identifier: MIT
// Reading hands picture bytes out in buffers that may have held other bytes
// before (buffers given back once JavaScript let go of them): whatever they
// held, a read must give exactly the picture of the file it reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/buffer_pool.h"
#include "io/test_temp_dir.h"
#include "util/operations.h"

namespace tagforge::util {
namespace {

using records::ApiAudioTags;
using records::Bytes;

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> SpanBytes(const Bytes& b) { return std::vector<uint8_t>(b.span().begin(), b.span().end()); }

// An MP3 whose front cover is `cover`.
std::vector<uint8_t> Mp3WithCover(const std::vector<uint8_t>& cover) {
  ApiAudioTags tags;
  tags.image = records::ApiImage{Bytes(cover), records::ApiAudioImageType::kCoverFront, std::nullopt, std::nullopt};
  auto written = write_tags_to_buffer(Bytes(Fixture("mp3_id3v24.mp3")), std::move(tags));
  EXPECT_TRUE(written.has_value()) << written.error().message;
  return SpanBytes(*written);
}

// A JPEG start, then `fill` up to `size` bytes.
std::vector<uint8_t> Cover(size_t size, uint8_t fill) {
  std::vector<uint8_t> cover(size, fill);
  cover[0] = 0xFF;
  cover[1] = 0xD8;
  cover[2] = 0xFF;
  return cover;
}

// As the Buffer finaliser does once JavaScript dropped the record.
void GiveBack(ApiAudioTags& record) {
  if (record.image) io::GiveBackBuffer(std::move(record.image->data).TakeOwned());
  if (record.all_images)
    for (auto& image : *record.all_images) io::GiveBackBuffer(std::move(image.data).TakeOwned());
}

TEST(ReadBuffers, APictureReadIntoAReusedBufferIsThePictureOfThatFile) {
  const size_t size = io::kPooledBufferMin * 3;
  const std::vector<uint8_t> old_cover = Cover(size + 100, 0x11);
  const std::vector<uint8_t> new_cover = Cover(size, 0x22);
  const std::vector<uint8_t> old_file = Mp3WithCover(old_cover);
  const std::vector<uint8_t> new_file = Mp3WithCover(new_cover);
  tagforge::testing::TempDir dir;
  const std::string path = dir.File("new.mp3");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(new_file.data()),
                                              static_cast<std::streamsize>(new_file.size()));

  for (bool from_path : {false, true}) {
    SCOPED_TRACE(from_path ? "path" : "Buffer");
    io::EmptyBufferPool();
    auto old_record = read_tags_from_buffer(Bytes(old_file));
    ASSERT_TRUE(old_record.has_value());
    GiveBack(*old_record);
    ASSERT_GT(io::BufferPoolBytes(), 0u);

    auto record = from_path ? read_tags(path) : read_tags_from_buffer(Bytes(new_file));
    ASSERT_TRUE(record.has_value()) << record.error().message;
    EXPECT_EQ(io::BufferPoolBytes(), 0u) << "the buffers given back were not used";
    ASSERT_TRUE(record->image.has_value());
    ASSERT_TRUE(record->all_images.has_value());
    ASSERT_EQ(record->all_images->size(), 1u);
    EXPECT_TRUE(SpanBytes(record->image->data) == new_cover);
    EXPECT_TRUE(SpanBytes(record->all_images->front().data) == new_cover);
  }
  io::EmptyBufferPool();
}

}  // namespace
}  // namespace tagforge::util
