// SPDX-License-Identifier: MIT
// The process-wide worker pool: a fixed set of threads, one per hardware
// thread, fed from one task queue, and one timer thread that queues again
// the tasks that wait for a lock; created by the first registration and
// shared by every environment. No thread is created per call.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace tagforge::dispatch {

/// A unit of work for the pool. Run() must not let an exception escape; the
/// pool swallows any that does rather than let the thread terminate the
/// process.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;

  /// Set by Run() when the task is not done: it waits for a lock held
  /// elsewhere and gave its thread back. The pool queues it again once this
  /// delay has passed (one timer thread keeps the delayed tasks), so that
  /// the wait holds no pool thread.
  std::optional<std::chrono::milliseconds> run_again_after;
};

/// Creates the pool if there is none yet (the process stops if it cannot).
void EnsureWorkerPool();

/// Queues a task on the pool. The process stops if the pool is gone, which
/// can only happen once it was shut down at process exit.
void SpawnOnPool(std::unique_ptr<Task> task);

}  // namespace tagforge::dispatch
