// SPDX-License-Identifier: MIT
// Replacing a file by a new one written beside it and renamed over it, so
// that an interruption at any moment leaves the old file or the new one:
// the new file takes the old one's mode, owner, extended attributes (POSIX
// ACLs among them) and access time, is flushed, renamed into place, and the
// folder is flushed after it. Where a rename would change what users see,
// or the system refuses a step, the caller changes the file in place
// instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/result.h"

namespace tagforge::io {

/// The name of the new file beside `name` (a file name without folder):
/// ".<name>.tagforge.tmp". Saves of one file run one at a time (io/file_lock.h),
/// so no two of them use it at once, and one left by a killed save is
/// removed by the next save of the file.
std::string ReplacementName(const std::string& name);

class Replacement {
 public:
  /// Starts replacing the file open on `fd`, which `path` names (the caller
  /// holds its SaveLock): the new file is created beside the file that
  /// `path` leads to through symbolic links, after a left-over one of an
  /// earlier save is removed. Nothing (no error) when the file is to be
  /// changed in place: it has several hard links, `path` does not lead to
  /// it, the folder refuses a new file or the name would be too long.
  /// Errors: the host's error (out of space or quota among them); kExiting.
  static Result<std::optional<Replacement>> Begin(const std::string& path, int fd);

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  /// Removes the new file unless it has taken the old one's place.
  ~Replacement();

  /// The new file, open for reading and writing; empty.
  int fd() const { return fd_; }

  /// Gives the new file the metadata of the file open on `old_fd`, flushes
  /// it and renames it over the old one, then flushes the folder. False
  /// (the new file removed, the old one untouched) when the system refuses
  /// to carry the owner or an extended attribute over, or to rename: the
  /// caller changes the file in place. Errors: the host's error of flushing
  /// (before the rename: the old file stays; after it: the new one is in
  /// place but the folder may not be on disk); kExiting.
  Result<bool> Finish(int old_fd);

 private:
  Replacement(std::string target, std::string temp, int fd, int folder_fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), folder_fd_(folder_fd) {}
  void Remove();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int folder_fd_ = -1;
};

/// Removes the new file that a killed save of the file `path` leads to left
/// beside it, if there is one; the caller holds the file's SaveLock.
/// Failures are ignored: the next save tries again.
void RemoveLeftoverReplacement(const std::string& path);

/// Removes the new files of replacements that have not been renamed yet and
/// makes later ones fail with kExiting: the process exits, and an abandoned
/// save leaves the old file. Called at exit (io/file_lock.h).
void AbandonReplacements();

}  // namespace tagforge::io
