// SPDX-License-Identifier: MIT
#include "io/file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using tagforge::testing::TempDir;

std::string Answer(Result<uint64_t> r) { return r ? std::to_string(*r) : "error " + r.error().Text(); }

// The reader remembers what the file would say; every step goes to a reader
// and to a plain stream of the same file, and every answer and every byte
// read must agree. The plain reader also keeps the system's own idea of the
// position; the positional one leaves the handle's position alone.
TEST(FileReader, AnswersAsTheFileStreamDoes) {
  for (const bool positional : {false, true}) {
    SCOPED_TRACE(positional ? "positional" : "plain");
    TempDir dir;
    const std::string path = dir.Write("f", "0123456789");
    auto plain = FileStream::Open(path, OpenMode::kRead);
    auto file = FileStream::Open(path, OpenMode::kRead);
    ASSERT_TRUE(plain.has_value() && file.has_value());
    auto reader = positional ? FileReader::PositionalForRegularFile(*file) : FileReader::ForRegularFile(*file);
    ASSERT_TRUE(reader.has_value());
    struct Step {
      SeekFrom from;
      int64_t offset;
      size_t read;
    };
    const Step steps[] = {
        {SeekFrom::kStart, 0, 4},   {SeekFrom::kCurrent, 0, 3},  {SeekFrom::kCurrent, 2, 10},
        {SeekFrom::kEnd, -3, 2},    {SeekFrom::kEnd, 5, 4},      {SeekFrom::kStart, -1, 1},
        {SeekFrom::kCurrent, -100, 1}, {SeekFrom::kStart, 1, 0},  {SeekFrom::kCurrent, -1, 2},
        {SeekFrom::kEnd, -10, 1},   {SeekFrom::kEnd, -11, 1},    {SeekFrom::kCurrent, 9, 1},
        {SeekFrom::kCurrent, std::numeric_limits<int64_t>::min(), 1},
        {SeekFrom::kStart, std::numeric_limits<int64_t>::max(), 1},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << "from " << int(s.from) << " offset " << s.offset);
      EXPECT_EQ(Answer(reader->Seek(s.from, s.offset)), Answer(plain->Seek(s.from, s.offset)));
      std::vector<uint8_t> a(s.read, 0xEE), b(s.read, 0xEE);
      EXPECT_EQ(Answer(reader->Read(a)), Answer(plain->Read(b)));
      EXPECT_EQ(a, b);
      EXPECT_EQ(Answer(reader->Position()), Answer(plain->Position()));
      if (!positional) {
        EXPECT_EQ(Answer(reader->Position()), std::to_string(::lseek(file->fd(), 0, SEEK_CUR)));
      }
      EXPECT_EQ(Answer(reader->Length()), Answer(plain->Length()));
    }
    // A handle opened for reading refuses writes and cuts; nothing moves.
    ASSERT_TRUE(reader->SeekTo(2).has_value());
    EXPECT_FALSE(reader->Write(std::vector<uint8_t>{1}).has_value());
    EXPECT_FALSE(reader->Truncate(1).has_value());
    EXPECT_EQ(*reader->Position(), 2u);
    EXPECT_EQ(*reader->Length(), 10u);
  }
}

TEST(FileReader, OnlyForRegularFiles) {
  TempDir dir;
  // No handle of anything else can be had to make a reader of: opening a
  // directory or a device already fails.
  for (const std::string& path : {dir.path().string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(FileStream::Open(path, OpenMode::kRead).has_value());
  }
  auto file = FileStream::Open(dir.Write("f.bin", "abc"), OpenMode::kRead);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(FileReader::ForRegularFile(*file).has_value());
}

}  // namespace
}  // namespace tagforge::io
