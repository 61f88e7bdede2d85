// SPDX-License-Identifier: MIT
#include "io/file_stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using tagforge::testing::BytesOf;
using tagforge::testing::ReadFileText;
using tagforge::testing::TempDir;

// The system's message with its errno value in brackets. The NUL text below has no such number.
constexpr std::string_view kMissingText = "No such file or directory (os error 2)";
constexpr std::string_view kNulText = "file name contained an unexpected NUL byte";
constexpr std::string_view kIsDirectoryText = "Is a directory (os error 21)";

// Success becomes a text of its own, so a call that should have failed shows up as a plain
// mismatch and error() is not asked of a result that holds a value.
template <typename T>
std::string ErrorText(const Result<T>& r) {
  return r.has_value() ? std::string("<no error>") : r.error().Text();
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. When stat
// fails, the test is marked failed and the caller gets a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(FileStream, EveryWayOfOpeningReportsTheHostTextAndCreatesNothing) {
  TempDir dir;
  const std::string missing = dir.File("missing.mp3");
  // The explicit length 2 keeps the NUL and the b; built from the bare literal, the string would
  // end before the NUL. Seen as a C string, the whole path stops after "a".
  const std::string with_nul = dir.File("a") + std::string("\0b", 2);
  const std::vector<uint8_t> bytes = BytesOf("x");
  struct Case {
    const char* what;
    std::string path;
    std::string_view text;
  };
  const Case cases[] = {
      {"missing", missing, kMissingText},
      {"missing directory", dir.File("no/such.mp3"), kMissingText},
      {"NUL", with_nul, kNulText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorText(FileStream::Open(c.path, OpenMode::kRead)), c.text);
    EXPECT_EQ(ErrorText(FileStream::Open(c.path, OpenMode::kReadWrite)), c.text);
    EXPECT_EQ(ErrorText(ReadWholeFile(c.path)), c.text);
  }
  // Only the whole-file writer creates files; a NUL stops it before the
  // path is cut at the NUL and "a" created.
  EXPECT_EQ(ErrorText(WriteWholeFile(with_nul, bytes)), kNulText);
  // The missing folder is not created on the way: the writer creates at most the file itself.
  EXPECT_EQ(ErrorText(WriteWholeFile(dir.File("no/such.mp3"), bytes)), kMissingText);
  // One look at the folder covers all the calls above, including a stray "a" from the path with
  // the NUL.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FileStream, ReadOnlyHandleReadsButRefusesToChangeTheFile) {
  TempDir dir;
  const std::string path = dir.Write("f.bin", "hello");
  auto file = FileStream::Open(path, OpenMode::kRead);
  ASSERT_TRUE(file.has_value()) << file.error().Text();
  EXPECT_EQ(*file->Length(), 5u);
  // Length() was asked first, and all five bytes must still come: asking for the length may not
  // use up or move the reading position.
  auto all = file->ReadToEnd();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(std::string(all->begin(), all->end()), "hello");

  // ReadToEnd left the position at the end. Back at 0, a write that got through would turn "hello"
  // into "Jello", which the last check would see.
  ASSERT_TRUE(file->SeekTo(0).has_value());
  auto write = file->Write(BytesOf("J"));
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().Text(), "Bad file descriptor (os error 9)");
  EXPECT_FALSE(file->Truncate(1).has_value());
  EXPECT_EQ(ReadFileText(path), "hello");
}

// Each block closes its handle by leaving the scope before the file is read back through its path.
TEST(FileStream, ReadWriteHandleNeitherCreatesNorTruncates) {
  TempDir dir;
  const std::string path = dir.Write("f.bin", "hello world");
  {
    auto file = FileStream::Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    EXPECT_EQ(*file->Length(), 11u);
    // Offset 6 is the w of "world". One byte is overwritten there, the position moves to 7, and
    // the four bytes behind it stay.
    ASSERT_TRUE(file->SeekTo(6).has_value());
    ASSERT_TRUE(file->Write(BytesOf("W")).has_value());
    EXPECT_EQ(*file->Position(), 7u);
  }
  EXPECT_EQ(ReadFileText(path), "hello World");
  {
    auto file = FileStream::Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->Truncate(5).has_value());
    // The cut leaves "hello" with its end at 5. The seek puts the write there, so the "!" is
    // appended and overwrites nothing.
    ASSERT_TRUE(file->Seek(SeekFrom::kEnd, 0).has_value());
    ASSERT_TRUE(file->Write(BytesOf("!")).has_value());
  }
  EXPECT_EQ(ReadFileText(path), "hello!");
}

TEST(FileStream, SeekBeforeTheStartIsAHostError) {
  TempDir dir;
  auto file = FileStream::Open(dir.Write("f.bin", "abc"), OpenMode::kRead);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->SeekTo(2).has_value());
  // 2 - 3 would be offset -1. The system refuses this with EINVAL, and the position stays at 2.
  EXPECT_EQ(ErrorText(file->Seek(SeekFrom::kCurrent, -3)), "Invalid argument (os error 22)");
  EXPECT_EQ(*file->Position(), 2u);
}

