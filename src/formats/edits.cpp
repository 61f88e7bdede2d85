// SPDX-License-Identifier: MIT
#include "formats/edits.h"

#include <algorithm>
#include <cstring>

#include "io/buffer_pool.h"

namespace tagforge::formats {
namespace {

// Source bytes are compared a window at a time, so that comparing a large
// picture costs no second copy of it.
constexpr size_t kCompareWindow = size_t{64} << 10;

// How many leading bytes of `bytes` equal the source from `offset` on.
io::Result<size_t> SamePrefix(io::Stream& source, uint64_t offset, std::span<const uint8_t> bytes) {
  io::PooledBuffer storage;
  size_t same = 0;
  while (same < bytes.size()) {
    const size_t n = std::min(kCompareWindow, bytes.size() - same);
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> current, RegionBytes(source, Region{offset + same, n}, storage.get()));
    const size_t equal = static_cast<size_t>(std::mismatch(current.begin(), current.end(), bytes.begin() + static_cast<std::ptrdiff_t>(same)).first - current.begin());
    same += equal;
    if (equal < n) break;
  }
  return same;
}

// How many trailing bytes of `bytes` equal the source that ends at `end`.
io::Result<size_t> SameSuffix(io::Stream& source, uint64_t end, std::span<const uint8_t> bytes) {
  io::PooledBuffer storage;
  size_t same = 0;
  while (same < bytes.size()) {
    const size_t n = std::min(kCompareWindow, bytes.size() - same);
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> current, RegionBytes(source, Region{end - same - n, n}, storage.get()));
    const std::span<const uint8_t> ours = bytes.subspan(bytes.size() - same - n, n);
    size_t equal = 0;
    while (equal < n && current[n - 1 - equal] == ours[n - 1 - equal]) ++equal;
    same += equal;
    if (equal < n) break;
  }
  return same;
}

// The edit with what it puts back unchanged taken out: a common prefix
// always, a common suffix too when it keeps its size (then the suffix also
// stands at its old offset).
io::Status Trim(io::Stream& source, Edit& edit) {
  const size_t size = edit.bytes.size();
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(edit.old.size, size));
  TF_ASSIGN_OR_RETURN(size_t prefix, SamePrefix(source, edit.old.offset, std::span(edit.bytes).first(limit)));
  size_t suffix = 0;
  if (edit.old.size == size && prefix < size) {
    TF_ASSIGN_OR_RETURN(suffix, SameSuffix(source, edit.old.end(), std::span(edit.bytes).subspan(prefix)));
  }
  if (prefix == 0 && suffix == 0) return io::Ok();
  edit.bytes.erase(edit.bytes.end() - static_cast<std::ptrdiff_t>(suffix), edit.bytes.end());
  edit.bytes.erase(edit.bytes.begin(), edit.bytes.begin() + static_cast<std::ptrdiff_t>(prefix));
  edit.old = Region{edit.old.offset + prefix, edit.old.size - prefix - suffix};
  return io::Ok();
}

bool IsNoOp(const Edit& edit) { return edit.old.size == 0 && edit.bytes.empty(); }

}  // namespace

void Edits::Replace(Region old, std::vector<uint8_t> bytes, uint8_t rank) {
  Edit edit{old, std::move(bytes), rank};
  if (IsNoOp(edit)) return;
  edits_.push_back(std::move(edit));
  reduced_ = false;
}

void Edits::Append(Edits other) {
  for (Edit& edit : other.edits_) edits_.push_back(std::move(edit));
  patches_.insert(patches_.end(), other.patches_.begin(), other.patches_.end());
  rewrites_.insert(rewrites_.end(), other.rewrites_.begin(), other.rewrites_.end());
  reduced_ = reduced_ && other.empty();
}

io::Status Edits::Reduce(io::Stream& source) {
  if (reduced_) return io::Ok();
  // Source order; at one offset insertions first (by rank), then the longest
  // replacement, so that a removal inside it comes after and is dropped.
  std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
    if (a.old.offset != b.old.offset) return a.old.offset < b.old.offset;
    const bool a_inserts = a.old.size == 0;
    const bool b_inserts = b.old.size == 0;
    if (a_inserts != b_inserts) return a_inserts;
    if (a_inserts) return a.rank < b.rank;
    return a.old.size > b.old.size;
  });
  std::vector<Edit> joined;
  joined.reserve(edits_.size());
  for (Edit& edit : edits_) {
    if (!joined.empty()) {
      Edit& last = joined.back();
      if (edit.old.offset < last.old.end()) {
        if (edit.old.end() <= last.old.end() && edit.bytes.empty()) continue;
        return io::Error::Io(io::kPlanOutOfOrder);
      }
      if (edit.old.offset == last.old.end()) {
        last.old.size += edit.old.size;
        // The larger bytes stay where they are: a picture is not copied to
        // join a few bytes in front of it.
        if (edit.bytes.size() > last.bytes.size()) {
          edit.bytes.insert(edit.bytes.begin(), last.bytes.begin(), last.bytes.end());
          last.bytes = std::move(edit.bytes);
        } else {
          last.bytes.insert(last.bytes.end(), edit.bytes.begin(), edit.bytes.end());
        }
        continue;
      }
    }
    joined.push_back(std::move(edit));
  }
  for (Edit& edit : joined) TF_TRY(Trim(source, edit));
  std::erase_if(joined, IsNoOp);
  edits_ = std::move(joined);
  std::stable_sort(patches_.begin(), patches_.end(),
                   [](const formats::Patch& a, const formats::Patch& b) { return a.offset < b.offset; });
  reduced_ = true;
  return io::Ok();
}

io::Result<Plan> PlanEdits(Edits edits, io::Stream& source) {
  TF_ASSIGN_OR_RETURN(uint64_t length, source.Length());
  TF_TRY(edits.Reduce(source));
  for (const Edit& edit : edits.list())
    if (edit.old.end() > length) return io::Error::Io(io::kFailedToFillWholeBuffer);
  std::shared_ptr<const KeptRewrite> rewrite;
  if (!edits.rewrites().empty()) {
    rewrite = edits.rewrites().front();
    if (edits.rewrites().size() > 1 || rewrite->begin() > length) return io::Error::Io(io::kPlanOutOfOrder);
    for (const Edit& edit : edits.list())
      if (edit.old.end() > rewrite->begin()) return io::Error::Io(io::kPlanOutOfOrder);
  }
  // Moved, not copied: the patches of a file of millions of pages and the
  // bytes of a large picture are in memory once.
  std::shared_ptr<const std::vector<formats::Patch>> patches;
  if (!edits.patches().empty()) patches = std::make_shared<const std::vector<formats::Patch>>(edits.TakePatches());
  Plan plan(length);
  uint64_t at = 0;
  for (Edit& edit : std::move(edits).TakeList()) {
    plan.Keep(at, edit.old.offset - at, patches);
    at = edit.old.end();
    plan.Insert(std::move(edit.bytes));
  }
  if (rewrite != nullptr) {
    plan.Keep(at, rewrite->begin() - at, patches);
    at = rewrite->begin();
  }
  plan.Keep(at, length - at, patches, rewrite);
  return plan;
}

}  // namespace tagforge::formats
