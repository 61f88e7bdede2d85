// SPDX-License-Identifier: MIT
// The export table and the registration entry. Node.js calls
// napi_register_module_v1 once per environment (the main thread and every
// worker thread that loads the module); each gets its own exports object and
// its own per-environment state, while the worker pool is shared.
#include <node_api.h>

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dispatch/env_context.h"
#include "dispatch/napi_error.h"
#include "dispatch/worker_pool.h"
#include "lib/entries.h"
#include "util/api_records.h"

namespace tagforge::lib {
namespace {

using dispatch::Check;
using dispatch::NapiError;
using dispatch::NapiResult;

struct ExportEntry {
  std::string_view name;         // the property on the exports object
  std::string_view native_name;  // named only when creating it fails
  napi_callback callback;        // nullptr for the enumeration object
};

NapiResult<napi_value> CreateImageTypeObject(napi_env env) {
  napi_value object = nullptr;
  TF_TRY(Check(napi_create_object(env, &object), "Failed to create napi object"));
  for (std::string_view member : util::kApiAudioImageTypeNames) {
    const std::string name(member);
    napi_value value = nullptr;
    TF_TRY(Check(napi_create_string_utf8(env, name.data(), name.size(), &value),
                 "Failed to convert `" + name + "` into a JavaScript string"));
    TF_TRY(Check(napi_set_named_property(env, object, name.c_str(), value), "Failed to defined enum `AudioImageType`"));
  }
  return object;
}

NapiResult<napi_value> CreateExport(napi_env env, const ExportEntry& entry) {
  if (entry.callback == nullptr) return CreateImageTypeObject(env);
  napi_value function = nullptr;
  TF_TRY(Check(napi_create_function(env, entry.name.data(), entry.name.size(), entry.callback, nullptr, &function),
               "Failed to register function `" + std::string(entry.native_name) + "`"));
  return function;
}

// In this order on the exports object.
constexpr std::array<ExportEntry, 17> kExports = {{
    {"AudioImageType", "ApiAudioImageType", nullptr},
    {"readTags", "read_tags", JsReadTags},
    {"readTagsFromBuffer", "read_tags_from_buffer", JsReadTagsFromBuffer},
    {"writeTags", "write_tags", JsWriteTags},
    {"writeTagsToBuffer", "write_tags_to_buffer", JsWriteTagsToBuffer},
    {"clearTags", "clear_tags", JsClearTags},
    {"clearTagsToBuffer", "clear_tags_to_buffer", JsClearTagsToBuffer},
    {"readCoverImageFromBuffer", "read_cover_image_from_buffer", JsReadCoverImageFromBuffer},
    {"writeCoverImageToBuffer", "write_cover_image_to_buffer", JsWriteCoverImageToBuffer},
    {"readCoverImageFromFile", "read_cover_image_from_file", JsReadCoverImageFromFile},
    {"writeCoverImageToFile", "write_cover_image_to_file", JsWriteCoverImageToFile},
    {"readAudioProperties", "read_audio_properties", JsReadAudioProperties},
    {"readAudioPropertiesFromBuffer", "read_audio_properties_from_buffer", JsReadAudioPropertiesFromBuffer},
    {"readTagItems", "read_tag_items", JsReadTagItems},
    {"readTagItemsFromBuffer", "read_tag_items_from_buffer", JsReadTagItemsFromBuffer},
    {"writeTagItems", "write_tag_items", JsWriteTagItems},
    {"writeTagItemsToBuffer", "write_tag_items_to_buffer", JsWriteTagItemsToBuffer},
}};

std::atomic<uint32_t> registrations{0};
std::atomic<bool> first_registration_done{false};

void SpinWait() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

napi_value Register(napi_env env, napi_value exports) {
  // Later environments wait for the first one, which creates what the
  // process shares.
  if (registrations.fetch_add(1) != 0) {
    while (!first_registration_done.load(std::memory_order_acquire)) SpinWait();
  }
  for (const ExportEntry& entry : kExports) {
    auto value = CreateExport(env, entry);
    if (!value) {
      // Reported, and the remaining exports are still defined.
      dispatch::Throw(env, std::move(value).error());
      continue;
    }
    const std::string name(entry.name);
    if (napi_status s = napi_set_named_property(env, exports, name.c_str(), *value); s != napi_ok) {
      dispatch::Throw(env, NapiError(s, "Failed to register export `" + name + "`"));
    }
  }
  // Every environment gets its own state: the values its records keep.
  auto context = dispatch::EnvContext::Create(env);
  if (!context) dispatch::Throw(env, std::move(context).error());
  dispatch::EnsureWorkerPool();
  first_registration_done.store(true, std::memory_order_release);
  return exports;
}

}  // namespace
}  // namespace tagforge::lib

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                   napi_value exports) {
  try {
    return tagforge::lib::Register(env, exports);
  } catch (...) {
    // Only memory exhaustion gets here; Node.js must not see a C++ exception.
    tagforge::dispatch::Throw(env, tagforge::dispatch::NapiError(napi_generic_failure, "memory allocation failed"));
    tagforge::lib::first_registration_done.store(true, std::memory_order_release);
    return exports;
  }
}
