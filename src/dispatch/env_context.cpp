// SPDX-License-Identifier: MIT
// Per-environment state, created when the module registers in an environment
// and marked gone by the environment's cleanup hook.
#include "dispatch/env_context.h"

namespace tagforge::dispatch {
namespace {

// Frees only the heap-held share; the context itself lives on while a pool task or the cleanup
// hook still holds another.
void DeleteContextHolder(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<EnvContext>*>(data); }

}  // namespace

NapiResult<std::shared_ptr<EnvContext>> EnvContext::Create(napi_env env) {
  auto context = std::make_shared<EnvContext>(env);
  // Node-API keeps a bare pointer, so the shared_ptr itself goes on the heap and its share keeps
  // the context alive.
  auto* instance_owner = new std::shared_ptr<EnvContext>(context);
  const napi_status stored = napi_set_instance_data(env, instance_owner, DeleteContextHolder, nullptr);
  if (stored != napi_ok) {
    delete instance_owner;
    return NapiError(stored, "Failed to store the environment's state");
  }
  // A second holder, so that the finalizer and the hook each delete their own, whichever runs
  // first.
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

void EnvContext::OnCleanup(void* arg) {
  auto* owner = static_cast<std::shared_ptr<EnvContext>*>(arg);
  EnvContext& self = **owner;
  // Pairs with the acquire load in alive(), which pool threads call before running an operation.
  self.alive_.store(false, std::memory_order_release);
  for (napi_ref& ref : self.kept_) {
    if (ref != nullptr) napi_delete_reference(self.env_, ref);
    ref = nullptr;
  }
  // Must come last: this may be the final share, and `self` would dangle after it.
  delete owner;
}

}  // namespace tagforge::dispatch
