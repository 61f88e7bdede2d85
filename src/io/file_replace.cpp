// SPDX-License-Identifier: MIT
#include "io/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "io/error.h"

namespace tagforge::io {
namespace {

// The new files not yet renamed into place. Process-wide and never
// destroyed: the exit handlers use it while pool threads may still save.
struct Pending {
  std::mutex mutex;
  std::set<std::string> temps;
  bool exiting = false;
};

Pending& ThePending() {
  static auto* pending = new Pending();
  return *pending;
}

bool OutOfSpace(int e) { return e == ENOSPC || e == EDQUOT; }

Status Flush(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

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
  auto names = ReadXattr([&](char* buf, size_t size) { return ::flistxattr(from, buf, size); });
  if (!names) return errno == ENOTSUP;
  for (size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;
    const size_t length = ::strnlen(name, names->size() - at);
    at += length + 1;
    if (length == 0) continue;
    auto value = ReadXattr([&](char* buf, size_t size) { return ::fgetxattr(from, name, buf, size); });
    if (!value) return false;
    if (::fsetxattr(to, name, value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// Mode, owner, extended attributes and access time of `old_fd` onto `fd`;
// false when the system refuses one. The owner goes first: changing it may
// clear set-user-ID bits that the mode then sets again. The modification
// time is the new file's own, as an in-place save leaves it.
Result<bool> CarryMetadata(int old_fd, int fd) {
  struct stat old_st;
  struct stat st;
  if (::fstat(old_fd, &old_st) != 0 || ::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  if ((old_st.st_uid != st.st_uid || old_st.st_gid != st.st_gid) && ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0)
    return false;
  if (::fchmod(fd, old_st.st_mode & 07777) != 0) return false;
  if (!CopyXattrs(old_fd, fd)) return false;
  const struct timespec times[2] = {old_st.st_atim, {0, UTIME_OMIT}};
  if (::futimens(fd, times) != 0) return false;
  return true;
}

}  // namespace

// No replacement: the caller changes the file in place.
static Result<std::optional<Replacement>> InPlace() { return std::optional<Replacement>(); }

std::string ReplacementName(const std::string& name) { return "." + name + ".tagforge.tmp"; }

Result<std::optional<Replacement>> Replacement::Begin(const std::string& path, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno);
  // Another name of the file would keep the old content.
  if (st.st_nlink != 1) return InPlace();
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return InPlace();
  const std::string target = real.get();
  struct stat target_st;
  if (::stat(target.c_str(), &target_st) != 0 || target_st.st_dev != st.st_dev || target_st.st_ino != st.st_ino)
    return InPlace();
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return InPlace();
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = target.substr(slash + 1);
  if (ReplacementName(name).size() > NAME_MAX) return InPlace();
  const std::string temp = target.substr(0, slash + 1) + ReplacementName(name);

  int folder_fd;
  do {
    folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder_fd < 0 && errno == EINTR);
  if (folder_fd < 0) return InPlace();

  Pending& p = ThePending();
  std::lock_guard lock(p.mutex);
  if (p.exiting) {
    ::close(folder_fd);
    return Error::Io(kExiting);
  }
  // The caller holds the file's lock, so a file of this name is one that a
  // killed save left behind.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    ::close(folder_fd);
    return InPlace();
  }
  int temp_fd;
  do {
    temp_fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (temp_fd < 0 && errno == EINTR);
  if (temp_fd < 0) {
    const int e = errno;
    ::close(folder_fd);
    if (OutOfSpace(e)) return Error::FromErrno(e);
    return InPlace();
  }
  p.temps.insert(temp);
  return std::optional<Replacement>(Replacement(target, temp, temp_fd, folder_fd));
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      folder_fd_(std::exchange(other.folder_fd_, -1)) {}

Replacement::~Replacement() { Remove(); }

void Replacement::Remove() {
  if (fd_ >= 0) {
    Pending& p = ThePending();
    std::lock_guard lock(p.mutex);
    // After AbandonReplacements the name is no longer ours to remove.
    if (p.temps.erase(temp_) != 0) ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

Result<bool> Replacement::Finish(int old_fd) {
  TF_ASSIGN_OR_RETURN(bool carried, CarryMetadata(old_fd, fd_));
  if (!carried) {
    Remove();
    return false;
  }
  TF_TRY(Flush(fd_));
  {
    Pending& p = ThePending();
    std::lock_guard lock(p.mutex);
    // Renamed before the exit handlers look, or not at all.
    if (p.exiting) return Error::Io(kExiting);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      p.temps.erase(temp_);
      ::unlink(temp_.c_str());
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    p.temps.erase(temp_);
  }
  ::close(fd_);
  fd_ = -1;
  Status flushed = Flush(folder_fd_);
  ::close(folder_fd_);
  folder_fd_ = -1;
  if (!flushed) return std::move(flushed).error();
  return true;
}

void RemoveLeftoverReplacement(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return;
  const std::string target = real.get();
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return;
  const std::string name = ReplacementName(target.substr(slash + 1));
  if (name.size() > NAME_MAX) return;
  const std::string temp = target.substr(0, slash + 1) + name;
  Pending& p = ThePending();
  std::lock_guard lock(p.mutex);
  if (p.temps.count(temp) == 0) ::unlink(temp.c_str());
}

void AbandonReplacements() {
  Pending& p = ThePending();
  std::lock_guard lock(p.mutex);
  p.exiting = true;
  for (const std::string& temp : p.temps) ::unlink(temp.c_str());
  p.temps.clear();
}

}  // namespace tagforge::io
