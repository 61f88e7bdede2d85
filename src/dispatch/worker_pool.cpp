// SPDX-License-Identifier: MIT
// The worker pool and the slot that holds it. Both are deliberately never
// destroyed: at process exit the pool is taken out of its slot and its threads
// are told to stop and detached, so exit does not wait for a running task
// (that task is abandoned), and no thread touches a destroyed object.
#include "dispatch/worker_pool.h"

#include <node_api.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace tagforge::dispatch {
namespace {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // Fewer threads still serve; none at all does not.
        if (threads_.empty()) throw;
        break;
      }
    }
  }

  void Spawn(std::unique_ptr<Task> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Queued tasks are left unrun and undestroyed: destroying them would
      // release Buffer references of environments that are going away.
      for (auto& task : queue_) static_cast<void>(task.release());
      queue_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.detach();
  }

 private:
  void Work() {
    for (;;) {
      std::unique_ptr<Task> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task->Run();
        task.reset();
      } catch (...) {
        // Nothing may reach std::terminate on a pool thread.
        static_cast<void>(task.release());
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Task>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

struct PoolSlot {
  std::shared_mutex lock;
  WorkerPool* pool = nullptr;
};

PoolSlot& Slot() {
  static auto* slot = new PoolSlot();  // never destroyed, see the file comment
  return *slot;
}

// Shuts the pool down when the process exits (the destructor runs from the
// exit handlers of the library).
struct ShutdownAtExit {
  ~ShutdownAtExit() {
    std::unique_lock lock(Slot().lock);
    WorkerPool* pool = Slot().pool;
    Slot().pool = nullptr;
    if (pool != nullptr) pool->Shutdown();
  }
} shutdown_at_exit;

}  // namespace

void EnsureWorkerPool() {
  std::unique_lock lock(Slot().lock);
  if (Slot().pool != nullptr) return;
  try {
    Slot().pool = new WorkerPool(std::max(1u, std::thread::hardware_concurrency()));
  } catch (...) {
    napi_fatal_error("tagforge", NAPI_AUTO_LENGTH, "The worker runtime could not be created", NAPI_AUTO_LENGTH);
  }
}

void SpawnOnPool(std::unique_ptr<Task> task) {
  std::shared_lock lock(Slot().lock);
  if (Slot().pool == nullptr) {
    napi_fatal_error("tagforge", NAPI_AUTO_LENGTH, "The worker runtime could not be accessed when spawning",
                     NAPI_AUTO_LENGTH);
  }
  Slot().pool->Spawn(std::move(task));
}

}  // namespace tagforge::dispatch
