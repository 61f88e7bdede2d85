// SPDX-License-Identifier: MIT
// The error of the addon surface: a Node-API status, a message, an optional
// cause and an optional captured JavaScript exception. The conversions and
// the dispatch return it as a value; only ToJsValue() and Throw() turn it
// into JavaScript.
#pragma once

#include <node_api.h>

#include <memory>
#include <string>
#include <string_view>

#include "io/result.h"

namespace tagforge::dispatch {

/// The name JavaScript sees as an error's `code` ("InvalidArg", ...);
/// "Unknown" for codes this module does not know.
std::string_view StatusName(napi_status status);

class NapiError {
 public:
  NapiError(napi_status status, std::string message) : status_(status), message_(std::move(message)) {}
  NapiError(NapiError&& other) noexcept;
  NapiError& operator=(NapiError&& other) noexcept;
  NapiError(const NapiError&) = delete;
  NapiError& operator=(const NapiError&) = delete;
  ~NapiError();

  /// Takes the exception pending on `env` into the error, so that it is what
  /// the caller finally receives. Only objects can be referenced at our
  /// Node-API version; any other thrown value is dropped.
  static NapiError CaptureException(napi_env env, napi_status status, std::string message);

  napi_status status() const { return status_; }
  const std::string& message() const { return message_; }
  const NapiError* cause() const { return cause_.get(); }
  bool has_thrown() const { return thrown_ != nullptr; }

  /// Appends a field context such as " on ApiAudioTags.year".
  NapiError&& WithSuffix(std::string_view suffix) && {
    message_.append(suffix);
    return std::move(*this);
  }
  void set_message(std::string message) { message_ = std::move(message); }
  void set_cause(NapiError cause) { cause_ = std::make_unique<NapiError>(std::move(cause)); }

 private:
  friend napi_value ToJsValue(napi_env env, NapiError error);
  void DropThrown();

  napi_status status_;
  std::string message_;
  std::unique_ptr<NapiError> cause_;
  // A captured exception lives on the JavaScript thread of `thrown_env_`;
  // errors that hold one never leave that thread.
  napi_env thrown_env_ = nullptr;
  napi_ref thrown_ = nullptr;
};

template <typename T>
using NapiResult = io::Result<T, NapiError>;

/// The JavaScript value of an error: the captured exception if it is an
/// Error, else a new Error with `code` = status name and, when there is a
/// cause, a "cause" property. nullptr if Node-API cannot build it.
napi_value ToJsValue(napi_env env, NapiError error);

/// Throws the error into JavaScript. A pending exception wins: it is thrown
/// again unchanged and the error is dropped.
void Throw(napi_env env, NapiError error);

/// Checks a Node-API call: ok gives success, anything else an error with the
/// call's status and `message`.
inline io::Result<void, NapiError> Check(napi_status status, std::string_view message) {
  if (status == napi_ok) return {};
  return NapiError(status, std::string(message));
}

}  // namespace tagforge::dispatch
