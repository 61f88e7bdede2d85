// SPDX-License-Identifier: MIT
#include "formats/plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "io/buffer_pool.h"

namespace tagforge::formats {
namespace {

// Patch bytes by absolute offset, regrouped into patches of consecutive
// bytes.
std::shared_ptr<const std::vector<Patch>> ToPatches(const std::map<uint64_t, uint8_t>& bytes) {
  auto out = std::make_shared<std::vector<Patch>>();
  for (const auto& [offset, value] : bytes) {
    if (!out->empty()) {
      Patch& last = out->back();
      // Map order is ascending, so a byte that directly follows the last patch extends it until
      // its array is full. Offsets 18, 19, 20 and 40 give a patch of size 3 at 18 and one of size
      // 1 at 40, in the ascending order that PatchesIn searches by.
      if (last.offset + last.size == offset && last.size < last.bytes.size()) {
        last.bytes[last.size++] = value;
        continue;
      }
    }
    Patch patch;
    patch.offset = offset;
    patch.size = 1;
    patch.bytes[0] = value;
    out->push_back(patch);
  }
  return out;
}

}  // namespace

// Finds the patches that touch [at, at + size) by binary search, so the list must be sorted by
// offset without overlaps. A patch of 8 bytes at 18 ends at 26: it is found for `at` 25 but not
// for 26. The first and last patch found may stick out of the range.
std::span<const Patch> PatchesIn(const std::vector<Patch>* patches, uint64_t at, uint64_t size) {
  if (patches == nullptr) return {};
  const auto first = std::partition_point(patches->begin(), patches->end(),
                                          [&](const Patch& p) { return p.offset + p.size <= at; });
  auto last = first;
  while (last != patches->end() && last->offset < at + size) ++last;
  return {first, last};
}

void ApplyPatches(const std::vector<Patch>* patches, uint64_t at, std::span<uint8_t> out) {
  const uint64_t end = at + out.size();
  for (const Patch& patch : PatchesIn(patches, at, out.size())) {
    for (uint8_t i = 0; i < patch.size; ++i) {
      const uint64_t o = patch.offset + i;
      // A patch can straddle either edge of `out`, as when a piece is copied in steps, so each
      // byte is tested by itself; the neighbouring step writes the rest.
      if (o >= at && o < end) out[static_cast<size_t>(o - at)] = patch.bytes[i];
    }
  }
}

Plan Plan::Identity(uint64_t source_length) {
  Plan plan(source_length);
  plan.Keep(0, source_length);
  return plan;
}

Plan Plan::Replace(uint64_t source_length, Region old, std::vector<uint8_t> bytes) {
  Plan plan(source_length);
  plan.Keep(0, old.offset);
  plan.Insert(std::move(bytes));
  // The min keeps the subtraction from wrapping when `old` ends past the source; the size is then
  // 0 and Keep adds nothing. With a source of 100 and `old` at 10 of size 20, this keeps 70 bytes
  // from 30.
  plan.Keep(old.end(), source_length - std::min(source_length, old.end()));
  return plan;
}

io::Status RewritePasses::Apply(const KeptRewrite* rewrite, uint64_t at, std::span<uint8_t> bytes,
                                const ReadSource& read) {
  if (rewrite == nullptr || bytes.empty()) return io::Ok();
  // A pass only moves forward. Another rewrite, or a position before the end of the last call,
  // needs a fresh one; a jump ahead stays with the current pass.
  if (rewrite != rewrite_ || pass_ == nullptr || at < next_) {
    rewrite_ = rewrite;
    pass_ = rewrite->Start();
  }
  next_ = at + bytes.size();
  return pass_->Apply(at, bytes, read);
}

void Plan::Keep(uint64_t offset, uint64_t size, std::shared_ptr<const std::vector<Patch>> patches,
                std::shared_ptr<const KeptRewrite> rewrite) {
  if (size == 0) return;
  // An empty list becomes null so that the pointer comparison below can join such a piece with an
  // unpatched neighbour.
  if (patches != nullptr && patches->empty()) patches = nullptr;
  length_ += size;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    // Patches are compared by pointer, not by content. Their offsets are absolute in the source,
    // so a joined piece can go on using the shared list unchanged.
    if (last.is_kept() && last.source.end() == offset && last.patches == patches && last.rewrite == rewrite) {
      last.source.size += size;
      return;
    }
  }
  pieces_.push_back(Piece{Region{offset, size}, nullptr, 0, std::move(patches), std::move(rewrite)});
}

void Plan::Insert(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  // Taken before the move, which may empty `bytes` before the other arguments are evaluated.
  const uint64_t size = bytes.size();
  InsertShared(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, size);
}

