// SPDX-License-Identifier: MIT
#include "records/property_keys.h"

#include <array>
#include <string>

namespace tagforge::records {
namespace {

// Turns a Key into a JavaScript string for use as a property name, reusing strings between calls.
// The constructor fetches the environment's shared context, and Get indexes both this table and
// the context's kept references by the same Key value, so the texts must stand in enum order.
// Without a context, Get makes a new string on each call.
constexpr std::array<std::string_view, static_cast<size_t>(Key::kCount)> kKeyTexts = {
    "title", "artists",   "album", "year",    "genre",    "track",       "albumArtists", "comment", "disc",
    "image", "allImages", "data",  "picType", "mimeType", "description", "no",           "of",
};
static_assert(static_cast<size_t>(Key::kCount) <= dispatch::EnvContext::kKeptValues);

}  // namespace

std::string_view KeyText(Key key) { return kKeyTexts[static_cast<size_t>(key)]; }

PropertyKeys::PropertyKeys(napi_env env) : env_(env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data != nullptr) {
    // Borrows the context without sharing ownership, so this object must not outlive it.
    context_ = static_cast<std::shared_ptr<dispatch::EnvContext>*>(data)->get();
  }
}

dispatch::NapiResult<napi_value> PropertyKeys::Get(Key key) const {
  const std::string_view text = KeyText(key);
  napi_value value = nullptr;
  napi_ref* kept = context_ != nullptr ? &context_->Kept(static_cast<size_t>(key)) : nullptr;
  if (kept != nullptr && *kept != nullptr && napi_get_reference_value(env_, *kept, &value) == napi_ok &&
      value != nullptr) {
    return value;
  }
  const napi_status status = napi_create_string_utf8(env_, text.data(), text.size(), &value);
  if (status != napi_ok) {
    return dispatch::NapiError(status, "Failed to create property key with `" + std::string(text) + "`");
  }
  // Keeping it is only a saving: without a reference the name is made again.
  if (kept != nullptr && *kept == nullptr) {
    napi_ref ref = nullptr;
    // The initial count of 1 makes the reference strong, which keeps the string from being
    // collected between calls.
    if (napi_create_reference(env_, value, 1, &ref) == napi_ok) *kept = ref;
  }
  return value;
}

}  // namespace tagforge::records
