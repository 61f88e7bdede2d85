// SPDX-License-Identifier: MIT
// The file calls of io/os.h on Linux and macOS.
#if !defined(_WIN32)

#include "io/os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(__APPLE__) || __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#else
// libSystem has them; the headers of a cross-compiling toolchain may not.
extern "C" {
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size, uint32_t position, int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size, uint32_t position, int options);
ssize_t flistxattr(int fd, char* names, size_t size, int options);
}
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tagforge::io::os {
namespace {

#if defined(__APPLE__)
const struct timespec& ModifiedTime(const struct stat& st) { return st.st_mtimespec; }
const struct timespec& ChangedTime(const struct stat& st) { return st.st_ctimespec; }
const struct timespec& AccessTime(const struct stat& st) { return st.st_atimespec; }
#else
const struct timespec& ModifiedTime(const struct stat& st) { return st.st_mtim; }
const struct timespec& ChangedTime(const struct stat& st) { return st.st_ctim; }
const struct timespec& AccessTime(const struct stat& st) { return st.st_atim; }
#endif

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

void Fill(const struct stat& st, FileStat& out) {
  out.kind = S_ISREG(st.st_mode) ? FileKind::kRegular : S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
  out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.links = static_cast<uint64_t>(st.st_nlink);
  out.modified_ns = Nanoseconds(ModifiedTime(st));
  out.changed_ns = Nanoseconds(ChangedTime(st));
}

bool FitsOffT(uint64_t value) { return value <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()); }

// Repeats `call` while it fails with EINTR.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The extended attribute calls: macOS's take a position and options more.
#if defined(__APPLE__)
ssize_t ListXattrs(int fd, char* buf, size_t size) { return ::flistxattr(fd, buf, size, 0); }
ssize_t GetXattr(int fd, const char* name, char* buf, size_t size) { return ::fgetxattr(fd, name, buf, size, 0, 0); }
int SetXattr(int fd, const char* name, const char* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
#else
ssize_t ListXattrs(int fd, char* buf, size_t size) { return ::flistxattr(fd, buf, size); }
ssize_t GetXattr(int fd, const char* name, char* buf, size_t size) { return ::fgetxattr(fd, name, buf, size); }
int SetXattr(int fd, const char* name, const char* value, size_t size) { return ::fsetxattr(fd, name, value, size, 0); }
#endif

// The value of one extended attribute, or of the list of names, read until
// it fits (another process may change it in between).
template <typename Get>
std::optional<std::vector<char>> ReadXattr(Get get) {
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> out(static_cast<size_t>(size));
    if (size == 0) return out;
    ssize_t got = get(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return out;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// Copies every extended attribute of `from` to `to`; false when one cannot
// be read or set. A file system without them has none to copy.
bool CopyXattrs(int from, int to) {
  auto names = ReadXattr([&](char* buf, size_t size) { return ListXattrs(from, buf, size); });
  if (!names) return errno == ENOTSUP;
  for (size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;
    const size_t length = ::strnlen(name, names->size() - at);
    at += length + 1;
    if (length == 0) continue;
    auto value = ReadXattr([&](char* buf, size_t size) { return GetXattr(from, name, buf, size); });
    if (!value) return false;
    if (SetXattr(to, name, value->data(), value->size()) != 0) return false;
  }
  return true;
}

}  // namespace

int StatOf(int fd, FileStat& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  Fill(st, out);
  return 0;
}

int StatOfPath(const std::string& path, FileStat& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  Fill(st, out);
  return 0;
}

int OpenExisting(const std::string& path, bool writable) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, and reading a
  // device may wait for ever: either would hold a pool thread.
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = Retry([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    // What the system answers when a FIFO is asked to seek to where a tag
    // would sit; a device, seekable or not, holds no tags either.
    error = ESPIPE;
  } else {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

int OpenOrCreate(const std::string& path) {
  return Retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); });
}

int CreateNew(const std::string& path) {
  return Retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
}

int OpenFolder(const std::string& path) {
  return Retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int Close(int fd) { return ::close(fd); }

int64_t Read(int fd, std::span<uint8_t> out) { return Retry([&] { return ::read(fd, out.data(), out.size()); }); }

int64_t Write(int fd, std::span<const uint8_t> bytes) {
  return Retry([&] { return ::write(fd, bytes.data(), bytes.size()); });
}

int64_t PRead(int fd, std::span<uint8_t> out, uint64_t offset) {
  if (!FitsOffT(offset)) return errno = EFBIG, -1;
  return Retry([&] { return ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset)); });
}

int64_t PWrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  if (!FitsOffT(offset)) return errno = EFBIG, -1;
  return Retry([&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
}

int64_t Seek(int fd, int64_t offset, Whence whence) {
  const int how = whence == Whence::kStart ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd, static_cast<off_t>(offset), how);
}

uint64_t MaxFileOffset() { return static_cast<uint64_t>(std::numeric_limits<off_t>::max()); }

int Truncate(int fd, uint64_t length) {
  if (!FitsOffT(length)) return errno = EFBIG, -1;
  return Retry([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
}

int Allocate(int fd, uint64_t offset, uint64_t length) {
  if (!FitsOffT(offset) || !FitsOffT(length) || !FitsOffT(offset + length)) return EFBIG;
#if defined(__APPLE__)
  // Reserves from the file's allocated end up to the wanted end, which is
  // what posix_fallocate does to the blocks that are not there yet.
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const uint64_t end = offset + length;
  if (end <= static_cast<uint64_t>(st.st_size)) return 0;
  fstore_t store = {F_ALLOCATEALL, F_PEOFPOSMODE, 0, static_cast<off_t>(end - static_cast<uint64_t>(st.st_size)), 0};
  if (Retry([&] { return ::fcntl(fd, F_PREALLOCATE, &store); }) != 0) return errno == ENOSPC ? ENOSPC : EOPNOTSUPP;
  return Truncate(fd, end) == 0 ? 0 : errno;
#else
  int rc;
  do {
    rc = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc == EINTR);
  // EINVAL with valid arguments is how some C libraries say "not supported".
  return rc == EINVAL ? EOPNOTSUPP : rc;
#endif
}

int Sync(int fd) { return Retry([&] { return ::fsync(fd); }); }

int SyncData(int fd) {
#if defined(__APPLE__)
  // macOS declares no fdatasync; fsync writes the same and more.
  return Sync(fd);
#else
  return Retry([&] { return ::fdatasync(fd); });
#endif
}

int SyncFolder(int fd) { return Sync(fd); }

int64_t CopyRange(int source, uint64_t from, int fd, uint64_t to, size_t size) {
#if defined(__linux__)
  loff_t in = static_cast<loff_t>(from);
  loff_t out = static_cast<loff_t>(to);
  return Retry([&] { return ::copy_file_range(source, &in, fd, &out, size, 0); });
#else
  (void)source, (void)from, (void)fd, (void)to, (void)size;
  errno = ENOSYS;
  return -1;
#endif
}

int TryLockFile(int fd, bool exclusive) {
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 1;
    if (errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
  }
}

void UnlockFile(int fd) {
  while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

// The owner goes first: changing it may clear set-user-ID bits that the
// mode then sets again. The modification time is the new file's own, as an
// in-place save leaves it.
int CarryMetadata(int old_fd, int fd) {
  struct stat old_st;
  struct stat st;
  if (::fstat(old_fd, &old_st) != 0 || ::fstat(fd, &st) != 0) return -1;
  if ((old_st.st_uid != st.st_uid || old_st.st_gid != st.st_gid) && ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0)
    return 0;
  if (::fchmod(fd, old_st.st_mode & 07777) != 0) return 0;
  if (!CopyXattrs(old_fd, fd)) return 0;
  const struct timespec times[2] = {AccessTime(old_st), {0, UTIME_OMIT}};
  if (::futimens(fd, times) != 0) return 0;
  return 1;
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::optional<std::pair<std::string, std::string>> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return std::pair(path.substr(0, slash + 1), path.substr(slash + 1));
}

size_t MaxNameLength() { return NAME_MAX; }

bool IsOutOfSpace(int errno_value) { return errno_value == ENOSPC || errno_value == EDQUOT; }

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()); }

int RenameOver(int, const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

// The exit handlers run while the other threads still run.
bool OtherThreadsStopFirstAtExit() { return false; }
bool OtherThreadsStopped() { return false; }

}  // namespace tagforge::io::os

#endif  // !_WIN32
