// SPDX-License-Identifier: MIT
// A byte stream over an open file descriptor, and helpers that read a file
// whole or replace its whole content in place. The operations save by plan
// (formats/plan_commit.h) and use neither; they stay for callers that hold a
// file's new content whole.
#pragma once

#include <string>
#include <vector>

#include "io/stream.h"

namespace tagforge::io {

enum class OpenMode : uint8_t {
  kRead,       ///< reading only
  kReadWrite,  ///< reading and writing; never creates or truncates
};

class FileStream final : public Stream {
 public:
  /// Opens an existing regular file, without waiting: anything else fails at
  /// once, a directory with EISDIR, a FIFO or a device with ESPIPE (a socket
  /// the system itself refuses to open).
  /// Errors carry the host's text, or "file name contained an unexpected NUL
  /// byte".
  static Result<FileStream> Open(const std::string& path, OpenMode mode);
  /// Opens `path` for reading and writing, creating it (mode 0666 before the
  /// umask) when it does not exist; never truncates.
  static Result<FileStream> OpenOrCreate(const std::string& path);

  FileStream(FileStream&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override;

  Result<size_t> Read(std::span<uint8_t> out) override;
  Status Write(std::span<const uint8_t> bytes) override;
  Result<uint64_t> Seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> Position() override;
  Result<uint64_t> Length() override;
  Status Truncate(uint64_t length) override;

  /// Reads from the position (the start, on a handle just opened) at most as
  /// many bytes as fstat reports, so that a FIFO or a device cannot grow
  /// memory without bound (they report 0 and give nothing). `headroom` more
  /// bytes of capacity are reserved, untouched, so that content grown in
  /// memory by that much is not copied to a larger buffer.
  Result<std::vector<uint8_t>> ReadWhole(size_t headroom = 0);

  /// Makes the file hold exactly `content`, in place: same inode, mode and
  /// links. The current content is read back (in chunks) to find the bytes
  /// that change: from the first changed byte to the new end, or, when the
  /// length stays, to the last changed byte. Their space is reserved before
  /// anything is written (posix_fallocate, or growth by ftruncate where the
  /// file system cannot reserve), so that a full disk fails with the file
  /// unchanged; then only those bytes are written and the file is cut to the
  /// new length. Identical content writes nothing. Errors: the host's
  /// input/output error; a failure after the first write can leave the file
  /// partly rewritten.
  Status ReplaceContent(std::span<const uint8_t> content);

  /// Closes the handle now and reports what close says (a file system may
  /// report a failed write only then). Closing twice is a no-op.
  Status Close();

  int fd() const { return fd_; }

 private:
  explicit FileStream(int fd) : fd_(fd) {}
  int fd_ = -1;
};

/// Reads a whole file, at most as many bytes as fstat reports for it, so a
/// FIFO or a device cannot grow memory without bound.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

/// Makes `path` hold exactly `bytes`: an existing file is opened for reading
/// and writing and changed by ReplaceContent (so it keeps its inode and a
/// full disk leaves it as it was); a missing one is created with mode 0666
/// before the umask.
Status WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tagforge::io
