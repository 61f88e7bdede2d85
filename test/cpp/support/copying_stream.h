// SPDX-License-Identifier: MIT
// A stream over bytes in memory that does not lend them out: readers take the
// path they take for files and other streams (reading into their own
// buffers). Tests that watch or fail reads or seeks override those calls.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "io/memory_stream.h"

namespace tagforge::testing {

class CopyingStream : public io::Stream {
 public:
  explicit CopyingStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
  explicit CopyingStream(std::span<const uint8_t> bytes) : inner_(bytes) {}

  io::Result<size_t> Read(std::span<uint8_t> out) override { return inner_.Read(out); }
  io::Status Write(std::span<const uint8_t> bytes) override { return inner_.Write(bytes); }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override { return inner_.Seek(from, offset); }
  io::Result<uint64_t> Position() override { return inner_.Position(); }
  io::Result<uint64_t> Length() override { return inner_.Length(); }
  io::Status Truncate(uint64_t length) override { return inner_.Truncate(length); }

  const std::vector<uint8_t>& bytes() const { return inner_.bytes(); }

 protected:
  io::MemoryStream inner_;
};

}  // namespace tagforge::testing
