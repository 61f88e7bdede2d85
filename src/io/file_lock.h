// SPDX-License-Identifier: MIT
// One save per file at a time. Saves of one file (one device and inode,
// whatever path names it) run one after another, within the process and,
// through an exclusive advisory lock (flock) held from before the file is
// read until the save is over, across processes that use these locks; a
// read takes a shared flock, so it sees the file before or after a save of
// another process; a read in the process waits while a commit moves data;
// and a commit that has begun holds the process's exit until it has
// completed.
//
// A busy lock is waited for as io/lock_wait.h says: a call of the worker
// pool gives its thread back instead of blocking (the acquisition then
// fails with kGaveWay and the call runs again later), and a lock that
// another process keeps past the bound fails with kFileLocked.
#pragma once

#include <memory>

#include "io/file_io.h"
#include "io/result.h"

namespace tagforge::io {

struct FileLockEntry;

/// Held for a whole save: load, plan and commit of one file.
class SaveLock {
 public:
  /// Waits until no other save of the file open on `fd` runs in the
  /// process, then takes an exclusive flock on `fd`. Errors: kGaveWay,
  /// kFileLocked, the host's error of flock.
  static Result<SaveLock> Acquire(int fd);

  SaveLock(SaveLock&&) noexcept;
  SaveLock& operator=(SaveLock&&) = delete;
  /// Lets the flock go: to be destroyed while `fd` is still open.
  ~SaveLock();

 private:
  SaveLock(std::shared_ptr<FileLockEntry> entry, int fd) : entry_(std::move(entry)), fd_(fd) {}
  std::shared_ptr<FileLockEntry> entry_;
  int fd_ = -1;
};

/// Held while a file's bytes are read: no commit on it moves data meanwhile.
class ReadLock {
 public:
  /// Waits for a commit on the file open on `fd` to end, in this process
  /// and (through a shared flock on `fd`) in others. Errors: kGaveWay,
  /// kFileLocked, the host's error of flock.
  static Result<ReadLock> Acquire(int fd);

  ReadLock(ReadLock&&) noexcept;
  ReadLock& operator=(ReadLock&&) = delete;
  ~ReadLock();

 private:
  ReadLock(std::shared_ptr<FileLockEntry> entry, int fd) : entry_(std::move(entry)), fd_(fd) {}
  std::shared_ptr<FileLockEntry> entry_;
  int fd_ = -1;
};

/// Held while a commit changes the file open on `fd`, within a SaveLock on
/// it; the file is not read in the process meanwhile, and the process does
/// not exit before it is let go.
class CommitLock {
 public:
  /// Waits for reads of the file in the process to end. Errors: kExiting
  /// once the process has begun to exit (the commit is then not begun at
  /// all).
  static Result<CommitLock> Acquire(int fd);

  CommitLock(CommitLock&&) noexcept;
  CommitLock& operator=(CommitLock&&) = delete;
  ~CommitLock();

 private:
  explicit CommitLock(std::shared_ptr<FileLockEntry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<FileLockEntry> entry_;
};

/// Makes later commits fail with kExiting, waits for those running to end,
/// and removes the new files of replacements not yet renamed into place
/// (io/file_replace.h). Runs by itself when the process exits, once a save
/// has begun; callable earlier (tests).
void WaitForCommitsAndRefuseNew();

}  // namespace tagforge::io
