// SPDX-License-Identifier: MIT
// The process-wide worker pool: a fixed set of threads, one per hardware
// thread, fed from one task queue, created by the first registration and
// shared by every environment. No thread is created per call.
#pragma once

#include <memory>

namespace tagforge::dispatch {

/// A unit of work for the pool. Run() must not let an exception escape; the
/// pool swallows any that does rather than let the thread terminate the
/// process.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;
};

/// Creates the pool if there is none yet (the process stops if it cannot).
void EnsureWorkerPool();

/// Queues a task on the pool. The process stops if the pool is gone, which
/// can only happen once it was shut down at process exit.
void SpawnOnPool(std::unique_ptr<Task> task);

}  // namespace tagforge::dispatch
