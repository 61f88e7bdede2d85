// SPDX-License-Identifier: MIT
// The entry callbacks behind the function exports. Each reads its
// arguments on the JavaScript thread (a bad one throws synchronously), then
// hands its operation to the worker pool and returns the pending promise.
#pragma once

#include <node_api.h>

namespace tagforge::lib {

napi_value JsReadTags(napi_env env, napi_callback_info info);
napi_value JsReadTagsFromBuffer(napi_env env, napi_callback_info info);
napi_value JsWriteTags(napi_env env, napi_callback_info info);
napi_value JsWriteTagsToBuffer(napi_env env, napi_callback_info info);
napi_value JsClearTags(napi_env env, napi_callback_info info);
napi_value JsClearTagsToBuffer(napi_env env, napi_callback_info info);
napi_value JsReadCoverImageFromBuffer(napi_env env, napi_callback_info info);
napi_value JsWriteCoverImageToBuffer(napi_env env, napi_callback_info info);
napi_value JsReadCoverImageFromFile(napi_env env, napi_callback_info info);
napi_value JsWriteCoverImageToFile(napi_env env, napi_callback_info info);
napi_value JsReadAudioProperties(napi_env env, napi_callback_info info);
napi_value JsReadAudioPropertiesFromBuffer(napi_env env, napi_callback_info info);
napi_value JsReadTagItems(napi_env env, napi_callback_info info);
napi_value JsReadTagItemsFromBuffer(napi_env env, napi_callback_info info);
napi_value JsWriteTagItems(napi_env env, napi_callback_info info);
napi_value JsWriteTagItemsToBuffer(napi_env env, napi_callback_info info);

}  // namespace tagforge::lib
