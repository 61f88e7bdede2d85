// SPDX-License-Identifier: MIT
// Per-environment state: the Buffer release queue and the fence that keeps a
// dying environment's Buffers alive until no operation reads them.
//
// Each environment has its own queue: a reference may only be released with
// its own environment, on that environment's thread, and one environment
// ending must not close the queue of the others.
#include "dispatch/env_context.h"

#include <string>

namespace tagforge::dispatch {
namespace {

// A queue entry: the reference travels in a small heap box because the queue
// passes one pointer.
struct ReleaseItem {
  napi_ref ref;
};

void ReleaseNow(napi_env env, napi_ref ref, const char* unref_message, const char* delete_message) {
  napi_status status = napi_reference_unref(env, ref, nullptr);
  if (status != napi_ok) return Throw(env, NapiError(status, unref_message));
  status = napi_delete_reference(env, ref);
  if (status != napi_ok) Throw(env, NapiError(status, delete_message));
}

thread_local EnvContext::CollectReleases* collecting = nullptr;

void DeleteContextHolder(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<EnvContext>*>(data); }

}  // namespace

NapiResult<std::shared_ptr<EnvContext>> EnvContext::Create(napi_env env) {
  auto context = std::make_shared<EnvContext>(env);

  napi_value gc_function = nullptr;
  TF_TRY(Check(napi_create_function(
                   env, "custom_gc", NAPI_AUTO_LENGTH,
                   [](napi_env, napi_callback_info) -> napi_value { return nullptr; }, nullptr, &gc_function),
               "Create Custom GC Function in napi_register_module_v1 failed"));
  napi_value name = nullptr;
  TF_TRY(Check(napi_create_string_utf8(env, "CustomGC", NAPI_AUTO_LENGTH, &name),
               "Create async resource string in napi_register_module_v1"));
  // The finaliser gets its own owner of the context: it may run after the
  // instance data has been freed.
  auto* finalize_owner = new std::shared_ptr<EnvContext>(context);
  napi_threadsafe_function queue = nullptr;
  const napi_status created = napi_create_threadsafe_function(env, gc_function, nullptr, name, 0, 1, finalize_owner,
                                                              OnQueueFinalized, nullptr, OnQueueCall, &queue);
  if (created != napi_ok) {
    delete finalize_owner;
    return NapiError(created, "Create Custom GC ThreadsafeFunction in napi_register_module_v1 failed");
  }
  context->release_queue_ = queue;
  TF_TRY(Check(napi_unref_threadsafe_function(env, queue),
               "Unref Custom GC ThreadsafeFunction in napi_register_module_v1 failed"));

  auto* instance_owner = new std::shared_ptr<EnvContext>(context);
  const napi_status stored = napi_set_instance_data(env, instance_owner, DeleteContextHolder, nullptr);
  if (stored != napi_ok) {
    delete instance_owner;
    return NapiError(stored, "Failed to store the environment's state");
  }
  // Added after the queue, so it runs before the queue's own cleanup: the
  // queue still accepts releases while running operations finish.
  auto* cleanup_owner = new std::shared_ptr<EnvContext>(context);
  const napi_status hooked = napi_add_env_cleanup_hook(env, OnCleanup, cleanup_owner);
  if (hooked != napi_ok) {
    delete cleanup_owner;
    return NapiError(hooked, "Failed to add the environment's cleanup hook");
  }
  return context;
}

std::shared_ptr<EnvContext> EnvContext::Of(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok || data == nullptr) return nullptr;
  return *static_cast<std::shared_ptr<EnvContext>*>(data);
}

bool EnvContext::BeginTask() {
  std::lock_guard lock(mutex_);
  if (!alive_) return false;
  ++running_;
  return true;
}

void EnvContext::EndTask() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void EnvContext::OnCleanup(void* arg) {
  auto* owner = static_cast<std::shared_ptr<EnvContext>*>(arg);
  EnvContext& self = **owner;
  {
    // The environment's Buffers are freed right after its cleanup; an
    // operation still reading one must finish first. Tasks that have not
    // started yet will see alive_ == false and never touch their bytes.
    std::unique_lock lock(self.mutex_);
    self.alive_ = false;
    self.idle_.wait(lock, [&] { return self.running_ == 0; });
  }
  for (napi_ref& ref : self.kept_) {
    if (ref != nullptr) napi_delete_reference(self.env_, ref);
    ref = nullptr;
  }
  delete owner;
}

void EnvContext::OnQueueFinalized(napi_env, void* data, void*) {
  auto* owner = static_cast<std::shared_ptr<EnvContext>*>(data);
  {
    std::lock_guard lock((*owner)->mutex_);
    (*owner)->queue_closed_ = true;
    (*owner)->release_queue_ = nullptr;
  }
  delete owner;
}

void EnvContext::OnQueueCall(napi_env env, napi_value, void*, void* data) {
  auto* item = static_cast<ReleaseItem*>(data);
  // No environment: the queue is being emptied at teardown, and the
  // reference goes with the environment.
  if (env != nullptr) {
    ReleaseNow(env, item->ref, "Failed to unref Buffer reference in Custom GC",
               "Failed to delete Buffer reference in Custom GC");
  }
  delete item;
}

EnvContext::CollectReleases::CollectReleases(EnvContext& context, std::vector<napi_ref>& refs)
    : context_(context), refs_(refs), outer_(collecting) {
  collecting = this;
}

EnvContext::CollectReleases::~CollectReleases() { collecting = outer_; }

void EnvContext::ReleaseReference(napi_ref ref) {
  if (OnJsThread()) {
    // On our own thread nothing else changes these flags concurrently.
    bool usable = false;
    {
      std::lock_guard lock(mutex_);
      usable = alive_ && !queue_closed_;
    }
    if (usable) {
      ReleaseNow(env_, ref, "Failed to unref Buffer reference in drop", "Failed to delete Buffer reference in drop");
    }
    return;
  }
  if (collecting != nullptr && &collecting->context_ == this) {
    try {
      collecting->refs_.push_back(ref);
      return;
    } catch (...) {
      // No room to collect it: it is posted on its own.
    }
  }
  // The lock keeps the queue from being finalised (and freed) while we post.
  std::lock_guard lock(mutex_);
  if (queue_closed_) return;
  auto* item = new ReleaseItem{ref};
  const napi_status status = napi_call_threadsafe_function(release_queue_, item, napi_tsfn_blocking);
  if (status == napi_ok) return;
  delete item;
  if (status != napi_closing) {
    const std::string message = "Failed to post a Buffer release from its disposal: " + std::string(StatusName(status));
    napi_fatal_error("tagforge", NAPI_AUTO_LENGTH, message.c_str(), NAPI_AUTO_LENGTH);
  }
}

}  // namespace tagforge::dispatch
