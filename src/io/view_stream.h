// SPDX-License-Identifier: MIT
// A read-only byte stream over bytes that belong to someone else: the
// reading operations look at a caller's Buffer through it instead of copying
// the whole Buffer first, since reading never writes.
#pragma once

#include <span>

#include "io/stream.h"

namespace tagforge::io {

/// Reads and seeks exactly as a MemoryStream holding the same bytes would,
/// and lets readers parse the bytes in place through View. The bytes must
/// stay alive and unchanged while the stream is used. Write and Truncate fail
/// and change nothing.
class ViewStream final : public Stream {
 public:
  explicit ViewStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  Result<size_t> Read(std::span<uint8_t> out) override;
  Status Write(std::span<const uint8_t> bytes) override;
  Result<uint64_t> Seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> Position() override { return pos_; }
  Result<uint64_t> Length() override { return bytes_.size(); }
  Status Truncate(uint64_t length) override;
  std::optional<std::span<const uint8_t>> View(uint64_t offset, uint64_t size) override;

 private:
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

}  // namespace tagforge::io
