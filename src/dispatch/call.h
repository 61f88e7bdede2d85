// SPDX-License-Identifier: MIT
// One asynchronous call: create the promise and the call's threadsafe
// function on the JavaScript thread, run the operation on the pool, carry
// the outcome back and settle the promise with the export's result writer.
//
// A Writer is a type with `using Value = ...;` and
// `static NapiResult<napi_value> Write(napi_env, Value)`.
#pragma once

#include <node_api.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "dispatch/argument_copy.h"
#include "dispatch/env_context.h"
#include "dispatch/napi_error.h"
#include "dispatch/worker_pool.h"
#include "io/lock_wait.h"
#include "util/buffer_parts.h"
#include "util/operations.h"

namespace tagforge::dispatch {

/// The message of an internal fault: the fixed text of the standard
/// exceptions whose what() never varies, else "Panic in async function".
std::string FaultText(std::exception_ptr fault);

/// Guards a call's threadsafe function. Node-API frees the function when its
/// environment is torn down; a pool thread must not post to it after that.
class CallLink {
 public:
  napi_threadsafe_function tsfn() const { return tsfn_; }
  void set_tsfn(napi_threadsafe_function tsfn) { tsfn_ = tsfn; }

  /// Posts `data`; false if the function is gone or refused it (the caller
  /// keeps ownership of `data` then).
  bool Post(void* data) {
    std::lock_guard lock(mutex_);
    if (finalized_) return false;
    return napi_call_threadsafe_function(tsfn_, data, napi_tsfn_blocking) == napi_ok;
  }

  static void Finalize(napi_env, void* data, void*) {
    auto* owner = static_cast<std::shared_ptr<CallLink>*>(data);
    {
      std::lock_guard lock((*owner)->mutex_);
      (*owner)->finalized_ = true;
    }
    delete owner;
  }

 private:
  std::mutex mutex_;
  napi_threadsafe_function tsfn_ = nullptr;
  bool finalized_ = false;
};

template <typename T>
struct Outcome;

/// A call's task that can run again once it has its outcome back: a read of
/// a large Buffer that needs more of it than it was given.
template <typename T>
class Resumable : public Task {
 public:
  virtual void Resume(std::unique_ptr<Outcome<T>> outcome) = 0;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::optional<NapiError> error;
  std::shared_ptr<CallLink> link;
  // The Buffer a read has parts of, and the task that reads again once the
  // JavaScript thread has copied what it missed.
  std::optional<PartialSource> source;
  std::unique_ptr<Resumable<T>> again;

  void SetFault(std::exception_ptr fault) {
    try {
      error.emplace(napi_generic_failure, FaultText(fault));
    } catch (...) {
      // Not even the message fits in memory; the code still tells the caller.
      error.emplace(napi_generic_failure, std::string());
    }
  }
};

template <typename Writer>
void Settle(napi_env env, napi_value, void* context, void* data) {
  std::unique_ptr<Outcome<typename Writer::Value>> outcome(static_cast<Outcome<typename Writer::Value>*>(data));
  // No environment: it is being torn down and the promise with it, and the
  // references go with it.
  if (env == nullptr) return;
  auto deferred = static_cast<napi_deferred>(context);

  std::optional<NapiError> error;
  if (outcome->again) {
    // The read missed bytes of its Buffer: copy them and read again.
    auto more = GoBackForMore(env, *outcome->source);
    if (more) {
      std::unique_ptr<Resumable<typename Writer::Value>> again = std::move(outcome->again);
      const std::shared_ptr<CallLink> link = outcome->link;
      again->Resume(std::move(outcome));
      try {
        SpawnOnPool(std::move(again));
        return;
      } catch (...) {
        // The task went with its outcome; the promise still settles.
        error.emplace(napi_generic_failure, FaultText(std::current_exception()));
        napi_release_threadsafe_function(link->tsfn(), napi_tsfn_release);
        napi_value reason = ToJsValue(env, std::move(*error));
        if (reason == nullptr) napi_get_undefined(env, &reason);
        napi_reject_deferred(env, deferred, reason);
        return;
      }
    }
    error.emplace(std::move(more).error());
  }
  if (outcome->source && outcome->source->buffer != nullptr) napi_delete_reference(env, outcome->source->buffer);

  if (!error) error = std::move(outcome->error);
  napi_value value = nullptr;
  if (!error) {
    auto written = Writer::Write(env, std::move(*outcome->value));
    if (written) {
      value = *written;
    } else {
      error.emplace(std::move(written).error());
    }
  }
  const napi_status released = napi_release_threadsafe_function(outcome->link->tsfn(), napi_tsfn_release);
  if (released != napi_ok) error.emplace(released, "Failed to release the call's threadsafe function");

  if (!error) {
    const napi_status resolved = napi_resolve_deferred(env, deferred, value);
    if (resolved == napi_ok) return;
    error.emplace(resolved, "Resolve deferred value failed");
  }
  napi_value reason = ToJsValue(env, std::move(*error));
  if (reason == nullptr) napi_get_undefined(env, &reason);
  napi_reject_deferred(env, deferred, reason);
}

template <typename Writer, typename Op>
class CallTask final : public Resumable<typename Writer::Value> {
 public:
  using Value = typename Writer::Value;

