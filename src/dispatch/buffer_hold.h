// SPDX-License-Identifier: MIT
// The hold behind borrowed bytes: a Node-API reference to the caller's Buffer,
// released on its own environment's JavaScript thread whichever thread drops
// the hold.
#pragma once

#include <node_api.h>

#include <memory>

#include "dispatch/env_context.h"
#include "util/bytes.h"

namespace tagforge::dispatch {

class BufferHold final : public util::BorrowHold {
 public:
  BufferHold(std::shared_ptr<EnvContext> context, napi_ref ref) : context_(std::move(context)), ref_(ref) {}
  ~BufferHold() override { context_->ReleaseReference(ref_); }

  napi_env env() const { return context_->env(); }
  napi_ref ref() const { return ref_; }

 private:
  std::shared_ptr<EnvContext> context_;
  napi_ref ref_;
};

}  // namespace tagforge::dispatch