// Only regular files hold tags. Anything else fails when opened, at once: a
// FIFO without a writer or an endless device must not hold the caller.
TEST(FileStream, WhatIsNoRegularFileFailsAtOpenWithTheHostText) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.mp3");
  // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would wait
  // forever and the test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = dir.File("sock.mp3");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The strict comparison leaves room for a final NUL, which the
  // zeroed struct supplies; a long temporary path fails here and does not overrun the array in the
  // copy below.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  constexpr std::string_view kNotSeekable = "Illegal seek (os error 29)";
  struct Case {
    std::string path;
    std::string_view text;
  };
  std::vector<Case> cases = {{dir.path().string(), kIsDirectoryText}, {fifo, kNotSeekable}};
  // Opening a socket is refused by the system itself.
  const std::string_view socket_text = "No such device or address (os error 6)";
  // A device joins the list only if it may be both read and written, as both modes are tried
  // below. Without that right the open would report a permission error, not the expected text.
  for (const char* device : {"/dev/zero", "/dev/null"})
    if (::access(device, R_OK | W_OK) == 0) cases.push_back({device, kNotSeekable});
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(FileStream::Open(c.path, OpenMode::kRead)), c.text) << c.path;
    EXPECT_EQ(ErrorText(FileStream::Open(c.path, OpenMode::kReadWrite)), c.text) << c.path;
    EXPECT_EQ(ErrorText(ReadWholeFile(c.path)), c.text) << c.path;
  }
  EXPECT_EQ(ErrorText(FileStream::Open(socket_path, OpenMode::kRead)), socket_text);
  // Writing to a directory must report the same text as opening it to read.
  EXPECT_EQ(ErrorText(WriteWholeFile(dir.path().string(), BytesOf("x"))), kIsDirectoryText);
  ::close(sock);

  // A regular file opened so reads as it always did: blocking, whole.
  auto file = FileStream::Open(dir.Write("f.bin", "abc"), OpenMode::kRead);
  ASSERT_TRUE(file.has_value());
  // F_GETFL returns the status flags of the open descriptor; O_NONBLOCK must not be left among
  // them.
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(ReadFileText(dir.File("f.bin")), "abc");
}

