// SPDX-License-Identifier: MIT
// What one JavaScript environment (the main thread or a worker thread) keeps
// for itself: the values the records keep, and whether it is still there.
// Shared ownership, since tasks on the pool may outlive the environment.
#pragma once

#include <node_api.h>

#include <array>
#include <atomic>
#include <memory>

#include "dispatch/napi_error.h"

namespace tagforge::dispatch {

class EnvContext {
 public:
  explicit EnvContext(napi_env env) : env_(env) {}

  /// Creates the context of `env`: its instance data and the cleanup hook
  /// that marks it gone.
  static NapiResult<std::shared_ptr<EnvContext>> Create(napi_env env);
  /// The context stored on `env` by Create(); nullptr if there is none.
  static std::shared_ptr<EnvContext> Of(napi_env env);

  napi_env env() const { return env_; }

  /// False once the environment is gone: a pool task for it need not run,
  /// since its promise can never be settled. Pool tasks touch no memory of
  /// the environment's (a call works on copies of its Buffers), so nothing
  /// has to wait for them when it goes.
  bool alive() const { return alive_.load(std::memory_order_acquire); }

  static constexpr size_t kKeptValues = 32;
  /// A slot for a JavaScript value the module keeps for this environment
  /// (the records' property names and builders); JavaScript thread only,
  /// released when the environment goes.
  napi_ref& Kept(size_t slot) { return kept_[slot]; }

 private:
  static void OnCleanup(void* arg);

  const napi_env env_;
  std::atomic<bool> alive_{true};
  std::array<napi_ref, kKeptValues> kept_{};  // JavaScript thread only
};

}  // namespace tagforge::dispatch
