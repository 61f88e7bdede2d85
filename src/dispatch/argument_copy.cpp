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
#include <vector>

#include "dispatch/worker_pool.h"

namespace tagforge::dispatch {
namespace {

constexpr size_t kStep = size_t{512} << 10;
constexpr size_t kMaxHelpers = 7;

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

}  // namespace tagforge::dispatch
