// SPDX-License-Identifier: MIT
#include "io/file_lock.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "io/error.h"
#include "io/file_replace.h"
#include "io/lock_wait.h"
#include "io/os.h"

namespace tagforge::io {

struct FileLockEntry {
  std::pair<uint64_t, uint64_t> key;
  std::mutex save;
  std::shared_mutex move;
};

namespace {

// Process-wide and never destroyed: commits on pool threads may still use it
// while the exit handlers run.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<FileLockEntry>> entries;
  std::condition_variable idle;
  int commits = 0;
  bool exiting = false;
};

Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

// The exit handlers wait for running commits. Made on the first save, so
// that it runs before the destructors of everything made before it.
struct WaitAtExit {
  ~WaitAtExit() { WaitForCommitsAndRefuseNew(); }
};

Result<std::shared_ptr<FileLockEntry>> EntryOf(int fd) {
  TF_ASSIGN_OR_RETURN(FileIdentity id, IdentityOf(fd));
  const std::pair<uint64_t, uint64_t> key{id.device, id.inode};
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

// One attempt at a flock that does not wait: true when taken, false when
// another open file holds a conflicting one.
Result<bool> TryFlock(int fd, bool exclusive) {
  const int taken = os::TryLockFile(fd, exclusive);
  if (taken < 0) return Error::FromErrno(errno);
  return taken == 1;
}

void Unflock(int fd) { os::UnlockFile(fd); }

// Takes `mutex` (exclusive or shared) without blocking a thread that may
// give way: a save of this process holds it, and the call tries again.
template <typename TryLock>
Status TakeInProcess(LockWait& in_place, TryLock try_lock) {
  for (;;) {
    if (try_lock()) return Ok();
    Status waited = WaitForBusyLock(false, in_place);
    if (!waited) return waited;
  }
}

// Whether a save of this process holds the file: then a busy flock is its,
// and it ends however long it takes.
bool SavedInProcess(FileLockEntry& entry) {
  if (!entry.save.try_lock()) return true;
  entry.save.unlock();
  return false;
}

}  // namespace

Result<SaveLock> SaveLock::Acquire(int fd) {
  static WaitAtExit wait_at_exit;
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  LockWait in_place;
  TF_TRY(TakeInProcess(in_place, [&] { return entry->save.try_lock(); }));
  for (;;) {
    auto taken = TryFlock(fd, true);
    if (taken && *taken) return SaveLock(std::move(entry), fd);
    Status waited = taken ? WaitForBusyLock(true, in_place) : Status(std::move(taken).error());
    if (!waited) {
      entry->save.unlock();
      return std::move(waited).error();
    }
  }
}

SaveLock::SaveLock(SaveLock&& other) noexcept : entry_(std::move(other.entry_)), fd_(std::exchange(other.fd_, -1)) {}

SaveLock::~SaveLock() {
  if (!entry_) return;
  Unflock(fd_);
  entry_->save.unlock();
}

Result<ReadLock> ReadLock::Acquire(int fd) {
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  LockWait in_place;
  for (;;) {
    // A commit of this process that moves data can take long: not on a
    // blocked thread.
    TF_TRY(TakeInProcess(in_place, [&] { return entry->move.try_lock_shared(); }));
    auto taken = TryFlock(fd, false);
    if (taken && *taken) return ReadLock(std::move(entry), fd);
    entry->move.unlock_shared();
    Status waited =
        taken ? WaitForBusyLock(!SavedInProcess(*entry), in_place) : Status(std::move(taken).error());
    if (!waited) return std::move(waited).error();
  }
}

ReadLock::ReadLock(ReadLock&& other) noexcept : entry_(std::move(other.entry_)), fd_(std::exchange(other.fd_, -1)) {}

ReadLock::~ReadLock() {
  if (!entry_) return;
  Unflock(fd_);
  entry_->move.unlock_shared();
}

Result<CommitLock> CommitLock::Acquire(int fd) {
  TF_ASSIGN_OR_RETURN(std::shared_ptr<FileLockEntry> entry, EntryOf(fd));
  // Reads of the file in this process hold this only while they take their
  // flock, which the save's exclusive one refuses: the wait is short.
  entry->move.lock();
  Registry& r = TheRegistry();
  {
    std::lock_guard lock(r.mutex);
    if (!r.exiting) {
      ++r.commits;
      return CommitLock(std::move(entry));
    }
  }
  entry->move.unlock();
  return Error::Io(kExiting);
}

CommitLock::CommitLock(CommitLock&& other) noexcept : entry_(std::move(other.entry_)) {}

CommitLock::~CommitLock() {
  if (!entry_) return;
  entry_->move.unlock();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (--r.commits == 0) r.idle.notify_all();
}

void WaitForCommitsAndRefuseNew() {
  Registry& r = TheRegistry();
  if (os::OtherThreadsStopped()) {
    // The system stopped the threads of running commits where they stood:
    // none will end, and the registry's mutex may be held by one of them.
    // No other thread runs any more, so it is safe to go on without it.
    std::unique_lock lock(r.mutex, std::try_to_lock);
    r.exiting = true;
  } else {
    std::unique_lock lock(r.mutex);
    r.exiting = true;
    r.idle.wait(lock, [&] { return r.commits == 0; });
  }
  AbandonReplacements();
}

}  // namespace tagforge::io
