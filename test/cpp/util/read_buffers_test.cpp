// SPDX-License-Identifier: MIT
// Reading hands picture bytes out in buffers that may have held other bytes
// before (buffers given back once JavaScript let go of them): whatever they
// held, a read must give exactly the picture of the file it reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "io/buffer_pool.h"
#include "io/file_reader.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/view_stream.h"
#include "io/test_temp_dir.h"
#include "util/operations.h"
#include "support/copying_stream.h"

namespace tagforge::util {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> SpanBytes(const Bytes& b) { return std::vector<uint8_t>(b.span().begin(), b.span().end()); }

// An MP3 whose front cover is `cover`.
std::vector<uint8_t> Mp3WithCover(const std::vector<uint8_t>& cover) {
  ApiAudioTags tags;
  tags.image = ApiImage{Bytes(cover), ApiAudioImageType::kCoverFront, std::nullopt, std::nullopt};
  auto written = WriteTagsToBuffer(Bytes(Fixture("mp3_id3v24.mp3")), std::move(tags));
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

// As the Buffer finaliser does once JavaScript dropped the record; gives
// the storage of the buffers handed back.
std::set<const uint8_t*> GiveBack(ApiAudioTags& record) {
  std::set<const uint8_t*> storage;
  auto give = [&](Bytes& bytes) {
    std::vector<uint8_t> owned = std::move(bytes).TakeOwned();
    storage.insert(owned.data());
    io::GiveBackBuffer(std::move(owned));
  };
  if (record.image) give(record.image->data);
  if (record.all_images)
    for (auto& image : *record.all_images) give(image.data);
  return storage;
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
    auto old_record = ReadTagsFromBuffer(Bytes(old_file));
    ASSERT_TRUE(old_record.has_value());
    const std::set<const uint8_t*> old_storage = GiveBack(*old_record);
    ASSERT_EQ(old_storage.size(), 2u);

    auto record = from_path ? ReadTags(path) : ReadTagsFromBuffer(Bytes(new_file));
    ASSERT_TRUE(record.has_value()) << record.error().message;
    ASSERT_TRUE(record->image.has_value());
    ASSERT_TRUE(record->all_images.has_value());
    ASSERT_EQ(record->all_images->size(), 1u);
    const std::set<const uint8_t*> new_storage = {record->image->data.span().data(),
                                                  record->all_images->front().data.span().data()};
    EXPECT_EQ(new_storage, old_storage) << "the buffers given back were not used";
    EXPECT_TRUE(SpanBytes(record->image->data) == new_cover);
    EXPECT_TRUE(SpanBytes(record->all_images->front().data) == new_cover);
  }
  io::EmptyBufferPool();
}

// A memory stream that offers no view, as a file does not: readers must
// copy out what they read.
using tagforge::testing::CopyingStream;

// Bytes in memory are parsed in place through a view, regular files through
// a reader that keeps their position and length, other streams by copying
// out what is read; every fixture must load the same way through each, and
// leave the stream where the others leave it.
TEST(ReadBuffers, EveryFixtureLoadsTheSameInPlaceAsFromACopy) {
  size_t loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAGFORGE_FIXTURES)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = Fixture(entry.path().filename().string());
    CopyingStream copy(bytes);
    io::ViewStream view(bytes);
    auto file = io::FileStream::Open(entry.path().string(), io::OpenMode::kRead);
    ASSERT_TRUE(file.has_value());
    auto reader = io::FileReader::ForRegularFile(*file);
    ASSERT_TRUE(reader.has_value());
    auto from_copy = LoadTaggedFile(copy);
    auto in_place = LoadTaggedFile(view);
    auto from_file = LoadTaggedFile(*reader);
    ASSERT_EQ(in_place.has_value(), from_copy.has_value());
    ASSERT_EQ(from_file.has_value(), from_copy.has_value());
    EXPECT_EQ(*view.Position(), *copy.Position());
    EXPECT_EQ(*reader->Position(), *copy.Position());
    EXPECT_EQ(*reader->Position(), *file->Position()) << "the reader lost track of the file";
    if (!from_copy) {
      EXPECT_EQ(in_place.error().message, from_copy.error().message);
      EXPECT_EQ(from_file.error().message, from_copy.error().message);
      continue;
    }
    ++loaded;
    EXPECT_EQ(in_place->type, from_copy->type);
    EXPECT_TRUE(in_place->tags == from_copy->tags);
    EXPECT_EQ(from_file->type, from_copy->type);
    EXPECT_TRUE(from_file->tags == from_copy->tags);
  }
  EXPECT_GT(loaded, 0u) << "no fixture was found";
}

}  // namespace
}  // namespace tagforge::util
