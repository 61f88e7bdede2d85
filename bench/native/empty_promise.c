// SPDX-License-Identifier: MIT
// Benchmark-only addon: a promise settled after a round trip through
// Node-API's own async work (libuv's thread pool) that does nothing. It is
// the floor that a native promise-returning call cannot go below.
#include <node_api.h>
#include <stdlib.h>

typedef struct {
  napi_async_work work;
  napi_deferred deferred;
} Call;

static void Execute(napi_env env, void* data) {
  (void)env;
  (void)data;
}

static void Complete(napi_env env, napi_status status, void* data) {
  (void)status;
  Call* call = data;
  napi_value undefined;
  napi_get_undefined(env, &undefined);
  napi_resolve_deferred(env, call->deferred, undefined);
  napi_delete_async_work(env, call->work);
  free(call);
}

static napi_value EmptyRoundTrip(napi_env env, napi_callback_info info) {
  (void)info;
  Call* call = malloc(sizeof *call);
  napi_value promise;
  napi_value name;
  if (call == NULL) return NULL;
  napi_create_promise(env, &call->deferred, &promise);
  napi_create_string_utf8(env, "emptyRoundTrip", NAPI_AUTO_LENGTH, &name);
  napi_create_async_work(env, NULL, name, Execute, Complete, call, &call->work);
  napi_queue_async_work(env, call->work);
  return promise;
}

NAPI_MODULE_INIT() {
  napi_value fn;
  napi_create_function(env, "emptyRoundTrip", NAPI_AUTO_LENGTH, EmptyRoundTrip, NULL, &fn);
  napi_set_named_property(env, exports, "emptyRoundTrip", fn);
  return exports;
}
