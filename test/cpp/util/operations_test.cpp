// SPDX-License-Identifier: MIT
// The operation frames on bytes and paths that no container recognises, and
// the saving loop on its own: which texts come back, that borrowed bytes are
// let go before an operation returns, and that failures leave files alone.
// Then the frames over real files, and reading into buffers that held other
// bytes before and through each kind of stream.
#include "util/operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/container.h"
#include "io/buffer_pool.h"
#include "io/file_reader.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/test_temp_dir.h"
#include "io/view_stream.h"
#include "support/copying_stream.h"
#include "support/ogg_builders.h"

namespace tagforge::util {
namespace {

using tagforge::testing::BytesOf;
using tagforge::testing::ReadFileText;
using tagforge::testing::TempDir;

// Both texts are compared whole with the message of a failed operation, so the wording is fixed
// here to the letter. The cover text is its own prefix followed by the plain read text, which
// shows that the cover writers wrap the error of the step beneath them.
constexpr const char* kReadFailed = "Failed to read audio file";
constexpr const char* kCoverReadFailed = "Failed to write cover image to buffer: Failed to read audio file";
const std::string kMissing = "No such file or directory (os error 2)";

// Bytes that no container claims: plain text, and nothing at all.
const std::string kUnrecognised[] = {"hello world", ""};

class FlagHold : public BorrowHold {
 public:
  explicit FlagHold(bool* released) : released_(released) {}
  ~FlagHold() override { *released_ = true; }

