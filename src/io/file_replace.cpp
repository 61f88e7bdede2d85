// SPDX-License-Identifier: MIT
#include "io/file_replace.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "io/error.h"
#include "io/os.h"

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

Status Flush(int fd) {
  if (os::Sync(fd) != 0) return Error::FromErrno(errno);
  return Ok();
}

}  // namespace

// No replacement: the caller changes the file in place.
static Result<std::optional<Replacement>> InPlace() { return std::optional<Replacement>(); }

std::string ReplacementName(const std::string& name) { return "." + name + ".tagforge.tmp"; }

Result<std::optional<Replacement>> Replacement::Begin(const std::string& path, int fd) {
  os::FileStat st;
  if (os::StatOf(fd, st) != 0) return Error::FromErrno(errno);
  // Another name of the file would keep the old content.
  if (st.links != 1) return InPlace();
  const std::optional<std::string> real = os::RealPath(path);
  if (!real) return InPlace();
  const std::string& target = *real;
  os::FileStat target_st;
  if (os::StatOfPath(target, target_st) != 0 || target_st.device != st.device || target_st.inode != st.inode)
    return InPlace();
  const auto split = os::SplitPath(target);
  if (!split) return InPlace();
  const auto& [folder, name] = *split;
  if (ReplacementName(name).size() > os::MaxNameLength()) return InPlace();
  const std::string temp = folder + ReplacementName(name);

  const int folder_fd = os::OpenFolder(folder);
  if (folder_fd < 0) return InPlace();

  Pending& p = ThePending();
  std::lock_guard lock(p.mutex);
  if (p.exiting) {
    os::Close(folder_fd);
    return Error::Io(kExiting);
  }
  // The caller holds the file's lock, so a file of this name is one that a
  // killed save left behind.
  if (os::RemoveFile(temp) != 0 && errno != ENOENT) {
    os::Close(folder_fd);
    return InPlace();
  }
  const int temp_fd = os::CreateNew(temp);
  if (temp_fd < 0) {
    const int e = errno;
    os::Close(folder_fd);
    if (os::IsOutOfSpace(e)) return Error::FromErrno(e);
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
    if (p.temps.erase(temp_) != 0) os::RemoveFile(temp_);
    os::Close(fd_);
    fd_ = -1;
  }
  if (folder_fd_ >= 0) os::Close(folder_fd_);
  folder_fd_ = -1;
}

Result<bool> Replacement::Finish(int old_fd) {
  const int carried = os::CarryMetadata(old_fd, fd_);
  if (carried < 0) return Error::FromErrno(errno);
  if (carried == 0) {
    Remove();
    return false;
  }
  TF_TRY(Flush(fd_));
  {
    Pending& p = ThePending();
    std::lock_guard lock(p.mutex);
    // Renamed before the exit handlers look, or not at all.
    if (p.exiting) return Error::Io(kExiting);
    if (os::RenameOver(fd_, temp_, target_) != 0) {
      p.temps.erase(temp_);
      os::RemoveFile(temp_);
      os::Close(fd_);
      fd_ = -1;
      return false;
    }
    p.temps.erase(temp_);
  }
  os::Close(fd_);
  fd_ = -1;
  Status flushed = Ok();
  if (os::SyncFolder(folder_fd_) != 0) flushed = Error::FromErrno(errno);
  os::Close(folder_fd_);
  folder_fd_ = -1;
  if (!flushed) return std::move(flushed).error();
  return true;
}

void RemoveLeftoverReplacement(const std::string& path) {
  const std::optional<std::string> real = os::RealPath(path);
  if (!real) return;
  const auto split = os::SplitPath(*real);
  if (!split) return;
  const std::string name = ReplacementName(split->second);
  if (name.size() > os::MaxNameLength()) return;
  const std::string temp = split->first + name;
  Pending& p = ThePending();
  std::lock_guard lock(p.mutex);
  if (p.temps.count(temp) == 0) os::RemoveFile(temp);
}

void AbandonReplacements() {
  Pending& p = ThePending();
  // Where the system has stopped the other threads, one of them may hold
  // the mutex for ever; none runs any more to race with.
  std::unique_lock lock(p.mutex, std::defer_lock);
  if (os::OtherThreadsStopped()) {
    (void)lock.try_lock();
  } else {
    lock.lock();
  }
  p.exiting = true;
  for (const std::string& temp : p.temps) os::RemoveFile(temp);
  p.temps.clear();
}

}  // namespace tagforge::io
