// SPDX-License-Identifier: MIT
// Status names, the conversion of an error into a JavaScript value, and the
// rule for throwing synchronously.
#include "dispatch/napi_error.h"

#include <array>

namespace tagforge::dispatch {
namespace {

// A name's position is the numeric value of its napi_status, which lets StatusName() index the
// table directly: napi_ok is 0 and gives "Ok", napi_invalid_arg is 1 and gives "InvalidArg".
// Inserting or moving an entry shifts the `code` JavaScript sees for the statuses behind it.
constexpr std::array<std::string_view, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

// Uses only the status and message; ToJsValue() attaches the cause afterwards.
napi_value NewError(napi_env env, const NapiError& error) {
  const std::string_view name = StatusName(error.status());
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value result = nullptr;
  if (napi_create_string_utf8(env, name.data(), name.size(), &code) != napi_ok ||
      napi_create_string_utf8(env, error.message().data(), error.message().size(), &message) != napi_ok ||
      napi_create_error(env, code, message, &result) != napi_ok) {
    return nullptr;
  }
  return result;
}

}  // namespace

std::string_view StatusName(napi_status status) {
  // The cast to an unsigned type lets one comparison cover both ends: 23 is past the table, and a
  // negative status turns into a huge index, so both give "Unknown".
  const auto index = static_cast<size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : "Unknown";
}

NapiError::NapiError(NapiError&& other) noexcept
    : status_(other.status_),
      message_(std::move(other.message_)),
      cause_(std::move(other.cause_)),
      thrown_env_(other.thrown_env_),
      thrown_(other.thrown_) {
  // The reference now has one owner; otherwise both destructors would release it.
  other.thrown_ = nullptr;
}

NapiError& NapiError::operator=(NapiError&& other) noexcept {
  if (this != &other) {
    // The reference held so far must go before it is overwritten, or it would leak. The
    // self-assignment test keeps an error from dropping its own.
    DropThrown();
    status_ = other.status_;
    message_ = std::move(other.message_);
    cause_ = std::move(other.cause_);
    thrown_env_ = other.thrown_env_;
    thrown_ = other.thrown_;
    other.thrown_ = nullptr;
  }
  return *this;
}

NapiError::~NapiError() { DropThrown(); }

void NapiError::DropThrown() {
  if (thrown_ == nullptr) return;
  uint32_t count = 0;
  // The reference was created with a count of 1, so this takes it to 0. At 0 it is merely weak and
  // still has to be deleted.
  if (napi_reference_unref(thrown_env_, thrown_, &count) == napi_ok && count == 0) {
    napi_delete_reference(thrown_env_, thrown_);
  }
  thrown_ = nullptr;
}

// Each failing step falls back to the plain error with `status` and `message`. Once the exception
// has been cleared it is no longer pending, even if it cannot be kept.
NapiError NapiError::CaptureException(napi_env env, napi_status status, std::string message) {
  NapiError error(status, std::move(message));
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return error;
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return error;
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, exception, &type) != napi_ok) return error;
  if (type == napi_object || type == napi_function) {
    if (napi_create_reference(env, exception, 1, &error.thrown_) == napi_ok) {
      error.thrown_env_ = env;
    } else {
      error.thrown_ = nullptr;
    }
  }
  return error;
}

napi_value ToJsValue(napi_env env, NapiError error) {
  if (error.thrown_ != nullptr) {
    napi_value thrown = nullptr;
    // The value is fetched before the reference is dropped; from then on the local handle keeps it
    // alive.
    const bool fetched = napi_get_reference_value(error.thrown_env_, error.thrown_, &thrown) == napi_ok &&
                         thrown != nullptr;
    error.DropThrown();
    bool is_error = false;
    // A captured object that is not an Error, such as a thrown `{}`, falls through and is replaced
    // by a new Error.
    if (fetched && napi_is_error(env, thrown, &is_error) == napi_ok && is_error) return thrown;
  }
  napi_value result = NewError(env, error);
  if (result != nullptr && error.cause_ != nullptr) {
    // Recursion converts a whole chain of causes, the innermost being completed first.
    napi_value cause = ToJsValue(env, std::move(*error.cause_));
    // As `new Error(message, { cause })` makes it: own, writable,
    // configurable, not enumerable.
    const napi_property_descriptor property = {
        "cause", nullptr, nullptr, nullptr, nullptr, cause,
        static_cast<napi_property_attributes>(napi_writable | napi_configurable), nullptr};
    // A cause that cannot be built or attached is left out, and the outer error is still returned.
    if (cause != nullptr) napi_define_properties(env, result, 1, &property);
  }
  return result;
}

void Throw(napi_env env, NapiError error) {
  if (error.status() == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    napi_fatal_error("tagforge", NAPI_AUTO_LENGTH, "Check exception status failed", NAPI_AUTO_LENGTH);
  }
  if (pending) {
    // Node-API refuses to throw while an exception is pending, so it has to be taken out before it
    // can be thrown again.
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      napi_fatal_error("tagforge", NAPI_AUTO_LENGTH, "Get and clear last exception failed", NAPI_AUTO_LENGTH);
    }
    napi_throw(env, exception);
    return;
  }
  napi_value value = ToJsValue(env, std::move(error));
  if (value != nullptr) napi_throw(env, value);
}

}  // namespace tagforge::dispatch
