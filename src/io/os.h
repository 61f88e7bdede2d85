// SPDX-License-Identifier: MIT
// The calls on files that differ between systems, in one place: the rest of
// the code calls these and includes no system header. They follow the POSIX
// convention: a failure returns -1 (or false, or nothing) and leaves the
// cause in errno, as an errno value of the C library even where the system
// reports its own codes (os_windows.cpp maps them). Interrupted calls are
// repeated here, so no caller sees EINTR.
//
// Files are named by descriptors of the C library everywhere; on Windows
// the descriptor wraps a handle opened with every sharing mode, so other
// programs can read, write and rename a file that is open here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tagforge::io::os {

enum class FileKind : uint8_t { kRegular, kDirectory, kOther };

/// What the system says of an open file or a path.
struct FileStat {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  /// Device (volume) and file number: together they name one file whatever
  /// path leads to it.
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 0;
  int64_t modified_ns = 0;
  /// When the file's content or metadata last changed.
  int64_t changed_ns = 0;
};

/// 0, or -1 and errno.
int StatOf(int fd, FileStat& out);
/// Through symbolic links. 0, or -1 and errno.
int StatOfPath(const std::string& path, FileStat& out);

/// Opens an existing file for reading or for reading and writing without
/// waiting on it: a FIFO or a device fails with ESPIPE, a directory with
/// EISDIR, before anything is read. The descriptor, or -1 and errno.
int OpenExisting(const std::string& path, bool writable);
/// Opens `path` for reading and writing, creating it (mode 0666 less the
/// umask) when missing. The descriptor, or -1 and errno.
int OpenOrCreate(const std::string& path);
/// Creates `path`, which must not exist (not even as a symbolic link),
/// readable and writable by its owner only. The descriptor, or -1 and errno.
int CreateNew(const std::string& path);
/// Opens a folder (its path may end in a separator) so that SyncFolder can
/// flush it. The descriptor, or -1.
int OpenFolder(const std::string& path);
/// 0, or -1 and errno. Not repeated on EINTR: on Linux the descriptor is
/// gone then, and another could be closed by a second try.
int Close(int fd);

/// At the file position. The count (0 at the end), or -1 and errno.
int64_t Read(int fd, std::span<uint8_t> out);
int64_t Write(int fd, std::span<const uint8_t> bytes);
/// At `offset`, leaving the file position where it was.
int64_t PRead(int fd, std::span<uint8_t> out, uint64_t offset);
int64_t PWrite(int fd, std::span<const uint8_t> bytes, uint64_t offset);

enum class Whence : uint8_t { kStart, kCurrent, kEnd };
/// The new position, or -1 and errno.
int64_t Seek(int fd, int64_t offset, Whence whence);

/// The largest offset or length a file can have here.
uint64_t MaxFileOffset();

/// Cuts or extends the file. 0, or -1 and errno.
int Truncate(int fd, uint64_t length);
/// Reserves the blocks of [offset, offset + length). 0, or an errno value
/// (not errno itself: posix_fallocate's convention); EOPNOTSUPP where the
/// file system or the system cannot.
int Allocate(int fd, uint64_t offset, uint64_t length);
/// Flushes data and metadata to the device. 0, or -1 and errno.
int Sync(int fd);
/// Flushes the data and what is needed to read it back. 0, or -1 and errno.
int SyncData(int fd);
/// Flushes a folder opened by OpenFolder (the names in it); a no-op where
/// renames are written through by themselves. 0, or -1 and errno.
int SyncFolder(int fd);

/// Copies [from, from + size) of `source` to `to` in `fd` within the
/// system. The count copied (0 when the source ends), or -1 and errno;
/// ENOSYS where the system has no such call.
int64_t CopyRange(int source, uint64_t from, int fd, uint64_t to, size_t size);

/// One attempt at an advisory lock of the whole file (shared or exclusive)
/// that does not wait: 1 taken, 0 held elsewhere, -1 and errno. Readers
/// that take no lock are never kept out by it: on Windows it locks a byte
/// far beyond any file's end.
int TryLockFile(int fd, bool exclusive);
void UnlockFile(int fd);

/// Gives `fd` the owner, mode, extended attributes and access time of
/// `old_fd` (where the system keeps them on the file; on Windows the
/// replacement carries them over itself). 1 done, 0 when the system refuses
/// one, -1 and errno when the files cannot be examined.
int CarryMetadata(int old_fd, int fd);

/// The absolute path with every symbolic link resolved; nothing when `path`
/// names nothing or cannot be resolved.
std::optional<std::string> RealPath(const std::string& path);
/// An absolute path split into its folder (with the separator that ends it,
/// so that folder + name is the path again) and its last name; nothing for
/// a path without a folder.
std::optional<std::pair<std::string, std::string>> SplitPath(const std::string& path);
/// The longest file name a folder takes, in bytes of UTF-8.
size_t MaxNameLength();

/// Whether an errno value says the device or the user's quota is full.
bool IsOutOfSpace(int errno_value);

/// 0, or -1 and errno.
int RemoveFile(const std::string& path);
/// Puts `from` (open on `from_fd`) in the place of `to` at once, also while
/// `to` is open. 0, or -1 and errno.
int RenameOver(int from_fd, const std::string& from, const std::string& to);

/// Whether the system stops the other threads of a process that exits
/// before the exit handlers of its libraries run (Windows does).
bool OtherThreadsStopFirstAtExit();

/// True once the process has begun to end and the system has stopped its
/// other threads (Windows does before the exit handlers of a library run):
/// whatever they held stays held, and waiting for them would never end.
bool OtherThreadsStopped();

}  // namespace tagforge::io::os