TEST(FileStream, PermissionDeniedCarriesTheHostText) {
  // Root may write to a file whatever its mode bits say, so the refusals expected below would not
  // happen.
  if (tagforge::testing::RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const std::string path = dir.Write("f.bin", "abc");
  // Mode 0444 leaves reading allowed to everyone and writing to nobody, so only the calls that
  // need to write may fail.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(FileStream::Open(path, OpenMode::kRead).has_value());
  EXPECT_EQ(ErrorText(FileStream::Open(path, OpenMode::kReadWrite)),
            "Permission denied (os error 13)");
  EXPECT_EQ(ErrorText(WriteWholeFile(path, BytesOf("x"))), "Permission denied (os error 13)");
  // The refused writer must not have emptied the file on its way to the error.
  EXPECT_EQ(ReadFileText(path), "abc");
}

TEST(WholeFile, ReadGivesEveryByteAndWriteReplacesTheContent) {
  TempDir dir;
  std::string big(200000, '\0');
  // Multiples of 7 modulo 256 run through all byte values, NUL included, so a reader that stops at
  // a zero byte or alters some values is caught.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string path = dir.Write("big.bin", big);
  auto read = ReadWholeFile(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::string(read->begin(), read->end()), big);

  // The inode number is taken before the rewrite. A writer that made a new file and renamed it
  // over the old one would change it.
  const ino_t inode = StatOf(path).st_ino;
  // Five bytes replace 200000, so the old tail has to be cut off as well as the start overwritten.
  ASSERT_TRUE(WriteWholeFile(path, BytesOf("short")).has_value());
  EXPECT_EQ(ReadFileText(path), "short");
  EXPECT_EQ(StatOf(path).st_ino, inode) << "an existing file is rewritten in place";
  // Empty content is valid: the file stays, with length 0, and reading it gives an empty result,
  // not an error.
  ASSERT_TRUE(WriteWholeFile(path, {}).has_value());
  EXPECT_EQ(ReadFileText(path), "");
  auto empty = ReadWholeFile(path);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Each case puts one content in a file, replaces it through an open handle and checks both the
// bytes and the file's identity: its inode, link count and mode must all survive.
TEST(FileStream, ReplaceContentChangesTheFileInPlaceFromAnyStartingPoint) {
  std::string long_text(150000, '\0');
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>(i * 13 + 5);
  std::string changed_late = long_text;
  // XOR with a value other than zero is sure to change the byte, whatever the pattern put there.
  changed_late[140000] ^= 0x5A;  // past the first compared chunk
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // In the late cut, the 140001 bytes kept are the same as before, so only the length has to
  // change. In "grown", the 150000 old bytes stay and four are added.
  const Case cases[] = {
      {"grows behind a kept start", "hello", "hello world"},
      {"shrinks", "hello world", "hello"},
      {"same length, one byte changed", "hello world", "hello World"},
      {"first byte changed, longer", "hello", "Jello, world"},
      {"emptied", "hello", ""},
      {"filled from empty", "", "hello"},
      {"large file, change far in", long_text, changed_late},
      {"large file, cut far in", long_text, long_text.substr(0, 140001)},
      {"large file, grown", long_text, long_text + "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("f.bin", c.before);
    const std::string link = dir.File("link.bin");
    // A second name for the same inode. If the content were put in a new file under the first
    // name, this one would still show the old text.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Taken after the link and the chmod, so it describes the file exactly as ReplaceContent finds
    // it.
    const struct stat before = StatOf(path);
    auto file = FileStream::Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    auto replaced = file->ReplaceContent(BytesOf(c.after));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().Text();
    // Closed explicitly so that an error on closing fails the test; a destructor could not report
    // it.
    ASSERT_TRUE(file->Close().has_value());
    EXPECT_EQ(ReadFileText(path), c.after);
    EXPECT_EQ(ReadFileText(link), c.after) << "the other link must see the change";
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

TEST(FileStream, ReplaceContentWritesOnlyTheChangedBytes) {
  // A hole reads as zeros but holds no blocks; rewriting it would allocate
  // them, so the file's block count shows which bytes were written.
  constexpr off_t kHole = 1 << 20;
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;  // applied to the whole content
  };
  // The content is "head", 1048576 zeros and "tail". The changes give "hEad" at the start, or
  // "taAl", "tailmore" and "ta" at the end; the zeros between are the same in every case.
  const Case cases[] = {
      {"same length, start changed", [](std::string& c) { c[1] = 'E'; }},
      {"same length, end changed", [](std::string& c) { c[c.size() - 2] = 'A'; }},
      {"grown at the end", [](std::string& c) { c += "more"; }},
      {"cut at the end", [](std::string& c) { c.resize(c.size() - 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("sparse.bin");
    {
      auto file = FileStream::OpenOrCreate(path);
      ASSERT_TRUE(file.has_value());
      ASSERT_TRUE(file->Write(BytesOf("head")).has_value());
      // Seeking past the end and writing there leaves the range between unwritten, which makes the
      // hole.
      ASSERT_TRUE(file->SeekTo(4 + kHole).has_value());
      ASSERT_TRUE(file->Write(BytesOf("tail")).has_value());
    }
    const blkcnt_t sparse_blocks = StatOf(path).st_blocks;
    // st_blocks counts units of 512 bytes. If the hole already takes up its full 1 MiB here, the
    // block count can prove nothing, so the test is skipped.
    if (sparse_blocks * 512 >= kHole) GTEST_SKIP() << "the temporary folder does not keep holes";
    std::string content = ReadFileText(path);
    c.change(content);
    auto file = FileStream::Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->ReplaceContent(BytesOf(content)).has_value());
    EXPECT_EQ(ReadFileText(path), content);
    // A quarter of the hole, 262144 bytes, leaves ample room for the blocks of head and tail,
    // while writing out the zeros would take at least four times as much.
    EXPECT_LT(StatOf(path).st_blocks * 512, kHole / 4) << "bytes outside the change were written";
  }
}

TEST(FileStream, ReplaceContentWithTheSameBytesWritesNothing) {
  TempDir dir;
  const std::string path = dir.Write("f.bin", "unchanged");
  // An old time stamp shows whether anything was written.
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The two entries are the access and the modification time; the second is what the checks below
  // read.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  auto file = FileStream::Open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->ReplaceContent(BytesOf("unchanged")).has_value());
  EXPECT_EQ(StatOf(path).st_mtim.tv_sec, 1000000000);
  // The counterpart to the check above: one added byte must move the time stamp, which shows that
  // it does react to a write. It also uses the same handle again after a call that changed
  // nothing.
  ASSERT_TRUE(file->ReplaceContent(BytesOf("unchanged!")).has_value());
  EXPECT_NE(StatOf(path).st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadFileText(path), "unchanged!");
}

TEST(FileStream, ReplaceContentNeedsAHandleThatCanRead) {
  // The current content is compared before writing; a handle that cannot
  // read fails before changing anything.
  TempDir dir;
  const std::string path = dir.Write("f.bin", "hello");
  auto file = FileStream::Open(path, OpenMode::kRead);
  ASSERT_TRUE(file.has_value());
  // The contents differ from the first byte on, so there is something to write, and the handle was
  // opened with kRead. The call ends with EBADF and the file keeps its five bytes.
  EXPECT_EQ(ErrorText(file->ReplaceContent(BytesOf("jello"))), "Bad file descriptor (os error 9)");
  EXPECT_EQ(ReadFileText(path), "hello");
}

TEST(WholeFile, WriteCreatesAMissingFileWithTheUsualMode) {
  TempDir dir;
  const std::string path = dir.File("new.bin");
  // The umask belongs to the whole process. It is fixed so the result does not depend on the
  // caller's setting, and put back before the first ASSERT, which could leave the test early.
  mode_t old_mask = ::umask(022);
  auto written = WriteWholeFile(path, BytesOf("abc"));
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // With the umask 022, a file created with mode 0666 ends up as 0644: 022 removes the write bits
  // of group and others.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFileText(path), "abc");
}

}  // namespace
}  // namespace tagforge::io
