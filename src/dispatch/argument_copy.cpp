// SPDX-License-Identifier: MIT
// A large copy in steps that the JavaScript thread and pool threads take in
// turn. Pool threads read the Buffer's memory only within steps they take
// while the JavaScript thread waits in CopyArgument for every step to be
// done; one that starts later finds nothing left and touches nothing.
#include "dispatch/argument_copy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/worker_pool.h"

namespace tagforge::dispatch {
namespace {

constexpr size_t kStep = size_t{512} << 10;
constexpr size_t kMaxHelpers = 7;

// A missed range is widened before it is copied: a read that asked for a
// frame's header asks for its body next.
constexpr uint64_t kMissedBefore = uint64_t{64} << 10;
constexpr uint64_t kMissedAfter = uint64_t{1} << 20;
// Going back costs a trip through the JavaScript thread; after this many the
// whole Buffer is copied.
constexpr int kMaxReturns = 2;

using Range = util::BufferParts::Range;

// Copies `range` of the bytes at `data` into a new part of `parts`.
void AddPart(util::BufferParts& parts, const uint8_t* data, Range range) {
  uint8_t* room = nullptr;
  util::Bytes bytes = util::Bytes::Unfilled(static_cast<size_t>(range.size), &room);
  CopyArgument(data + range.offset, room, static_cast<size_t>(range.size));
  parts.Add(range.offset, std::move(bytes));
}

// `ranges` (in order) with `more` added, overlapping and touching ones
// joined, so that a read across the end of one part finds the next.
std::vector<Range> Joined(std::vector<Range> ranges, Range more) {
  auto at = std::upper_bound(ranges.begin(), ranges.end(), more.offset,
                             [](uint64_t o, const Range& r) { return o < r.offset; });
  ranges.insert(at, more);
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (!out.empty() && r.offset <= out.back().end()) {
      out.back().size = std::max(out.back().end(), r.end()) - out.back().offset;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

class SharedCopy {
 public:
  SharedCopy(const uint8_t* from, uint8_t* to, size_t size)
      : from_(from), to_(to), size_(size), steps_((size + kStep - 1) / kStep) {}

  /// Copies steps until none is left to take.
  void Help() {
    for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < steps_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      const size_t at = i * kStep;
      std::memcpy(to_ + at, from_ + at, std::min(kStep, size_ - at));
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == steps_) done_.notify_all();
    }
  }

  /// Help(), then waits for the steps that other threads took.
  void Finish() {
    Help();
    // A step takes well under a millisecond: spin for it, and sleep only if
    // the thread copying it was preempted.
    for (int spins = 0;; ++spins) {
      const size_t done = done_.load(std::memory_order_acquire);
      if (done == steps_) return;
      if (spins < 1 << 14) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        done_.wait(done, std::memory_order_acquire);
      }
    }
  }

 private:
  const uint8_t* const from_;
  uint8_t* const to_;
  const size_t size_;
  const size_t steps_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
};

class CopyHelper final : public Task {
 public:
  explicit CopyHelper(std::shared_ptr<SharedCopy> copy) : copy_(std::move(copy)) {}
  void Run() override { copy_->Help(); }

 private:
  std::shared_ptr<SharedCopy> copy_;
};

}  // namespace

void CopyArgument(const uint8_t* from, uint8_t* to, size_t size) {
  if (size < kSharedCopyMin) {
    if (size > 0) std::memcpy(to, from, size);
    return;
  }
  auto copy = std::make_shared<SharedCopy>(from, to, size);
  // A helper for every 4 MiB, up to the pool's threads less one.
  const size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = std::min({size / kSharedCopyMin, threads - 1, kMaxHelpers});
  for (size_t i = 0; i < helpers; ++i) {
    try {
      SpawnOnPool(std::make_unique<CopyHelper>(copy));
    } catch (...) {
      break;  // no memory for one more helper: the ones there are do
    }
  }
  copy->Finish();
}

NapiResult<PartialSource> PartsForRead(napi_env env, napi_value value, const uint8_t* data, size_t size,
                                       bool whole) {
  PartialSource source;
  source.parts = std::make_shared<util::BufferParts>(size);
  source.data = data;
  if (whole || size < kPartialReadMin) {
    AddPart(*source.parts, data, {0, size});
    return source;
  }
  TF_TRY(Check(napi_create_reference(env, value, 1, &source.buffer), "Failed to create reference from Buffer"));
  AddPart(*source.parts, data, {0, kHeadPart});
  AddPart(*source.parts, data, {size - kTailPart, kTailPart});
  return source;
}

NapiResult<void> GoBackForMore(napi_env env, PartialSource& source) {
  util::BufferParts& parts = *source.parts;
  napi_value buffer = nullptr;
  void* data = nullptr;
  size_t size = 0;
  if (source.buffer == nullptr || napi_get_reference_value(env, source.buffer, &buffer) != napi_ok ||
      buffer == nullptr || napi_get_buffer_info(env, buffer, &data, &size) != napi_ok || data != source.data ||
      size != parts.length()) {
    return NapiError(napi_generic_failure,
                     "Failed to read the Buffer: it was detached, transferred or resized during the call");
  }
  std::vector<Range> ranges;
  if (++source.returns > kMaxReturns || !parts.missed()) {
    ranges.push_back({0, size});
  } else {
    const Range missed = *parts.missed();
    const uint64_t from = missed.offset > kMissedBefore ? missed.offset - kMissedBefore : 0;
    const uint64_t to = std::min<uint64_t>(size, missed.end() + std::max(missed.size, kMissedAfter));
    ranges = Joined(parts.ranges(), {from, to - from});
  }
  // Every part again, from the Buffer as it is now: the read then sees the
  // bytes of one moment, should the script have changed some meanwhile.
  parts.Clear();
  for (const Range& range : ranges) AddPart(parts, static_cast<const uint8_t*>(data), range);
  return {};
}

}  // namespace tagforge::dispatch
