// SPDX-License-Identifier: MIT
#include "io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tagforge::io {
namespace {

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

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

}  // namespace

Result<FileStream> FileStream::Open(const std::string& path, OpenMode mode) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  int flags = (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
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

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  TF_ASSIGN_OR_RETURN(FileStream file, FileStream::Open(path, OpenMode::kRead));
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return Error::FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR);
  uint64_t cap = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::vector<uint8_t> out;
  try {
    out.resize(cap);
  } catch (const std::bad_alloc&) {
    return Error::Memory();
  }
  size_t done = 0;
  while (done < out.size()) {
    TF_ASSIGN_OR_RETURN(size_t n, file.Read(std::span(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

Status WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::FromErrno(errno);
  Status written = WriteAll(fd, bytes);
  if (::close(fd) != 0 && written.has_value() && errno != EINTR) return Error::FromErrno(errno);
  return written;
}

}  // namespace tagforge::io
