// SPDX-License-Identifier: MIT
// A growable in-memory byte stream: the private copy of a caller's bytes that
// the Buffer operations read from and save into.
#pragma once

#include <vector>

#include "io/stream.h"

namespace tagforge::io {

class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  Result<size_t> Read(std::span<uint8_t> out) override;
  Status Write(std::span<const uint8_t> bytes) override;
  Result<uint64_t> Seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> Position() override { return pos_; }
  Result<uint64_t> Length() override { return bytes_.size(); }
  Status Truncate(uint64_t length) override;
  /// Valid until the next Write or Truncate.
  std::optional<std::span<const uint8_t>> View(uint64_t offset, uint64_t size) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pos_ = 0;
};

}  // namespace tagforge::io
