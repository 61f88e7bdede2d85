// SPDX-License-Identifier: MIT
#include "io/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "io/error.h"

namespace tagforge::io {

// Coordinates saves, reads and commits through one entry per device and inode, found in a
// process-wide registry that holds it weakly. Saves exclude each other through one mutex; reads
// share, and commits take alone, a second lock, followed by a flock on the descriptor. The caller
// must keep that descriptor open while a read or commit lock lives, since releasing unlocks it.
// Commits are also counted, so that exit can wait for the count to reach zero.
struct FileLockEntry {
  std::pair<dev_t, ino_t> key;
  std::mutex save;
  std::shared_mutex move;
};

namespace {

// Process-wide and never destroyed: commits on pool threads may still use it
// while the exit handlers run.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<FileLockEntry>> entries;
  std::condition_variable idle;
  int commits = 0;
  bool exiting = false;
};

Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

// The exit handlers wait for running commits. Made on the first commit, so
// that it runs before the destructors of everything made before it.
struct WaitAtExit {
  ~WaitAtExit() { WaitForCommitsAndRefuseNew(); }
};

// Looks up and creates under the registry mutex, so two threads opening one file by different
// paths get the same entry.
Result<std::shared_ptr<FileLockEntry>> EntryOf(int fd) {
  TF_ASSIGN_OR_RETURN(FileIdentity id, IdentityOf(fd));
  const std::pair<dev_t, ino_t> key{id.device, id.inode};
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.entries[key];
  std::shared_ptr<FileLockEntry> entry = slot.lock();
  if (!entry) {
    entry = std::shared_ptr<FileLockEntry>(new FileLockEntry(), [](FileLockEntry* e) {
      // The last holder drops the file's slot with it.
      Registry& registry = TheRegistry();
      {
        std::lock_guard guard(registry.mutex);
        // Between the last release and this lock, another thread may have put a new entry in the
        // slot; it is then not expired and must stay.
        auto it = registry.entries.find(e->key);
        if (it != registry.entries.end() && it->second.expired()) registry.entries.erase(it);
      }
      delete e;
    });
    entry->key = key;
    slot = entry;
  }
  return entry;
}

Status Flock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return Ok();
    if (errno != EINTR) return Error::FromErrno(errno);
  }
}

}  // namespace

Result<SaveLock> SaveLock::Acquire(int fd) {
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  entry->save.lock();
  return SaveLock(std::move(entry));
}

// The moved-from lock has a null entry, so its destructor releases nothing.
SaveLock::SaveLock(SaveLock&& other) noexcept : entry_(std::move(other.entry_)) {}

SaveLock::~SaveLock() {
  if (entry_) entry_->save.unlock();
}

Result<ReadLock> ReadLock::Acquire(int fd) {
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  entry->move.lock_shared();
  // If flock fails no ReadLock exists to release the shared lock, so it is undone here.
  if (Status locked = Flock(fd, LOCK_SH); !locked) {
    entry->move.unlock_shared();
    return std::move(locked).error();
  }
  return ReadLock(std::move(entry), fd);
}

ReadLock::ReadLock(ReadLock&& other) noexcept : entry_(std::move(other.entry_)), fd_(std::exchange(other.fd_, -1)) {}

ReadLock::~ReadLock() {
  if (!entry_) return;
  (void)Flock(fd_, LOCK_UN);
  entry_->move.unlock_shared();
}

Result<CommitLock> CommitLock::Acquire(int fd) {
  static WaitAtExit wait_at_exit;
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  entry->move.lock();
  if (Status locked = Flock(fd, LOCK_EX); !locked) {
    entry->move.unlock();
    return std::move(locked).error();
  }
  Registry& r = TheRegistry();
  {
    // Checking and counting under one mutex leaves no gap in which exit could see zero commits
    // while this one starts.
    std::lock_guard lock(r.mutex);
    if (!r.exiting) {
      ++r.commits;
      return CommitLock(std::move(entry), fd);
    }
  }
  (void)Flock(fd, LOCK_UN);
  entry->move.unlock();
  return Error::Io(kExiting);
}

CommitLock::CommitLock(CommitLock&& other) noexcept
    : entry_(std::move(other.entry_)), fd_(std::exchange(other.fd_, -1)) {}

CommitLock::~CommitLock() {
  if (!entry_) return;
  (void)Flock(fd_, LOCK_UN);
  entry_->move.unlock();
  // The count drops last, after both locks are released, so a waiting exit cannot proceed before
  // that.
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (--r.commits == 0) r.idle.notify_all();
}

void WaitForCommitsAndRefuseNew() {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mutex);
  // Set before waiting, as the wait gives up the mutex and new commits could otherwise keep the
  // count above zero.
  r.exiting = true;
  r.idle.wait(lock, [&] { return r.commits == 0; });
}

}  // namespace tagforge::io
