// SPDX-License-Identifier: MIT
// A byte stream over an open file descriptor, plus the whole-file helpers
// that the cover operations use.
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
  /// Opens an existing file. Errors carry the host's text, or
  /// "file name contained an unexpected NUL byte".
  static Result<FileStream> Open(const std::string& path, OpenMode mode);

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

  int fd() const { return fd_; }

 private:
  explicit FileStream(int fd) : fd_(fd) {}
  int fd_ = -1;
};

/// Reads a whole file, at most as many bytes as fstat reports for it, so a
/// FIFO or a device cannot grow memory without bound.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

/// Creates or truncates `path` (mode 0666 before the umask) and writes `bytes`.
Status WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tagforge::io
