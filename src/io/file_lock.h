// SPDX-License-Identifier: MIT
// One save per file at a time. Saves of one file (one device and inode,
// whatever path names it) run one after another within the process; a read
// waits while a commit on that file moves data; an advisory lock (flock)
// keeps other processes that use these locks out in the same way; and a
// commit that has begun holds the process's exit until it has completed.
#pragma once

#include <sys/types.h>

#include <memory>

#include "io/file_io.h"
#include "io/result.h"

namespace tagforge::io {

struct FileLockEntry;

/// Held for a whole save: load, plan and commit of one file.
class SaveLock {
 public:
  /// Waits until no other save of the file open on `fd` runs in the process.
  static Result<SaveLock> Acquire(int fd);

  SaveLock(SaveLock&&) noexcept;
  SaveLock& operator=(SaveLock&&) = delete;
  ~SaveLock();

 private:
  explicit SaveLock(std::shared_ptr<FileLockEntry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<FileLockEntry> entry_;
};

/// Held while a file's bytes are read: no commit on it moves data meanwhile.
class ReadLock {
 public:
  /// Waits for a commit on the file open on `fd` to end, in this process
  /// and (through a shared flock on `fd`) in others.
  static Result<ReadLock> Acquire(int fd);

  ReadLock(ReadLock&&) noexcept;
  ReadLock& operator=(ReadLock&&) = delete;
  ~ReadLock();

 private:
  ReadLock(std::shared_ptr<FileLockEntry> entry, int fd) : entry_(std::move(entry)), fd_(fd) {}
  std::shared_ptr<FileLockEntry> entry_;
  int fd_ = -1;
};

/// Held while a commit changes the file open on `fd`; the file is not read
/// meanwhile, and the process does not exit before it is let go.
class CommitLock {
 public:
  /// Waits for reads of the file to end and takes an exclusive flock on
  /// `fd`. Errors: kExiting once the process has begun to exit (the commit
  /// is then not begun at all); the host's error of flock.
  static Result<CommitLock> Acquire(int fd);

  CommitLock(CommitLock&&) noexcept;
  CommitLock& operator=(CommitLock&&) = delete;
  ~CommitLock();

 private:
  CommitLock(std::shared_ptr<FileLockEntry> entry, int fd) : entry_(std::move(entry)), fd_(fd) {}
  std::shared_ptr<FileLockEntry> entry_;
  int fd_ = -1;
};

/// Makes later commits fail with kExiting and waits for those running to
/// end. Runs by itself when the process exits; callable earlier (tests).
void WaitForCommitsAndRefuseNew();

}  // namespace tagforge::io
