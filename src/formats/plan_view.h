// SPDX-License-Identifier: MIT
// The content of a plan, read without carrying it out: what a save would
// leave, located and read like any stream (a planned save of a file too
// large to copy can be checked through it).
#pragma once

#include <vector>

#include "formats/plan.h"
#include "io/stream.h"

namespace tagforge::formats {

/// A read-only stream whose bytes are `plan` applied to `source`. Both must
/// stay alive and unchanged while the view is used; reading moves the
/// source's position. Write and Truncate fail and change nothing.
class PlanView final : public io::Stream {
 public:
  PlanView(io::Stream& source, const Plan& plan);

  io::Result<size_t> Read(std::span<uint8_t> out) override;
  io::Status Write(std::span<const uint8_t> bytes) override;
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override;
  io::Result<uint64_t> Position() override { return pos_; }
  io::Result<uint64_t> Length() override { return plan_->length(); }
  io::Status Truncate(uint64_t length) override;
  /// New bytes, and unpatched, unrewritten kept bytes the source holds in memory, when the
  /// range lies within one piece.
  std::optional<std::span<const uint8_t>> View(uint64_t offset, uint64_t size) override;

 private:
  /// The piece holding content offset `at` (at < length).
  size_t PieceAt(uint64_t at) const;

  io::Stream* source_;
  const Plan* plan_;
  std::vector<uint64_t> starts_;  ///< content offset of each piece
  RewritePasses passes_;
  uint64_t pos_ = 0;
};

}  // namespace tagforge::formats
