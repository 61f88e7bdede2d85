// SPDX-License-Identifier: MIT
#include "formats/plan.h"

#include <algorithm>
#include <cstring>

namespace tagforge::formats {

Plan Plan::Identity(uint64_t source_length) {
  Plan plan(source_length);
  plan.Keep(0, source_length);
  return plan;
}

Plan Plan::Replace(uint64_t source_length, Region old, std::vector<uint8_t> bytes) {
  Plan plan(source_length);
  plan.Keep(0, old.offset);
  plan.Insert(std::move(bytes));
  plan.Keep(old.end(), source_length - std::min(source_length, old.end()));
  return plan;
}

void Plan::Keep(uint64_t offset, uint64_t size, std::shared_ptr<const std::vector<Patch>> patches) {
  if (size == 0) return;
  length_ += size;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.is_kept() && last.source.end() == offset && last.patches == patches) {
      last.source.size += size;
      return;
    }
  }
  pieces_.push_back(Piece{Region{offset, size}, nullptr, 0, std::move(patches)});
}

void Plan::Insert(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  const uint64_t size = bytes.size();
  length_ += size;
  pieces_.push_back(Piece{Region{0, size}, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, nullptr});
}

bool Plan::IsIdentity() const {
  if (pieces_.empty()) return source_length_ == 0;
  if (pieces_.size() != 1) return false;
  const Piece& only = pieces_.front();
  return only.is_kept() && only.source == Region{0, source_length_} &&
         (only.patches == nullptr || only.patches->empty());
}

bool Plan::IsValid() const {
  for (const Piece& piece : pieces_) {
    if (!piece.is_kept()) continue;
    if (piece.source.offset > source_length_ || piece.source.size > source_length_ - piece.source.offset)
      return false;
  }
  return true;
}

io::Result<std::vector<uint8_t>> ApplyToMemory(const Plan& plan, io::Stream& source) {
  if (!plan.IsValid()) return io::Error::Io(io::kFailedToFillWholeBuffer);
  std::vector<uint8_t> out(static_cast<size_t>(plan.length()));
  size_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    std::span<uint8_t> dest(out.data() + at, static_cast<size_t>(piece.size()));
    if (!piece.is_kept()) {
      std::memcpy(dest.data(), piece.data->data() + piece.data_offset, dest.size());
    } else {
      TF_TRY(source.SeekTo(piece.source.offset));
      TF_TRY(source.ReadExact(dest));
      if (piece.patches) {
        for (const Patch& patch : *piece.patches) {
          for (uint8_t i = 0; i < patch.size; ++i) {
            const uint64_t o = patch.offset + i;
            if (o >= piece.source.offset && o < piece.source.end()) dest[o - piece.source.offset] = patch.bytes[i];
          }
        }
      }
    }
    at += dest.size();
  }
  return out;
}

}  // namespace tagforge::formats
