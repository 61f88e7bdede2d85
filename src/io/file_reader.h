// SPDX-License-Identifier: MIT
// Reading a regular file with the position and length kept in memory.
// Locating tags reads small pieces at many offsets, and each piece asks the
// stream for its length and position first; on a file stream every such
// question is a system call of its own.
#pragma once

#include <optional>

#include "io/file_stream.h"

namespace tagforge::io {

/// A regular file read through its FileStream. Seeks and reads go to the
/// file; the position and length they leave are remembered, so asking for
/// them costs nothing. Nothing else may move the handle's position or change
/// the file's length while the reader is in use (the reading operations own
/// their handle and the file is not theirs to change).
class FileReader final : public Stream {
 public:
  /// A reader for a regular file; nullopt for anything else (a FIFO, a
  /// device, a directory), whose position and length the system keeps by
  /// rules of their own, and when the file cannot be asked.
  static std::optional<FileReader> ForRegularFile(FileStream& file);
  /// The same for a handle that is read through this reader alone and
  /// dropped after it: reads go by offset and a seek within the file costs
  /// no system call, so the handle's own position is left behind. A scan
  /// pays about one system call per piece read instead of two.
  static std::optional<FileReader> PositionalForRegularFile(FileStream& file);

  Result<size_t> Read(std::span<uint8_t> out) override;
  Status Write(std::span<const uint8_t> bytes) override;
  Result<uint64_t> Seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> Position() override { return position_; }
  Result<uint64_t> Length() override { return length_; }
  Status Truncate(uint64_t length) override;

 private:
  FileReader(FileStream& file, uint64_t position, uint64_t length, bool positional)
      : file_(&file), position_(position), length_(length), positional_(positional) {}

  Status Refresh();

  FileStream* file_;
  uint64_t position_;
  uint64_t length_;
  bool positional_;
};

}  // namespace tagforge::io
