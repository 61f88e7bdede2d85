// SPDX-License-Identifier: MIT
// The worker pool and the slot that holds it. Both are deliberately never
// destroyed: at process exit the pool is taken out of its slot and its threads
// are told to stop and detached, so exit does not wait for a running task
// (that task is abandoned), and no thread touches a destroyed object.
#include "dispatch/worker_pool.h"

#include <node_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace tagforge::dispatch {
namespace {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) {
    timer_ = std::thread([this] { Time(); });
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // Fewer threads still serve; none at all does not.
        if (threads_.empty()) {
          timer_.detach();
          throw;
        }
        break;
      }
    }
  }

  void Spawn(std::unique_ptr<Task> task) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      queued_.store(queue_.size(), std::memory_order_release);
      // A spinning worker will take it, and a worker already being woken
      // passes the wake-up on when it finds more tasks waiting: waking a
      // sleeping worker costs the JavaScript thread a system call, so a
      // burst of calls pays for one at most.
      wake = sleeping_ > 0 && waking_ == 0 && spinning_.load(std::memory_order_acquire) == 0;
      if (wake) ++waking_;
    }
    if (wake) ready_.notify_one();
  }

  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      stop_flag_.store(true, std::memory_order_release);
      // Queued tasks are left unrun and undestroyed: the process is exiting,
      // and what they hold (copies of Buffers, outcomes for environments
      // that are going away) needs no tidying.
      for (auto& task : queue_) static_cast<void>(task.release());
      queue_.clear();
      queued_.store(0, std::memory_order_release);
    }
    {
      std::lock_guard lock(timer_mutex_);
      timer_stopping_ = true;
      for (auto& [when, task] : delayed_) static_cast<void>(task.release());
      delayed_.clear();
    }
    ready_.notify_all();
    timer_ready_.notify_all();
    for (auto& thread : threads_) thread.detach();
    timer_.detach();
  }

  // Keeps `task` until `delay` has passed, then queues it again.
  void Later(std::unique_ptr<Task> task, std::chrono::milliseconds delay) {
    bool first;
    {
      std::lock_guard lock(timer_mutex_);
      if (timer_stopping_) {
        static_cast<void>(task.release());  // as Shutdown leaves queued tasks
        return;
      }
      auto it = delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
      first = it == delayed_.begin();
    }
    if (first) timer_ready_.notify_one();
  }

 private:
  // Idle workers poll for a short while before they sleep, at most
  // kMaxSpinners at a time, so that calls arriving close together reach a
  // worker without a wake-up. The spinner gives up its slot before it looks
  // at the queue under the lock, so a task pushed after that look sees no
  // spinner and wakes a sleeper.
  void Spin() {
    int spinners = spinning_.load(std::memory_order_relaxed);
    do {
      if (spinners >= kMaxSpinners) return;
    } while (!spinning_.compare_exchange_weak(spinners, spinners + 1, std::memory_order_acq_rel));
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    while (queued_.load(std::memory_order_acquire) == 0 && !stop_flag_.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
      CpuRelax();
    }
    spinning_.fetch_sub(1, std::memory_order_acq_rel);
  }

  void Time() {
    std::unique_lock lock(timer_mutex_);
    while (!timer_stopping_) {
      if (delayed_.empty()) {
        timer_ready_.wait(lock);
        continue;
      }
      const auto due = delayed_.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        timer_ready_.wait_until(lock, due);
        continue;
      }
      std::unique_ptr<Task> task = std::move(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
      lock.unlock();
      Spawn(std::move(task));
      lock.lock();
    }
  }

  void Work() {
    bool tried_spinning = false;
    for (;;) {
      std::unique_ptr<Task> task;
      int to_wake = 0;
      {
        std::unique_lock lock(mutex_);
        if (queue_.empty() && !stopping_ && !tried_spinning) {
          lock.unlock();
          Spin();
          tried_spinning = true;
          continue;
        }
        ++sleeping_;
        while (!stopping_ && queue_.empty()) {
          ready_.wait(lock);
          // Any return from the wait settles a wake-up that was sent, so
          // none stays counted after its sleeper got up (a spurious return
          // only lets the next Spawn send one more).
          if (waking_ > 0) --waking_;
        }
        --sleeping_;
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        // Spawn did not wake anyone for tasks a spinner or a woken worker
        // was to take; while more are waiting than workers being woken, fan
        // them out, two per worker that gets up, so that a burst of long
        // operations neither queues up nor waits on a long chain of wake-ups.
        while (to_wake < 2 && sleeping_ > waking_ && queue_.size() > static_cast<size_t>(waking_)) {
          ++waking_;
          ++to_wake;
        }
      }
      for (int i = 0; i < to_wake; ++i) ready_.notify_one();
      tried_spinning = false;
      try {
        task->Run();
        if (task->run_again_after) {
          const auto delay = *task->run_again_after;
          task->run_again_after.reset();
          Later(std::move(task), delay);
        }
        task.reset();
      } catch (...) {
        // Nothing may reach std::terminate on a pool thread.
        static_cast<void>(task.release());
      }
    }
  }

  static constexpr int kMaxSpinners = 2;
  static constexpr auto kSpinTime = std::chrono::microseconds(50);

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Task>> queue_;  // guarded by mutex_
  bool stopping_ = false;                     // guarded by mutex_
  int sleeping_ = 0;                          // guarded by mutex_
  int waking_ = 0;                            // wake-ups sent, not yet taken up; guarded by mutex_
  std::atomic<size_t> queued_{0};             // queue_.size(), for spinners
  std::atomic<int> spinning_{0};
  std::atomic<bool> stop_flag_{false};
  std::vector<std::thread> threads_;

  std::mutex timer_mutex_;
  std::condition_variable timer_ready_;
  std::multimap<std::chrono::steady_clock::time_point, std::unique_ptr<Task>> delayed_;  // guarded by timer_mutex_
  bool timer_stopping_ = false;                                                       // guarded by timer_mutex_
  std::thread timer_;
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