void Plan::InsertShared(std::shared_ptr<const std::vector<uint8_t>> data, uint64_t offset, uint64_t size) {
  if (size == 0) return;
  length_ += size;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    // An inserted piece holds its length in source.size and its place in the buffer in
    // data_offset. Bytes 0 to 100 followed by 100 to 150 of one buffer become a single piece of
    // 150.
    if (!last.is_kept() && last.data == data && last.data_offset + last.source.size == offset) {
      last.source.size += size;
      return;
    }
  }
  pieces_.push_back(Piece{Region{0, size}, std::move(data), offset, nullptr, nullptr});
}

// Judges by structure, without reading bytes: an inserted copy of the source's own content is not
// an identity.
bool Plan::IsIdentity() const {
  if (pieces_.empty()) return source_length_ == 0;
  if (pieces_.size() != 1) return false;
  const Piece& only = pieces_.front();
  return only.is_kept() && only.source == Region{0, source_length_} &&
         (only.patches == nullptr || only.patches->empty()) && only.rewrite == nullptr;
}

bool Plan::IsValid() const {
  for (const Piece& piece : pieces_) {
    if (!piece.is_kept()) continue;
    // Compared by subtraction because offset + size could overflow; the first test keeps the
    // subtraction from wrapping. For a source of 100, offset 90 with size 20 fails, as 20 > 10.
    if (piece.source.offset > source_length_ || piece.source.size > source_length_ - piece.source.offset)
      return false;
  }
  return true;
}

// Gaps between kept ranges are fine, but going back or overlapping is not: [0, 10) then [20, 30)
// passes, [0, 10) then [5, 15) fails.
bool Plan::IsInSourceOrder() const {
  uint64_t next = 0;
  for (const Piece& piece : pieces_) {
    if (!piece.is_kept()) continue;
    if (piece.source.offset < next) return false;
    next = piece.source.end();
  }
  return true;
}

uint64_t Plan::InsertedBytes() const {
  uint64_t total = 0;
  for (const Piece& piece : pieces_)
    if (!piece.is_kept()) total += piece.size();
  return total;
}

// `at` is the position in the result. Replacing 20 bytes at 10 by 20 others leaves the tail at 30,
// while replacing them by 25 puts it at 35 and returns true.
bool Plan::MovesKeptBytes() const {
  uint64_t at = 0;
  for (const Piece& piece : pieces_) {
    if (piece.is_kept() && piece.source.offset != at) return true;
    at += piece.size();
  }
  return false;
}

// The source of `later` is the content `earlier` produces, so each range `later` keeps is cut
// along the pieces of `earlier` and traced back to the first source. If `earlier` keeps [0, 10),
// inserts 5 bytes and keeps [30, 100), a later range [12, 20) becomes the last 3 inserted bytes
// and source [30, 35).
Plan Compose(const Plan& later, const Plan& earlier) {
  Plan out(earlier.source_length());
  const std::vector<Piece>& inner = earlier.pieces();
  // Where each piece of `earlier` starts in its content.
  std::vector<uint64_t> starts;
  starts.reserve(inner.size());
  uint64_t at = 0;
  for (const Piece& piece : inner) {
    starts.push_back(at);
    at += piece.size();
  }
  for (const Piece& piece : later.pieces()) {
    if (!piece.is_kept()) {
      out.InsertShared(piece.data, piece.data_offset, piece.size());
      continue;
    }
    const uint64_t begin = piece.source.offset;
    const uint64_t end = piece.source.end();
    // The first inner piece that ends after `begin`.
    size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin());
    // upper_bound gives the piece after the one wanted. With starts 0, 10, 15 and `begin` 12 it
    // gives 2, so the walk begins at piece 1.
    i = i == 0 ? 0 : i - 1;
    for (; i < inner.size() && starts[i] < end; ++i) {
      const Piece& e = inner[i];
      const uint64_t from = std::max(begin, starts[i]);
      const uint64_t to = std::min(end, starts[i] + e.size());
      if (from >= to) continue;
      const uint64_t into = from - starts[i];  // offset inside `e`
      // The patches of `later` on [from, to), by content offset.
      std::map<uint64_t, uint8_t> outer;
      if (piece.patches) {
        for (const Patch& patch : *piece.patches)
          for (uint8_t b = 0; b < patch.size; ++b)
            if (patch.offset + b >= from && patch.offset + b < to) outer[patch.offset + b] = patch.bytes[b];
      }
      if (!e.is_kept()) {
        if (outer.empty()) {
          out.InsertShared(e.data, e.data_offset + into, to - from);
        } else {
          // Other pieces may share this buffer, so the patched bytes go into a copy of just the
          // part used.
          const auto first = e.data->begin() + static_cast<ptrdiff_t>(e.data_offset + into);
          std::vector<uint8_t> bytes(first, first + static_cast<ptrdiff_t>(to - from));
          for (const auto& [offset, value] : outer) bytes[static_cast<size_t>(offset - from)] = value;
          out.Insert(std::move(bytes));
        }
        continue;
      }
      const uint64_t source = e.source.offset + into;
      if (outer.empty()) {
        out.Keep(source, to - from, e.patches, e.rewrite);
        continue;
      }
      // Both plans patch these bytes: the later patch wins where both do.
      std::map<uint64_t, uint8_t> merged;
      if (e.patches) {
        for (const Patch& patch : *e.patches)
          for (uint8_t b = 0; b < patch.size; ++b)
            if (patch.offset + b >= source && patch.offset + b < source + (to - from))
              merged[patch.offset + b] = patch.bytes[b];
      }
      // Moves the offset from the content of `earlier` to its source: with `from` 15 and `source`
      // 30, a patch at 17 lands at 32. Assigning after the earlier patches lets the later value
      // win.
      for (const auto& [offset, value] : outer) merged[source + (offset - from)] = value;
      out.Keep(source, to - from, ToPatches(merged), e.rewrite);
    }
  }
  return out;
}