 private:
  bool* released_;
};

// Borrowed bytes over `text` whose release sets `*released`.
Bytes Borrowed(const std::string& text, bool* released) {
  *released = false;
  // Nothing is copied here: the Bytes point into `text`, which must stay alive and unchanged until
  // the hold is destroyed. The flag is set to false first, so a true left by an earlier borrow
  // cannot pass for a release of this one.
  return Bytes::Borrow(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       std::make_unique<FlagHold>(released));
}

// Folds both outcomes into one string, so a test can state success or failure in a single
// comparison. An unexpected success then shows up as "<success>" against the expected error text,
// and error() is not called on a result that holds a value.
template <typename T>
std::string MessageOf(const OpResult<T>& r) {
  return r.has_value() ? std::string("<success>") : r.error().message;
}

ApiAudioTags RecordWithPictures(Bytes image, Bytes other) {
  ApiAudioTags tags;
  tags.title = "t";
  tags.image = ApiImage{std::move(image), ApiAudioImageType::kCoverFront, {}, {}};
  std::vector<ApiImage> all;
  all.push_back(ApiImage{std::move(other), ApiAudioImageType::kArtist, {}, {}});
  tags.all_images = std::move(all);
  return tags;
}

TEST(BufferOperations, UnrecognisedBytesFailWithTheLoadingTextAndAreReleasedBeforeReturning) {
  const std::string picture = "\x89PNG\r\n\x1A\n";
  for (const std::string& content : kUnrecognised) {
    SCOPED_TRACE(::testing::PrintToString(content));
    bool file_released = false, picture_released = false, other_released = false;
    // Each pair is read within the call's full expression, after the
    // operation has returned but before its by-value arguments are destroyed.
    struct Seen {
      std::string message;
      bool released;
    };
    const std::pair<const char*, std::function<Seen()>> ops[] = {
        {"ReadTagsFromBuffer",
         [&] {
           return Seen{MessageOf(ReadTagsFromBuffer(Borrowed(content, &file_released))), file_released};
         }},
        {"WriteTagsToBuffer",
         [&] {
           return Seen{MessageOf(WriteTagsToBuffer(Borrowed(content, &file_released),
                                                   RecordWithPictures(Borrowed(picture, &picture_released),
                                                                      Borrowed(picture, &other_released)))),
                       file_released && picture_released && other_released};
         }},
        {"ClearTagsToBuffer",
         [&] {
           return Seen{MessageOf(ClearTagsToBuffer(Borrowed(content, &file_released))), file_released};
         }},
        {"ReadCoverImageFromBuffer",
         [&] {
           return Seen{MessageOf(ReadCoverImageFromBuffer(Borrowed(content, &file_released))), file_released};
         }},
    };
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(name);
      Seen seen = op();
      EXPECT_EQ(seen.message, kReadFailed);
      EXPECT_TRUE(seen.released) << "borrowed bytes outlived the operation";
    }
    Seen cover = [&] {
      return Seen{
          MessageOf(WriteCoverImageToBuffer(Borrowed(content, &file_released), Borrowed(picture, &picture_released))),
          file_released && picture_released};
    }();
    EXPECT_EQ(cover.message, kCoverReadFailed);
    EXPECT_TRUE(cover.released);
  }
}

TEST(BufferOperations, OwnedBytesFailTheSameWay) {
  EXPECT_EQ(MessageOf(ReadTagsFromBuffer(Bytes(BytesOf("hello world")))), kReadFailed);
  EXPECT_EQ(MessageOf(WriteTagsToBuffer(Bytes(BytesOf("hello")), ApiAudioTags{})), kReadFailed);
  EXPECT_EQ(MessageOf(ClearTagsToBuffer(Bytes())), kReadFailed);
  EXPECT_EQ(MessageOf(ReadCoverImageFromBuffer(Bytes())), kReadFailed);
  EXPECT_EQ(MessageOf(WriteCoverImageToBuffer(Bytes(), Bytes(BytesOf("GIF89a")))), kCoverReadFailed);
}

// Runs every path operation on `path` and returns their messages in the
// order ReadTags, WriteTags, ClearTags, ReadCoverImageFromFile,
// WriteCoverImageToFile.
std::vector<std::string> PathMessages(const std::string& path, bool* picture_released) {
  static const std::string picture = "GIF89a";
  std::vector<std::string> out;
  out.push_back(MessageOf(ReadTags(path)));
  out.push_back(MessageOf(WriteTags(path, ApiAudioTags{})));
  out.push_back(MessageOf(ClearTags(path)));
  out.push_back(MessageOf(ReadCoverImageFromFile(path)));
  // Read inside the same full expression, before the argument is destroyed.
  auto cover = [&] {
    auto r = WriteCoverImageToFile(path, Borrowed(picture, picture_released));
    return std::pair{MessageOf(r), *picture_released};
  }();
  *picture_released = cover.second;
  out.push_back(cover.first);
  return out;
}

TEST(PathOperations, MissingOrNulPathGivesTheOpenOrReadTextAndCreatesNothing) {
  TempDir dir;
  const std::string nul_text = "file name contained an unexpected NUL byte";
  struct Case {
    const char* what;
    std::string path;
    std::string host_text;
  };
  const Case cases[] = {
      {"missing", dir.File("missing.mp3"), kMissing},
      {"missing folder", dir.File("no/such.mp3"), kMissing},
      {"NUL", dir.File("a") + std::string("\0.mp3", 5), nul_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool released = false;
    const std::vector<std::string> expected = {
        "Failed to open file: " + c.host_text, "Failed to open file: " + c.host_text,
        "Failed to open file: " + c.host_text, "Failed to read file: " + c.host_text,
        "Failed to read file: " + c.host_text};
    EXPECT_EQ(PathMessages(c.path, &released), expected);
    EXPECT_TRUE(released) << "the picture outlived WriteCoverImageToFile";
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PathOperations, UnrecognisedFileFailsAfterOpeningAndStaysAsItWas) {
  TempDir dir;
  const std::string path = dir.Write("notes.mp3", "hello world");
  // The state is taken before the operations run, because comparing the text alone would miss a
  // writer that puts the same bytes back. Seconds and nanoseconds of the modification time are
  // both compared afterwards.
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  bool released = false;
  const std::vector<std::string> expected = {kReadFailed, kReadFailed, kReadFailed, kReadFailed,
                                             kCoverReadFailed};
  EXPECT_EQ(PathMessages(path, &released), expected);
  EXPECT_TRUE(released);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(ReadFileText(path), "hello world");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(PathOperations, ADirectoryCannotBeOpenedForWritingOrReadWhole) {
  TempDir dir;
  const std::string path = dir.path().string();
  const std::string is_dir = "Is a directory (os error 21)";
  // Every operation stops when it opens the path, before reading.
  EXPECT_EQ(MessageOf(ReadTags(path)), "Failed to open file: " + is_dir);
  EXPECT_EQ(MessageOf(WriteTags(path, ApiAudioTags{})), "Failed to open file: " + is_dir);
  EXPECT_EQ(MessageOf(ClearTags(path)), "Failed to open file: " + is_dir);
  EXPECT_EQ(MessageOf(ReadCoverImageFromFile(path)), "Failed to read file: " + is_dir);
  EXPECT_EQ(MessageOf(WriteCoverImageToFile(path, Bytes(BytesOf("GIF89a")))), "Failed to read file: " + is_dir);
}

TEST(PathOperations, WritersOpenForWritingBeforeReadingAnything) {
  if (tagforge::testing::RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const std::string path = dir.Write("song.mp3", "hello world");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string denied = "Failed to open file: Permission denied (os error 13)";
  // Readers get past opening; the writers stop there, before loading.
  EXPECT_EQ(MessageOf(ReadTags(path)), kReadFailed);
  EXPECT_EQ(MessageOf(WriteTags(path, ApiAudioTags{})), denied);
  EXPECT_EQ(MessageOf(ClearTags(path)), denied);
  EXPECT_EQ(ReadFileText(path), "hello world");
}

TEST(PathOperations, AFifoOrAnEndlessDeviceFailsWhenOpened) {
  // A FIFO without a writer would hold the call at its opening, a device
  // that never ends at its reading: each operation fails before either.
  TempDir dir;
  const std::string fifo = dir.File("pipe.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> paths = {fifo};
  if (::access("/dev/zero", R_OK | W_OK) == 0) paths.push_back("/dev/zero");
  const std::string host = "Illegal seek (os error 29)";
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    bool released = false;
    const std::vector<std::string> expected = {"Failed to open file: " + host, "Failed to open file: " + host,
                                               "Failed to open file: " + host, "Failed to read file: " + host,
                                               "Failed to read file: " + host};
    EXPECT_EQ(PathMessages(path, &released), expected);
    EXPECT_TRUE(released) << "the picture outlived WriteCoverImageToFile";
  }
}

// A memory stream that logs the seeks made on it and can be told to fail them.
class SeekLog : public tagforge::testing::CopyingStream {
 public:
  explicit SeekLog(std::string content, bool fail_seeks = false)
      : CopyingStream(BytesOf(content)), fail_seeks_(fail_seeks) {}
  // The seek is logged before the failure is decided, so a refused seek counts too. The test of a
  // failing destination depends on this: it expects exactly one entry although that seek did not
  // succeed.
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override {
    seeks.push_back({from, offset});
    if (fail_seeks_) return io::Error::FromErrno(ESPIPE);
    return inner_.Seek(from, offset);
  }

  std::vector<std::pair<io::SeekFrom, int64_t>> seeks;

 private:
  bool fail_seeks_;
};

TEST(LoadTaggedFile, AnInputOutputErrorWhileRecognisingIsAGuessFailure) {
  class FailingReads : public io::Stream {
   public:
    io::Result<size_t> Read(std::span<uint8_t>) override { return io::Error::FromErrno(EIO); }
    io::Status Write(std::span<const uint8_t>) override { return io::Error::FromErrno(EIO); }
    io::Result<uint64_t> Seek(io::SeekFrom, int64_t) override { return uint64_t{0}; }
    io::Result<uint64_t> Position() override { return uint64_t{0}; }
    io::Result<uint64_t> Length() override { return uint64_t{4096}; }
    io::Status Truncate(uint64_t) override { return io::Error::FromErrno(EIO); }
  } failing;
  auto guess = LoadTaggedFile(failing);
  EXPECT_EQ(MessageOf(guess), "Failed to guess file type");
  // The fixed text stands for the error underneath, which goes along.
  ASSERT_FALSE(guess.has_value());
  EXPECT_EQ(guess.error().cause, "Input/output error (os error 5)");
  io::MemoryStream text(BytesOf("hello world"));
  auto read = LoadTaggedFile(text);
  EXPECT_EQ(MessageOf(read), kReadFailed);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().cause, "No format could be determined from the provided file");
}

TEST(SaveAllTags, NoTagsMeansNothingIsTouched) {
  formats::TaggedFile file = formats::EmptyTaggedFile(formats::FileType::kMpeg);
  SeekLog destination("hello world");
  ASSERT_TRUE(destination.Seek(io::SeekFrom::kStart, 5).has_value());
  destination.seeks.clear();
  EXPECT_TRUE(SaveAllTags(file, destination).has_value());
  EXPECT_TRUE(destination.seeks.empty());
  EXPECT_EQ(std::string(destination.bytes().begin(), destination.bytes().end()), "hello world");
}

TEST(SaveAllTags, RewindsBeforeTheFirstSaveAndStopsAtTheFirstError) {
  formats::TaggedFile file = formats::EmptyTaggedFile(formats::FileType::kMpeg);
  file.tags.emplace_back(tags::TagFormat::kId3v2);
  file.tags.emplace_back(tags::TagFormat::kId3v1);
  {
    SeekLog failing("hello world", /*fail_seeks=*/true);
    auto saved = SaveAllTags(file, failing);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().Text(), "Illegal seek (os error 29)");
    ASSERT_EQ(failing.seeks.size(), 1u) << "the loop must end at the first error";
    EXPECT_EQ(failing.seeks[0], std::pair(io::SeekFrom::kStart, int64_t{0}));
  }
  {
    // Content no container claims: the save procedure recognises it again and
    // gives up on the first tag.
    SeekLog unrecognised("hello world");
    ASSERT_TRUE(unrecognised.Seek(io::SeekFrom::kStart, 7).has_value());
    unrecognised.seeks.clear();
    auto saved = SaveAllTags(file, unrecognised);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().Text(), "No format could be determined from the provided file");
    ASSERT_FALSE(unrecognised.seeks.empty());
    EXPECT_EQ(unrecognised.seeks[0], std::pair(io::SeekFrom::kStart, int64_t{0}));
    EXPECT_EQ(std::string(unrecognised.bytes().begin(), unrecognised.bytes().end()), "hello world");
  }
}


// ---------------------------------------------------------------------------
// The same frames over files that the containers read and save.

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. A missing file therefore gives an empty vector with the failure noted, and
  // several callers assert that it is not empty before they go on.
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

Bytes BorrowedOver(const std::vector<uint8_t>& v, bool* released) {
  *released = false;
  return Bytes::Borrow(v.data(), v.size(), std::make_unique<FlagHold>(released));
}

ApiAudioTags TitleOnly(const std::string& title) {
  ApiAudioTags tags;
  tags.title = title;
  return tags;
}

TEST(FileOperations, PathAndBufferWritersGiveTheSameBytesAndLeaveTheCallersBytesAlone) {
  const std::vector<uint8_t> original = Fixture("mp3_id3v24.mp3");
  ASSERT_FALSE(original.empty());
  const std::vector<uint8_t> before = original;

  bool released = false;
  auto buffer = WriteTagsToBuffer(BorrowedOver(original, &released), TitleOnly("Nieuw"));
  ASSERT_TRUE(buffer.has_value()) << buffer.error().message;
  EXPECT_EQ(original, before);
  ASSERT_NE(Str(std::vector<uint8_t>(buffer->span().begin(), buffer->span().end())), Str(original));

  TempDir dir;
  const std::string path = dir.Write("song.mp3", Str(original));
  auto in_place = WriteTags(path, TitleOnly("Nieuw"));
  ASSERT_TRUE(in_place.has_value()) << in_place.error().message;
  const std::string written = ReadFileText(path);
  EXPECT_EQ(written, std::string(buffer->span().begin(), buffer->span().end()));

  auto reread = ReadTags(path);
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(reread->title, "Nieuw");
  EXPECT_EQ(reread->album, "Harbour Lights");  // absent fields are left alone
}

// A save into a Buffer lets the pages of its copy of a large file go while
// the result fills: what it still reads must be there. An Opus file of 24
// MiB of pages whose header grows, so that every page behind it moves and is
// renumbered, gives the same bytes from room that lets go, from owned bytes
// and by path.
TEST(FileOperations, ABufferSaveThatLetsItsCopyGoGivesThePathSavesBytes) {
  uint32_t sequence = 0;
  std::vector<uint8_t> original = Fixture("opus_tags_picture.opus");
  ASSERT_FALSE(original.empty());
  // The fixture's own pages end with one flagged as the last: ours follow
  // under another serial number, pages of a stream multiplexed after it.
  namespace build = testing::ogg;
  const std::vector<uint8_t> more = build::AudioPages(build::AudioPackets(90000, 255), 0x5151, sequence);
  original.insert(original.end(), more.begin(), more.end());
  ASSERT_GT(original.size(), io::kPooledBufferMax);
  const auto grown = [] {
    ApiAudioTags tags;
    tags.title = std::string(100000, 'g');
    return tags;
  };

  uint8_t* fill = nullptr;
  Bytes room = Bytes::Unfilled(original.size(), &fill);
  std::copy(original.begin(), original.end(), fill);
  auto let_go = WriteTagsToBuffer(std::move(room), grown());
  ASSERT_TRUE(let_go.has_value()) << let_go.error().message;
  auto owned = WriteTagsToBuffer(Bytes(std::vector<uint8_t>(original)), grown());
  ASSERT_TRUE(owned.has_value()) << owned.error().message;
  EXPECT_TRUE(std::ranges::equal(let_go->span(), owned->span()));

  TempDir dir;
  const std::string path = dir.Write("big.opus", Str(original));
  ASSERT_TRUE(WriteTags(path, grown()).has_value());
  EXPECT_TRUE(std::ranges::equal(BytesOf(ReadFileText(path)), let_go->span()));
  EXPECT_NE(let_go->size(), original.size());

  // A picture larger than the pool's buffers: the tag rendered for the save
  // lets its pages go as it is copied into the result.
  std::vector<uint8_t> picture(io::kPooledBufferMax + 12345, 0x5A);
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(png), std::end(png), picture.begin());
  auto with_cover = WriteCoverImageToBuffer(Bytes(std::vector<uint8_t>(original)), Bytes(std::vector<uint8_t>(picture)));
  ASSERT_TRUE(with_cover.has_value()) << with_cover.error().message;
  const std::string cover_path = dir.Write("cover.opus", Str(original));
  ASSERT_TRUE(WriteCoverImageToFile(cover_path, Bytes(std::vector<uint8_t>(picture))).has_value());
  EXPECT_TRUE(std::ranges::equal(BytesOf(ReadFileText(cover_path)), with_cover->span()));
  auto back = ReadCoverImageFromFile(cover_path);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_TRUE(std::ranges::equal((*back)->span(), picture));
}

TEST(FileOperations, PathAndBufferClearersGiveTheSameBytes) {
  const std::vector<uint8_t> original = Fixture("mp3_id3v2_id3v1_ape.mp3");
  ASSERT_FALSE(original.empty());
  auto buffer = ClearTagsToBuffer(Bytes(std::vector<uint8_t>(original)));
  ASSERT_TRUE(buffer.has_value()) << buffer.error().message;

  TempDir dir;
  const std::string path = dir.Write("song.mp3", Str(original));
  auto in_place = ClearTags(path);
  ASSERT_TRUE(in_place.has_value()) << in_place.error().message;
  EXPECT_EQ(ReadFileText(path), std::string(buffer->span().begin(), buffer->span().end()));
  EXPECT_LT(ReadFileText(path).size(), original.size());

  auto reread = ReadTags(path);
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  // No primary tag is left: the ID3v1 tag at the end shows.
  EXPECT_EQ(reread->title, "Three Tags (ID3v1)");
}

TEST(FileOperations, CoverWrittenToAFileReadsBackWithTheMimeTypeOfItsBytes) {
  const std::vector<uint8_t> original = Fixture("mp3_id3v24.mp3");
  const std::vector<uint8_t> png = Fixture("images/indexed16.png");
  ASSERT_FALSE(png.empty());
  TempDir dir;
  const std::string path = dir.Write("song.mp3", Str(original));

  bool released = false;
  auto stored = [&] {
    auto r = WriteCoverImageToFile(path, BorrowedOver(png, &released));
    return std::pair{MessageOf(r), released};
  }();
  EXPECT_EQ(stored, std::pair(std::string("<success>"), true));
  auto from_buffer = WriteCoverImageToBuffer(Bytes(std::vector<uint8_t>(original)), Bytes(std::vector<uint8_t>(png)));
  ASSERT_TRUE(from_buffer.has_value()) << from_buffer.error().message;
  EXPECT_EQ(ReadFileText(path), std::string(from_buffer->span().begin(), from_buffer->span().end()));

  auto cover = ReadCoverImageFromFile(path);
  ASSERT_TRUE(cover.has_value()) << cover.error().message;
  ASSERT_TRUE(cover->has_value());
  EXPECT_EQ(Str(std::vector<uint8_t>((*cover)->span().begin(), (*cover)->span().end())), Str(png));

  auto tags = ReadTags(path);
  ASSERT_TRUE(tags.has_value());
  ASSERT_TRUE(tags->image.has_value());
  EXPECT_EQ(tags->image->mime_type, "image/png");
  EXPECT_EQ(tags->image->pic_type, ApiAudioImageType::kCoverFront);
  EXPECT_FALSE(tags->image->description.has_value());

  // Bytes of no known kind are stored as JPEG.
  auto unknown = WriteCoverImageToBuffer(Bytes(std::vector<uint8_t>(original)), Bytes(BytesOf("\xFF\xD8")));
  ASSERT_TRUE(unknown.has_value()) << unknown.error().message;
  auto unknown_tags = ReadTagsFromBuffer(std::move(*unknown));
  ASSERT_TRUE(unknown_tags.has_value());
  ASSERT_TRUE(unknown_tags->image.has_value());
  EXPECT_EQ(unknown_tags->image->mime_type, "image/jpeg");

  // A file without any cover reads as none, not as a failure.
  auto none = ReadCoverImageFromBuffer(Bytes(std::vector<uint8_t>(original)));
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_FALSE(none->has_value());
}

// A Musepack file that begins with an ID3v2 tag holding a frame: the type
// can only have that tag removed, so every save of it fails.
std::vector<uint8_t> MusepackWithId3v2() {
  using namespace std::string_literals;
  // The header's size is 0x0E, or 14: a 10-byte frame header plus 4 bytes of content, the encoding
  // byte 3 and "abc". The literal is split before "abc" because a, b and c are hex digits and
  // would be drawn into the \x03 escape. The s suffix keeps the zero bytes, at which a plain C
  // string would end.
  std::vector<uint8_t> out = BytesOf("ID3\x04\x00\x00\x00\x00\x00\x0E" "TIT2\x00\x00\x00\x04\x00\x00\x03" "abc"s);
  std::vector<uint8_t> mpc = Fixture("mpc_sv7_synthetic.mpc");
  out.insert(out.end(), mpc.begin(), mpc.end());
  return out;
}

TEST(FileOperations, SaveErrorsFollowEachOperationsPrefix) {
  const std::vector<uint8_t> file = MusepackWithId3v2();
  const std::string refused = "Attempted to write a tag to a format that does not support it";
  EXPECT_EQ(MessageOf(WriteTagsToBuffer(Bytes(std::vector<uint8_t>(file)), TitleOnly("x"))),
            "Failed to write audio to buffer: " + refused);
  EXPECT_EQ(MessageOf(ClearTagsToBuffer(Bytes(std::vector<uint8_t>(file)))), "Failed to write audio file: " + refused);
  EXPECT_EQ(MessageOf(WriteCoverImageToBuffer(Bytes(std::vector<uint8_t>(file)), Bytes(BytesOf("GIF89a")))),
            "Failed to write cover image to buffer: Failed to write audio to buffer: " + refused);

  TempDir dir;
  const std::string path = dir.Write("song.mpc", Str(file));
  EXPECT_EQ(MessageOf(WriteTags(path, TitleOnly("x"))), "Failed to write audio to buffer: " + refused);
  EXPECT_EQ(MessageOf(ClearTags(path)), "Failed to write audio file: " + refused);
  EXPECT_EQ(MessageOf(WriteCoverImageToFile(path, Bytes(BytesOf("GIF89a")))),
            "Failed to write cover image to buffer: Failed to write audio to buffer: " + refused);
  EXPECT_EQ(ReadFileText(path), Str(file));
}

TEST(FileOperations, CoverIntoAReadOnlyFileFailsOnlyAtTheFinalWrite) {
  if (tagforge::testing::RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const std::string original = Str(Fixture("mp3_id3v24.mp3"));
  const std::string path = dir.Write("song.mp3", original);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(MessageOf(WriteCoverImageToFile(path, Bytes(BytesOf("GIF89a")))),
            "Failed to write file: Permission denied (os error 13)");
  EXPECT_EQ(ReadFileText(path), original);
}

struct stat StatOf(const std::string& path) {
  // The word struct is required here, because the function of the same name hides the type. The
  // value starts zeroed, so a failed call returns defined contents together with the noted
  // failure.
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::string Str(const Bytes& b) { return std::string(b.span().begin(), b.span().end()); }

TEST(FileOperations, SavesChangeTheFileInPlaceKeepingInodeModeAndLinks) {
  const std::vector<uint8_t> original = Fixture("mp3_id3v24.mp3");
  const std::vector<uint8_t> png = Fixture("images/indexed16.png");
  struct Case {
    const char* what;
    std::function<OpResult<Nothing>(const std::string&)> on_path;
    std::function<OpResult<Bytes>()> on_bytes;
  };
  const Case cases[] = {
      {"WriteTags", [](const std::string& p) { return WriteTags(p, TitleOnly("A much longer title than before")); },
       [&] {
         return WriteTagsToBuffer(Bytes(std::vector<uint8_t>(original)), TitleOnly("A much longer title than before"));
       }},
      {"ClearTags", [](const std::string& p) { return ClearTags(p); },
       [&] { return ClearTagsToBuffer(Bytes(std::vector<uint8_t>(original))); }},
      {"WriteCoverImageToFile",
       [&](const std::string& p) { return WriteCoverImageToFile(p, Bytes(std::vector<uint8_t>(png))); },
       [&] {
         return WriteCoverImageToBuffer(Bytes(std::vector<uint8_t>(original)), Bytes(std::vector<uint8_t>(png)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto expected = c.on_bytes();
    ASSERT_TRUE(expected.has_value()) << expected.error().message;
    ASSERT_NE(Str(*expected), Str(original));
    TempDir dir;
    const std::string path = dir.Write("song.mp3", Str(original));
    const std::string link = dir.File("same song.mp3");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const struct stat before = StatOf(path);
    auto done = c.on_path(path);
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(ReadFileText(path), Str(*expected));
    EXPECT_EQ(ReadFileText(link), Str(*expected));
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// A 256 KiB tmpfs mounted over a folder while it lives. Mounting needs root;
// without it (or where mounting is not allowed) mounted() is false.
class SmallDisk {
 public:
  explicit SmallDisk(std::string at) : at_(std::move(at)) {
    ::mkdir(at_.c_str(), 0755);
    // The user check comes first, so mount is not tried without root. The size option caps the
    // disk at 256 KiB, which is 64 blocks of 4096 bytes, small enough to fill quickly.
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    // If something still uses the mount, the plain unmount fails and the lazy one detaches it from
    // the tree at once. The folder must be free by then, because the TempDir around it is declared
    // earlier and so destroyed later.
    if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time when it is destroyed.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string File(const std::string& name) const { return at_ + "/" + name; }

  /// Takes every free block; true when the disk ended up full.
  bool Fill() const {
    int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    // Whole blocks are written until one is refused, then single bytes, which use up any room too
    // small for a full block. The filler file is closed but not removed, so the space stays taken.
    for (size_t chunk : {block.size(), size_t{1}}) {
      while (::write(fd, block.data(), chunk) > 0) {
      }
    }
    // errno is read before close, which may overwrite it. ENOSPC means that the last write failed
    // for want of space; any other error makes Fill report false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST(FileOperations, AFullDiskFailsAGrowingSaveAndLeavesTheFileAsItWas) {
  TempDir dir;
  SmallDisk disk(dir.File("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  const std::string original = Str(Fixture("mp3_id3v2_id3v1_ape.mp3"));
  const std::string path = disk.File("song.mp3");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(original.data(), static_cast<std::streamsize>(original.size()));
  }
  ASSERT_EQ(ReadFileText(path), original);
  ASSERT_TRUE(disk.Fill());
  const std::string no_space = "No space left on device (os error 28)";

  // Both grow the leading tag by far more than one free block.
  EXPECT_EQ(MessageOf(WriteTags(path, TitleOnly(std::string(64 * 1024, 'x')))),
            "Failed to write audio to buffer: " + no_space);
  EXPECT_EQ(ReadFileText(path), original);
  std::vector<uint8_t> picture = BytesOf("\x89PNG\r\n\x1A\n");
  picture.resize(64 * 1024, 0x42);
  EXPECT_EQ(MessageOf(WriteCoverImageToFile(path, Bytes(std::move(picture)))), "Failed to write file: " + no_space);
  EXPECT_EQ(ReadFileText(path), original);

  // Taking the leading tag out moves the audio, so the new file is written
  // beside the old one first: that needs the space of a copy.
  EXPECT_EQ(MessageOf(ClearTags(path)), "Failed to write audio file: " + no_space);
  EXPECT_EQ(ReadFileText(path), original);
  // Nothing is left beside the file.
  EXPECT_NE(::access(disk.File(".song.mp3.tagforge.tmp").c_str(), F_OK), 0);

  // With room for the copy, the same save goes through.
  ASSERT_EQ(::unlink(disk.File("filler").c_str()), 0);
  auto expected = ClearTagsToBuffer(Bytes(BytesOf(original)));
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  EXPECT_EQ(MessageOf(ClearTags(path)), "<success>");
  EXPECT_EQ(ReadFileText(path), Str(*expected));
}

// ---------------------------------------------------------------------------
// Reading hands picture bytes out in buffers that may have held other bytes
// before (buffers given back once JavaScript let go of them): whatever they
// held, a read must give exactly the picture of the file it reads.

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
