// SPDX-License-Identifier: MIT
#include "dispatch/exit_wait.h"

#include "io/file_lock.h"
#include "io/os.h"

namespace tagforge::dispatch {
namespace {

napi_value OnExit(napi_env, napi_callback_info) {
  io::WaitForCommitsAndRefuseNew();
  return nullptr;
}

// Whether `env` runs on the main thread: what worker_threads says, where
// this Node lets a module get at it (20.16, 22.3 and later), else `first`.
bool IsMainThread(napi_env env, bool first) {
  static constexpr char kQuery[] =
      "typeof process === 'object' && typeof process.getBuiltinModule === 'function'"
      " ? process.getBuiltinModule('node:worker_threads').isMainThread : null";
  napi_value script;
  napi_value result;
  napi_valuetype type;
  bool main = first;
  if (napi_create_string_utf8(env, kQuery, NAPI_AUTO_LENGTH, &script) == napi_ok &&
      napi_run_script(env, script, &result) == napi_ok && napi_typeof(env, result, &type) == napi_ok &&
      type == napi_boolean)
    napi_get_value_bool(env, result, &main);
  return main;
}

}  // namespace

void WaitForCommitsAtExit(napi_env env, bool first) {
  if (!io::os::OtherThreadsStopFirstAtExit() || !IsMainThread(env, first)) return;
  napi_value global, process, on, event, listener, ignored;
  if (napi_get_global(env, &global) != napi_ok || napi_get_named_property(env, global, "process", &process) != napi_ok ||
      napi_get_named_property(env, process, "on", &on) != napi_ok ||
      napi_create_string_utf8(env, "exit", NAPI_AUTO_LENGTH, &event) != napi_ok ||
      napi_create_function(env, "tagforgeWaitForCommits", NAPI_AUTO_LENGTH, OnExit, nullptr, &listener) != napi_ok)
    return;
  napi_value args[] = {event, listener};
  if (napi_call_function(env, process, on, 2, args, &ignored) != napi_ok) {
    // Nothing the caller could do about it: no exception is left behind.
    napi_value exception;
    napi_get_and_clear_last_exception(env, &exception);
  }
}

}  // namespace tagforge::dispatch
