// SPDX-License-Identifier: MIT
// Positional reads and writes on an open file descriptor, reserving space,
// cutting, and what identifies a file: what committing a save to a file
// needs, apart from the stream interface that reading goes through.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "io/result.h"

namespace tagforge::io {

/// Reads exactly out.size() bytes at `offset`; "failed to fill whole buffer"
/// when the file ends first. Interrupted calls are repeated.
Status PReadExact(int fd, std::span<uint8_t> out, uint64_t offset);

/// Writes every byte at `offset`; a call that stores nothing ends with
/// "failed to write whole buffer". Interrupted calls are repeated.
Status PWriteAll(int fd, std::span<const uint8_t> bytes, uint64_t offset);

/// Reserves the blocks of [offset, end) so that writes there cannot run out
/// of space halfway; the file's length becomes at least `end`. Where the
/// file system cannot reserve, the file is grown to `end` instead, which
/// makes a file-size limit fail before anything is written.
Status ReserveSpace(int fd, uint64_t offset, uint64_t end);

/// Cuts (or extends) the file to `length`.
Status TruncateFile(int fd, uint64_t length);

/// Flushes the file's data (and what is needed to read it back, such as
/// its length) to the device: fdatasync. Errors: the host's, a write-back
/// error among them.
Status SyncData(int fd);

/// What names one file whatever path leads to it, and what tells that it was
/// changed: compared before a commit to find another writer's work.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  /// Same file, same length, not modified since.
  bool Unchanged(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
  }
};

Result<FileIdentity> IdentityOf(int fd);

/// Whether `path` (through symbolic links) names the file open on `fd`: a
/// save of another process may have put a new file in its place. A path
/// that names nothing any more names another file.
Result<bool> PathNamesFile(const std::string& path, int fd);

}  // namespace tagforge::io
