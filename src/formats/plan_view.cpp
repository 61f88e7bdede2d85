// SPDX-License-Identifier: MIT
#include "formats/plan_view.h"

#include <algorithm>
#include <cstring>

#include "io/byte_cursor.h"

namespace tagforge::formats {

// Presents the content a plan would leave as one readable stream, put together piece by piece on
// demand. The constructor turns the piece sizes into running start offsets; Read and View find the
// piece for an offset through PieceAt, then take new bytes from the piece or kept bytes from the
// source. Read and Seek share pos_, which View leaves alone.
PlanView::PlanView(io::Stream& source, const Plan& plan) : source_(&source), plan_(&plan) {
  starts_.reserve(plan.pieces().size());
  uint64_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    starts_.push_back(at);
    at += piece.size();
  }
}

// The last start not above `at` wins, which passes over empty pieces: sizes 10, 0 and 5 start at
// 0, 10 and 10, and offset 10 gives piece 2.
size_t PlanView::PieceAt(uint64_t at) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), at);
  return static_cast<size_t>(after - starts_.begin()) - 1;
}

io::Result<size_t> PlanView::Read(std::span<uint8_t> out) {
  const uint64_t length = plan_->length();
  size_t done = 0;
  while (done < out.size() && pos_ < length) {
    const size_t i = PieceAt(pos_);
    const Piece& piece = plan_->pieces()[i];
    const uint64_t into = pos_ - starts_[i];
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size() - done, piece.size() - into));
    std::span<uint8_t> part = out.subspan(done, n);
    if (!piece.is_kept()) {
      std::memcpy(part.data(), piece.data->data() + piece.data_offset + into, n);
    } else {
      const uint64_t from = piece.source.offset + into;
      // Sought for each run, since the run before it or a rewrite's own reads may have left the
      // source elsewhere.
      TF_TRY(source_->SeekTo(from));
      TF_TRY(source_->ReadExact(part));
      if (piece.rewrite != nullptr) {
        io::Stream& source = *source_;
        const ReadSource read = [&source](uint64_t at, std::span<uint8_t> bytes) -> io::Status {
          TF_TRY(source.SeekTo(at));
          return source.ReadExact(bytes);
        };
        TF_TRY(passes_.Apply(piece.rewrite.get(), from, part, read));
      }
      // Patches go on last, over the rewritten bytes.
      ApplyPatches(piece.patches.get(), from, part);
    }
    done += n;
    pos_ += n;
  }
  return done;
}

io::Status PlanView::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return io::Ok();
  return io::Error::Io(io::kFailedToWriteWholeBuffer);
}

io::Status PlanView::Truncate(uint64_t) { return io::Error::Io(io::kFailedToWriteWholeBuffer); }

io::Result<uint64_t> PlanView::Seek(io::SeekFrom from, int64_t offset) {
  return io::SeekWithin(plan_->length(), pos_, from, offset);
}

std::optional<std::span<const uint8_t>> PlanView::View(uint64_t offset, uint64_t size) {
  const uint64_t length = plan_->length();
  // Testing the offset first keeps `length - offset` from wrapping.
  if (offset >= length || size > length - offset || size == 0) return std::nullopt;
  const size_t i = PieceAt(offset);
  const Piece& piece = plan_->pieces()[i];
  const uint64_t into = offset - starts_[i];
  // A range that crosses into the next piece is not one run of memory.
  if (size > piece.size() - into) return std::nullopt;
  if (!piece.is_kept())
    return std::span<const uint8_t>(piece.data->data() + piece.data_offset + into, static_cast<size_t>(size));
  if (piece.patches || piece.rewrite) return std::nullopt;
  return source_->View(piece.source.offset + into, size);
}

}  // namespace tagforge::formats