  /// `parts`, when there are any, are those of a Buffer that `op` reads.
  CallTask(std::shared_ptr<EnvContext> context, Op op, std::unique_ptr<Outcome<Value>> outcome,
           std::shared_ptr<util::BufferParts> parts = nullptr)
      : context_(std::move(context)), op_(std::move(op)), outcome_(std::move(outcome)), parts_(std::move(parts)) {}

  void Resume(std::unique_ptr<Outcome<Value>> outcome) override { outcome_ = std::move(outcome); }

  void Run() override {
    if (!context_->alive()) {
      // The environment is gone: its promise can never be settled.
      op_.reset();
      return;
    }
    try {
      // A busy file lock: the operation gives way instead of blocking this
      // thread, and the pool runs it again later (its arguments untouched).
      wait_.gave_way = false;
      io::LockWaitScope scope(wait_);
      auto result = (*op_)();
      if (wait_.gave_way) {
        this->run_again_after = wait_.retry_after;
        return;
      }
      if (result) {
        outcome_->value.emplace(std::move(result).value());
      } else {
        util::OpError& failed = result.error();
        outcome_->error.emplace(napi_generic_failure, std::move(failed.message));
        if (failed.cause) outcome_->error->set_cause(NapiError(napi_generic_failure, std::move(*failed.cause)));
      }
    } catch (...) {
      outcome_->SetFault(std::current_exception());
    }
    if (parts_ != nullptr && parts_->missed()) {
      // Not the Buffer's outcome: the operation runs again once the
      // JavaScript thread has copied what it missed.
      outcome_->value.reset();
      outcome_->error.reset();
      try {
        outcome_->again = std::make_unique<CallTask>(context_, std::move(*op_), nullptr, parts_);
      } catch (...) {
        outcome_->SetFault(std::current_exception());
      }
    }
    // The operation's arguments (the copies of its Buffers) go back before
    // the outcome is posted.
    op_.reset();
    std::shared_ptr<CallLink> link = outcome_->link;
    if (link->Post(outcome_.get())) static_cast<void>(outcome_.release());
  }

 private:
  std::shared_ptr<EnvContext> context_;
  std::optional<Op> op_;
  std::unique_ptr<Outcome<Value>> outcome_;
  std::shared_ptr<util::BufferParts> parts_;
  io::LockWait wait_ = io::LockWait::GivingWay();
};

/// Starts `op` (a callable returning util::OpResult<Writer::Value>) on the
/// pool and returns the pending promise. `source`, for a read given the parts
/// of a Buffer that `op` reads, lets the read go back for more (see
/// argument_copy.h). On failure throws and returns nullptr; `op` and the
/// copies it holds are released here.
template <typename Writer, typename Op>
napi_value StartCall(napi_env env, const std::shared_ptr<EnvContext>& context, Op op,
                     std::optional<PartialSource> source = std::nullopt) {
  using Value = typename Writer::Value;
  // A reference to a Buffer that a read has parts of goes when the call
  // settles, or here when it cannot start.
  struct DropReference {
    napi_env env;
    std::optional<PartialSource>* source;
    ~DropReference() {
      if (*source && (*source)->buffer != nullptr) napi_delete_reference(env, (*source)->buffer);
    }
  } drop{env, &source};
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  if (napi_status s = napi_create_promise(env, &deferred, &promise); s != napi_ok) {
    Throw(env, NapiError(s, "Failed to create the promise"));
    return nullptr;
  }
  // A promise that is never handed out still holds its deferred; settling it
  // with undefined frees that and raises no unhandled rejection.
  auto abandon = [&](napi_status s, const char* message) -> napi_value {
    Throw(env, NapiError(s, message));
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    napi_resolve_deferred(env, deferred, undefined);
    return nullptr;
  };
  napi_value name = nullptr;
  if (napi_status s = napi_create_string_utf8(env, "napi_resolve_deferred", NAPI_AUTO_LENGTH, &name); s != napi_ok) {
    return abandon(s, "Failed to create the async resource name");
  }
  auto outcome = std::make_unique<Outcome<Value>>();
  outcome->link = std::make_shared<CallLink>();
  auto* link_owner = new std::shared_ptr<CallLink>(outcome->link);
  napi_threadsafe_function tsfn = nullptr;
  if (napi_status s = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, link_owner, CallLink::Finalize,
                                                      deferred, Settle<Writer>, &tsfn);
      s != napi_ok) {
    delete link_owner;
    return abandon(s, "Failed to create the threadsafe function");
  }
  outcome->link->set_tsfn(tsfn);
  // Only a read given part of its Buffer may have to go back for more.
  std::shared_ptr<util::BufferParts> parts;
  napi_ref buffer = nullptr;
  if (source && source->buffer != nullptr) {
    parts = source->parts;
    buffer = source->buffer;
    outcome->source = std::exchange(source, std::nullopt);
  }
  try {
    SpawnOnPool(std::make_unique<CallTask<Writer, Op>>(context, std::move(op), std::move(outcome), parts));
  } catch (...) {
    if (buffer != nullptr) napi_delete_reference(env, buffer);
    // Out of memory while queueing: the threadsafe function would otherwise
    // keep the event loop alive for a promise nobody can settle.
    napi_release_threadsafe_function(tsfn, napi_tsfn_abort);
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    napi_resolve_deferred(env, deferred, undefined);
    throw;
  }
  return promise;
}

}  // namespace tagforge::dispatch