io::Status ApplyInto(const Plan& plan, io::Stream& source, std::span<uint8_t> out, const SourcePassed& passed,
                     const InsertedPassed& inserted) {
  // `out` must have exactly the plan's length; the checks up to the copy loop refuse a bad plan
  // before a byte is written.
  if (!plan.IsValid() || out.size() != plan.length()) return io::Error::Io(io::kFailedToFillWholeBuffer);
  TF_ASSIGN_OR_RETURN(uint64_t source_length, source.Length());
  for (const Piece& piece : plan.pieces())
    if (piece.is_kept() && piece.source.end() > source_length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  // Progress through the source means something only if no later piece goes back, so a plan out of
  // order is copied without calling `passed`.
  const bool tell = passed && plan.IsInSourceOrder();
  RewritePasses passes;
  const ReadSource read = [&source](uint64_t at, std::span<uint8_t> bytes) -> io::Status {
    if (auto view = source.View(at, bytes.size())) {
      std::memcpy(bytes.data(), view->data(), bytes.size());
      return io::Ok();
    }
    TF_TRY(source.SeekTo(at));
    return source.ReadExact(bytes);
  };
  size_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    const size_t size = static_cast<size_t>(piece.size());
    const std::span<uint8_t> to = out.subspan(at, size);
    at += size;
    if (!piece.is_kept()) {
      if (!inserted) {
        if (size != 0) std::memcpy(to.data(), piece.data->data() + piece.data_offset, size);
        continue;
      }
      for (size_t done = 0; done < size; done += kApplyStep) {
        const size_t n = std::min(kApplyStep, size - done);
        std::memcpy(to.data() + done, piece.data->data() + piece.data_offset + done, n);
        // Reports the end of the copied part as an offset in the shared buffer, not in `out`.
        inserted(piece.data, piece.data_offset + done + n);
      }
      continue;
    }
    // In steps when someone listens, so that the source can go as it is
    // copied.
    const size_t step = tell ? kApplyStep : std::max<size_t>(size, 1);
    for (size_t done = 0; done < size; done += step) {
      const std::span<uint8_t> part = to.subspan(done, std::min(step, size - done));
      const uint64_t from = piece.source.offset + done;
      if (auto view = source.View(from, part.size())) {
        std::memcpy(part.data(), view->data(), part.size());
      } else {
        // Sought for every part, since a rewrite reading through `read` can move the stream's
        // position in between.
        TF_TRY(source.SeekTo(from));
        TF_TRY(source.ReadExact(part));
      }
      // The rewrite runs before the patches, so a patch has the last word on a byte both change.
      // Both go by source offsets, hence `from` rather than the position in `out`.
      TF_TRY(passes.Apply(piece.rewrite.get(), from, part, read));
      ApplyPatches(piece.patches.get(), from, part);
      if (tell) passed(from + part.size());
    }
  }
  return io::Ok();
}

io::Result<std::vector<uint8_t>> ApplyToMemory(const Plan& plan, io::Stream& source) {
  if (!plan.IsValid()) return io::Error::Io(io::kFailedToFillWholeBuffer);
  // A kept range past the end fails before the result is allocated.
  TF_ASSIGN_OR_RETURN(uint64_t source_length, source.Length());
  for (const Piece& piece : plan.pieces())
    if (piece.is_kept() && piece.source.end() > source_length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  std::vector<uint8_t> out;
  try {
    // Every byte of the result is written, so a buffer that held other
    // bytes will do: a kept one needs no fresh pages from the system.
    out = io::TakeBuffer(static_cast<size_t>(plan.length()));
  } catch (const std::bad_alloc&) {
    return io::Error::Memory();
  }
  TF_TRY(ApplyInto(plan, source, out));
  return out;
}

}  // namespace tagforge::formats
