// SPDX-License-Identifier: MIT
// What one JavaScript environment (the main thread or a worker thread) keeps
// for itself: its thread, its Buffer release queue and the count of
// operations that are reading its Buffers right now. Shared ownership, since
// Buffer holds and tasks on the pool may outlive the environment.
#pragma once

#include <node_api.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch/napi_error.h"

namespace tagforge::dispatch {

class EnvContext {
 public:
  explicit EnvContext(napi_env env) : env_(env), js_thread_(std::this_thread::get_id()) {}

  /// Creates the context of `env`: its release queue, instance data and the
  /// cleanup hook that fences off running operations when it goes away.
  static NapiResult<std::shared_ptr<EnvContext>> Create(napi_env env);
  /// The context stored on `env` by Create(); nullptr if there is none.
  static std::shared_ptr<EnvContext> Of(napi_env env);

  napi_env env() const { return env_; }
  bool OnJsThread() const { return std::this_thread::get_id() == js_thread_; }

  /// Called by a pool task before it runs an operation for this environment.
  /// False once the environment is gone: the task must not run (the Buffers
  /// it borrowed may already be freed).
  bool BeginTask();
  void EndTask();

  /// Releases a Buffer reference of this environment from any thread.
  void ReleaseReference(napi_ref ref);

  /// While one lives on a pool thread, the Buffer references of `context`
  /// dropped on that thread are collected into `refs` instead of being posted
  /// one by one: the task hands them back with its outcome, whose settling on
  /// the JavaScript thread releases them, so a call costs that thread one
  /// wake-up, not two.
  class CollectReleases {
   public:
    CollectReleases(EnvContext& context, std::vector<napi_ref>& refs);
    ~CollectReleases();
    CollectReleases(const CollectReleases&) = delete;
    CollectReleases& operator=(const CollectReleases&) = delete;

   private:
    friend class EnvContext;
    EnvContext& context_;
    std::vector<napi_ref>& refs_;
    CollectReleases* outer_;
  };

  static constexpr size_t kKeptValues = 32;
  /// A slot for a JavaScript value the module keeps for this environment
  /// (the records' property names and builders); JavaScript thread only,
  /// released when the environment goes.
  napi_ref& Kept(size_t slot) { return kept_[slot]; }

 private:
  static void OnCleanup(void* arg);
  static void OnQueueFinalized(napi_env env, void* data, void* hint);
  static void OnQueueCall(napi_env env, napi_value js_cb, void* context, void* data);

  const napi_env env_;
  const std::thread::id js_thread_;

  std::mutex mutex_;
  std::condition_variable idle_;
  napi_threadsafe_function release_queue_ = nullptr;  // guarded by mutex_
  bool queue_closed_ = false;                         // guarded by mutex_
  bool alive_ = true;                                 // guarded by mutex_
  int running_ = 0;                                   // guarded by mutex_
  std::array<napi_ref, kKeptValues> kept_{};          // JavaScript thread only
};

}  // namespace tagforge::dispatch
