// SPDX-License-Identifier: MIT
// The records between JavaScript values and their native form: argument
// readers (run in entry callbacks) and result writers (run in settle
// callbacks), each on the JavaScript thread, each returning its value or an
// error with the failing call's status and the exact message.
#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <string>

#include "dispatch/argument_copy.h"
#include "dispatch/env_context.h"
#include "dispatch/napi_error.h"
#include "util/api_records.h"
#include "util/operations.h"

namespace tagforge::records {

using dispatch::NapiResult;

/// A JavaScript string as UTF-8 (texts and paths).
NapiResult<std::string> ReadText(napi_env env, napi_value value);

/// A Buffer's bytes as they are now, copied into memory that the call owns
/// (any typed array or DataView is taken as its bytes).
NapiResult<util::Bytes> ReadBuffer(napi_env env, const std::shared_ptr<dispatch::EnvContext>& context,
                                   napi_value value);

/// A Buffer that a read is given, as ReadBuffer gives it or, when it is
/// large, as the parts where tags lie at first (see
/// dispatch/argument_copy.h). Fails as ReadBuffer does.
NapiResult<dispatch::PartialSource> ReadBufferForRead(napi_env env,
                                                      const std::shared_ptr<dispatch::EnvContext>& context,
                                                      napi_value value);

/// A tag record; fields that read as `undefined` are absent.
NapiResult<util::ApiAudioTags> ReadTagRecord(napi_env env, const std::shared_ptr<dispatch::EnvContext>& context,
                                             napi_value value);

/// What an item write changes (`{ items?, other?, ratings?, lyrics? }`);
/// fields and keys that read as `undefined` are absent. An unknown item
/// key, and a rating or lyrics given both ways, is an argument error.
NapiResult<util::ApiTagItemsChange> ReadTagItemsChange(napi_env env, napi_value value);

/// `{ items, other, ratings, lyrics }`, every field present.
struct TagItemsWriter {
  using Value = util::ApiTagItems;
  static NapiResult<napi_value> Write(napi_env env, util::ApiTagItems items);
};

struct TagRecordWriter {
  using Value = util::ApiAudioTags;
  static NapiResult<napi_value> Write(napi_env env, util::ApiAudioTags tags);
};

/// An audio-properties record; absent fields are not set.
struct PropertiesRecordWriter {
  using Value = util::ApiAudioProperties;
  static NapiResult<napi_value> Write(napi_env env, util::ApiAudioProperties properties);
};

/// Owned bytes become an external Buffer (no copy).
struct BufferWriter {
  using Value = util::Bytes;
  static NapiResult<napi_value> Write(napi_env env, util::Bytes bytes);
};

struct OptionalBufferWriter {
  using Value = std::optional<util::Bytes>;
  static NapiResult<napi_value> Write(napi_env env, std::optional<util::Bytes> bytes);
};

struct NothingWriter {
  using Value = util::Nothing;
  static NapiResult<napi_value> Write(napi_env env, util::Nothing);
};

}  // namespace tagforge::records
