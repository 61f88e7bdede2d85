// SPDX-License-Identifier: MIT
#include "io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "io/file_io.h"

namespace tagforge::io {
namespace {

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Writes every byte at the file position. An interrupted call is repeated;
// one that stores nothing ends with "failed to write whole buffer".
Status WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno);
    }
    if (n == 0) return Error::Io(kFailedToWriteWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Result<uint64_t> SizeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

constexpr size_t kCompareChunk = 64 * 1024;

// The offset of the first byte of content[0, end) that differs from the
// file at the same offset; `end` when none does. Compares in chunks so that
// no second copy of the file is held.
Result<uint64_t> FirstDifference(int fd, std::span<const uint8_t> content, uint64_t end) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(end, kCompareChunk)));
  for (uint64_t at = 0; at < end;) {
    auto part = std::span(chunk).first(static_cast<size_t>(std::min<uint64_t>(end - at, chunk.size())));
    TF_TRY(PReadExact(fd, part, at));
    auto from = content.begin() + static_cast<ptrdiff_t>(at);
    auto mismatch = std::mismatch(part.begin(), part.end(), from);
    if (mismatch.first != part.end()) return at + static_cast<uint64_t>(mismatch.first - part.begin());
    at += part.size();
  }
  return end;
}

// The end of the last byte of content[begin, end) that differs from the file
// at the same offset, searched from the back; `begin` when none does.
Result<uint64_t> LastDifferenceEnd(int fd, std::span<const uint8_t> content, uint64_t begin, uint64_t end) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(end - begin, kCompareChunk)));
  for (uint64_t at = end; at > begin;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(at - begin, chunk.size()));
    at -= n;
    auto part = std::span(chunk).first(n);
    TF_TRY(PReadExact(fd, part, at));
    for (size_t i = n; i-- > 0;)
      if (part[i] != content[static_cast<size_t>(at) + i]) return at + i + 1;
  }
  return begin;
}

// Reserves the blocks of [offset, end) so that the writes that follow cannot
// run out of space halfway. Where the file system cannot reserve, growing the
// file to `end` is the fallback: it does not allocate on every file system,
// but it makes a file-size limit fail before anything is written.
Status Reserve(int fd, uint64_t offset, uint64_t end, uint64_t current_size) {
  int rc;
  do {
    rc = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(end - offset));
  } while (rc == EINTR);
  if (rc == 0) return Ok();
  // EINVAL with valid arguments is how some C libraries say "not supported".
  if (rc != EOPNOTSUPP && rc != EINVAL) return Error::FromErrno(rc);
  if (end <= current_size) return Ok();
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(end)) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

}  // namespace

Result<FileStream> FileStream::Open(const std::string& path, OpenMode mode) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  // Without O_NONBLOCK, opening a FIFO waits for a writer, and reading a
  // device may wait for ever: either would hold a pool thread. Only regular
  // files hold tags; anything else fails here, before a byte is read.
  int flags = (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::FromErrno(errno);
  FileStream file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR);
  // What the system answers when a FIFO is asked to seek to where a tag
  // would sit; a device, seekable or not, holds no tags either.
  if (!S_ISREG(st.st_mode)) return Error::FromErrno(ESPIPE);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return Error::FromErrno(errno);
  return file;
}

Result<FileStream> FileStream::OpenOrCreate(const std::string& path) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::FromErrno(errno);
  return FileStream(fd);
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileStream::Close() {
  if (fd_ < 0) return Ok();
  int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(fd) != 0 && errno != EINTR) return Error::FromErrno(errno);
  return Ok();
}

Result<size_t> FileStream::Read(std::span<uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

Status FileStream::Write(std::span<const uint8_t> bytes) { return WriteAll(fd_, bytes); }

Result<uint64_t> FileStream::Seek(SeekFrom from, int64_t offset) {
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return Error::FromErrno(errno);
  return static_cast<uint64_t>(r);
}

Result<uint64_t> FileStream::Position() { return Seek(SeekFrom::kCurrent, 0); }

Result<uint64_t> FileStream::Length() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Error::FromErrno(errno);
  return static_cast<uint64_t>(st.st_size);
}

Status FileStream::Truncate(uint64_t length) {
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

Result<std::vector<uint8_t>> FileStream::ReadWhole(size_t headroom) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Error::FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR);
  uint64_t cap = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::vector<uint8_t> out;
  // Beyond max_size() the vector would throw length_error, not bad_alloc.
  if (cap > out.max_size()) return Error::Memory();
  const size_t size = static_cast<size_t>(cap);
  try {
    if (headroom > 0) out.reserve(size + std::min(headroom, out.max_size() - size));
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return Error::Memory();
  }
  size_t done = 0;
  while (done < out.size()) {
    TF_ASSIGN_OR_RETURN(size_t n, Read(std::span(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

Status FileStream::ReplaceContent(std::span<const uint8_t> content) {
  const uint64_t new_size = content.size();
  if (new_size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Error::FromErrno(EFBIG);
  TF_ASSIGN_OR_RETURN(uint64_t old_size, SizeOf(fd_));
  // Only the changed bytes are written: from the first difference to the new
  // end, or, when the length stays, to the last difference, so that changing
  // a tag of the same size writes the tag and not the audio behind it.
  TF_ASSIGN_OR_RETURN(uint64_t first, FirstDifference(fd_, content, std::min(old_size, new_size)));
  uint64_t write_end = new_size;
  if (new_size == old_size) {
    if (first == new_size) return Ok();
    TF_ASSIGN_OR_RETURN(write_end, LastDifferenceEnd(fd_, content, first, new_size));
  }
  if (first < write_end) {
    Status reserved = Reserve(fd_, first, write_end, old_size);
    if (!reserved) {
      // A failed reservation may still have grown the file (an emulated
      // posix_fallocate writes as it goes); put the length back.
      auto now = SizeOf(fd_);
      if (now && *now != old_size) (void)::ftruncate(fd_, static_cast<off_t>(old_size));
      return reserved;
    }
    const auto changed = content.subspan(static_cast<size_t>(first), static_cast<size_t>(write_end - first));
    TF_TRY(PWriteAll(fd_, changed, first));
  }
  if (new_size < old_size) TF_TRY(Truncate(new_size));
  return Ok();
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  TF_ASSIGN_OR_RETURN(FileStream file, FileStream::Open(path, OpenMode::kRead));
  return file.ReadWhole();
}

Status WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  TF_ASSIGN_OR_RETURN(FileStream file, FileStream::OpenOrCreate(path));
  TF_TRY(file.ReplaceContent(bytes));
  return file.Close();
}

}  // namespace tagforge::io
