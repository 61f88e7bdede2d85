// SPDX-License-Identifier: MIT
#include "io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "io/error.h"

namespace tagforge::io {
namespace {

bool FitsOffT(uint64_t value) { return value <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()); }

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

Status PReadExact(int fd, std::span<uint8_t> out, uint64_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    if (!FitsOffT(offset + done)) return Error::FromErrno(EFBIG);
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno);
    }
    if (n == 0) return Error::Io(kFailedToFillWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status PWriteAll(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!FitsOffT(offset + done)) return Error::FromErrno(EFBIG);
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno);
    }
    if (n == 0) return Error::Io(kFailedToWriteWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status ReserveSpace(int fd, uint64_t offset, uint64_t end) {
  if (end <= offset) return Ok();
  if (!FitsOffT(end)) return Error::FromErrno(EFBIG);
  int rc;
  do {
    rc = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(end - offset));
  } while (rc == EINTR);
  if (rc == 0) return Ok();
  // EINVAL with valid arguments is how some C libraries say "not supported".
  if (rc != EOPNOTSUPP && rc != EINVAL) return Error::FromErrno(rc);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) >= end) return Ok();
  return TruncateFile(fd, end);
}

Status TruncateFile(int fd, uint64_t length) {
  if (!FitsOffT(length)) return Error::FromErrno(EFBIG);
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(length)) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

Status SyncData(int fd) {
  for (;;) {
    if (::fdatasync(fd) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

Result<bool> PathNamesFile(const std::string& path, int fd) {
  struct stat by_path;
  struct stat by_fd;
  if (::fstat(fd, &by_fd) != 0) return Error::FromErrno(errno);
  if (::stat(path.c_str(), &by_path) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return Error::FromErrno(errno);
  }
  return by_path.st_dev == by_fd.st_dev && by_path.st_ino == by_fd.st_ino;
}

Result<FileIdentity> IdentityOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  id.modified_ns = Nanoseconds(st.st_mtim);
  id.changed_ns = Nanoseconds(st.st_ctim);
  return id;
}

}  // namespace tagforge::io
