// SPDX-License-Identifier: MIT
// One entry callback per function export: which readers take its arguments,
// which operation runs, which writer settles its promise.
#include "lib/entries.h"

#include <exception>
#include <utility>

#include "dispatch/call.h"
#include "records/napi_convert.h"
#include "util/operations.h"

namespace tagforge::lib {
namespace {

using dispatch::NapiError;
using dispatch::StartCall;
using util::Bytes;
using Context = std::shared_ptr<dispatch::EnvContext>;

// Runs an entry's body; a C++ exception must not unwind into Node.js, so it
// becomes a thrown error like an operation's fault.
template <size_t N, typename Body>
napi_value Entry(napi_env env, napi_callback_info info, Body body) {
  // The body runs inside this try as well, so a failed allocation while reading arguments or
  // starting the call is caught here. The operation itself runs later on the worker pool, outside
  // this try.
  try {
    // Missing arguments read as undefined; further ones are ignored.
    size_t argc = N;
    // On the way in argc is the capacity of argv, on the way out the count the caller passed. With
    // N = 2 and one argument, argv[1] is set to undefined and the reader for that slot decides
    // whether to accept it, so argc is not looked at again.
    napi_value argv[N] = {};
    if (napi_status s = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr); s != napi_ok) {
      dispatch::Throw(env, NapiError(s, "Failed to initialize napi function call."));
      return nullptr;
    }
    // Looked up before the body runs, because the readers and StartCall are handed this context
    // and nothing below checks it for null again.
    Context context = dispatch::EnvContext::Of(env);
    if (context == nullptr) {
      dispatch::Throw(env, NapiError(napi_generic_failure, "The module was not registered in this environment"));
      return nullptr;
    }
    // The body is called before Entry returns, so its references to context and argv are good for
    // its own run only. Whatever the operation needs later has to be moved or copied into the
    // closure given to StartCall.
    return body(context, argv);
  } catch (...) {
    // The exception can only be fetched inside this handler; current_exception() is null once it
    // has ended.
    dispatch::Throw(env, NapiError(napi_generic_failure, dispatch::FaultText(std::current_exception())));
    return nullptr;
  }
}

// Unwraps a reader's result or throws its error; the macro keeps the early
// return visible at the call site.
#define TF_READ_OR_THROW(lhs, expr)                       \
  auto TF_CONCAT_(read_, __LINE__) = (expr);              \
  if (!TF_CONCAT_(read_, __LINE__)) {                     \
    dispatch::Throw(env, std::move(TF_CONCAT_(read_, __LINE__)).error()); \
    return nullptr;                                       \
  }                                                       \
  lhs = std::move(TF_CONCAT_(read_, __LINE__)).value()

}  // namespace

napi_value JsReadTags(napi_env env, napi_callback_info info) {
  // The lambda spells out its return type because TF_READ_OR_THROW returns nullptr from it while
  // the last line returns StartCall's result; deduction would see two different types. That early
  // return leaves the lambda, and Entry passes the nullptr on with the exception pending.
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    // The closure owns the path, since the operation runs after this callback and its locals are
    // gone.
    return StartCall<records::TagRecordWriter>(env, context, [path = std::move(path)] { return util::ReadTags(path); });
  });
}

napi_value JsReadTagsFromBuffer(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(dispatch::PartialSource source, records::ReadBufferForRead(env, context, argv[0]));
    // Copied out before the call: function arguments are evaluated in no fixed order, so a capture
    // of source.parts written beside std::move(source) could read a source that was already moved
    // from.
    auto parts = source.parts;
    // The source travels with the call as an extra argument, next to the closure that reads
    // through its parts. The four entries that use ReadBufferForRead all follow this shape.
    return StartCall<records::TagRecordWriter>(
        env, context, [parts] { return util::ReadTagsFromParts(*parts); }, std::move(source));
  });
}

// The arguments are read in order and the first bad one ends the call, so at most one error is
// thrown and no write is started with half of its input.
napi_value JsWriteTags(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    // Each TF_READ_OR_THROW needs a source line of its own within a scope: the macro names its
    // temporary after __LINE__. It also expands to several statements, so it cannot be the body of
    // an if without braces.
    TF_READ_OR_THROW(util::ApiAudioTags tags, records::ReadTagRecord(env, context, argv[1]));
    // Without mutable the captured tags would be const and std::move would quietly copy them. The
    // move also means that the closure can run only once, as its tags are spent afterwards.
    return StartCall<records::NothingWriter>(env, context, [path = std::move(path), tags = std::move(tags)]() mutable {
      return util::WriteTags(path, std::move(tags));
    });
  });
}

napi_value JsWriteTagsToBuffer(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    // Unlike the reading entries, the ones that change a Buffer take it as Bytes, which the
    // closure owns and then gives up to the operation.
    TF_READ_OR_THROW(Bytes bytes, records::ReadBuffer(env, context, argv[0]));
    TF_READ_OR_THROW(util::ApiAudioTags tags, records::ReadTagRecord(env, context, argv[1]));
    return StartCall<records::BufferWriter>(env, context, [bytes = std::move(bytes), tags = std::move(tags)]() mutable {
      return util::WriteTagsToBuffer(std::move(bytes), std::move(tags));
    });
  });
}

napi_value JsClearTags(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    // Not mutable, as the path is only read and nothing is moved out of the closure.
    return StartCall<records::NothingWriter>(env, context, [path = std::move(path)] { return util::ClearTags(path); });
  });
}

napi_value JsClearTagsToBuffer(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(Bytes bytes, records::ReadBuffer(env, context, argv[0]));
    return StartCall<records::BufferWriter>(
        env, context, [bytes = std::move(bytes)]() mutable { return util::ClearTagsToBuffer(std::move(bytes)); });
  });
}

napi_value JsReadCoverImageFromBuffer(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(dispatch::PartialSource source, records::ReadBufferForRead(env, context, argv[0]));
    auto parts = source.parts;
    // The file variant below uses the same writer, so both cover readers settle their promises in
    // the same form. Change the two together.
    return StartCall<records::OptionalBufferWriter>(
        env, context, [parts] { return util::ReadCoverImageFromParts(*parts); }, std::move(source));
  });
}

napi_value JsWriteCoverImageToBuffer(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    // The audio file is the first argument and the picture the second. Both are Bytes, so swapping
    // them here or in the call below would still compile.
    TF_READ_OR_THROW(Bytes file, records::ReadBuffer(env, context, argv[0]));
    TF_READ_OR_THROW(Bytes picture, records::ReadBuffer(env, context, argv[1]));
    return StartCall<records::BufferWriter>(env, context,
                                            [file = std::move(file), picture = std::move(picture)]() mutable {
                                              return util::WriteCoverImageToBuffer(std::move(file), std::move(picture));
                                            });
  });
}

napi_value JsReadCoverImageFromFile(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    return StartCall<records::OptionalBufferWriter>(
        env, context, [path = std::move(path)] { return util::ReadCoverImageFromFile(path); });
  });
}

napi_value JsWriteCoverImageToFile(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    TF_READ_OR_THROW(Bytes picture, records::ReadBuffer(env, context, argv[1]));
    return StartCall<records::NothingWriter>(env, context,
                                             [path = std::move(path), picture = std::move(picture)]() mutable {
                                               // Only the picture is handed over; the path stays in
                                               // the closure and is passed as it is.
                                               return util::WriteCoverImageToFile(path, std::move(picture));
                                             });
  });
}

napi_value JsReadAudioProperties(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    // The scan writes its properties through this writer too, so a change to it shows in both
    // results. The same holds for the writers of tag records and tag items.
    return StartCall<records::PropertiesRecordWriter>(
        env, context, [path = std::move(path)] { return util::ReadAudioProperties(path); });
  });
}

// As readTagsFromBuffer: a large Buffer is read through parts, and a read
// that needs more of it (the last Ogg page, a frame walk) goes back for them.
napi_value JsReadAudioPropertiesFromBuffer(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(dispatch::PartialSource source, records::ReadBufferForRead(env, context, argv[0]));
    auto parts = source.parts;
    return StartCall<records::PropertiesRecordWriter>(
        env, context, [parts] { return util::ReadAudioPropertiesFromParts(*parts); }, std::move(source));
  });
}

napi_value JsReadTagItems(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    return StartCall<records::TagItemsWriter>(env, context,
                                              [path = std::move(path)] { return util::ReadTagItems(path); });
  });
}

// As readTagsFromBuffer: a large Buffer is read through parts.
napi_value JsReadTagItemsFromBuffer(napi_env env, napi_callback_info info) {
  return Entry<1>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(dispatch::PartialSource source, records::ReadBufferForRead(env, context, argv[0]));
    // The same order as in the other partial readers: take the parts first, then move the source.
    auto parts = source.parts;
    return StartCall<records::TagItemsWriter>(
        env, context, [parts] { return util::ReadTagItemsFromParts(*parts); }, std::move(source));
  });
}

napi_value JsWriteTagItems(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(std::string path, records::ReadText(env, argv[0]));
    // This reader needs no context, unlike ReadTagRecord, which the whole-record writes use.
    TF_READ_OR_THROW(util::ApiTagItemsChange change, records::ReadTagItemsChange(env, argv[1]));
    return StartCall<records::NothingWriter>(env, context,
                                             [path = std::move(path), change = std::move(change)]() mutable {
                                               return util::WriteTagItems(path, std::move(change));
                                             });
  });
}

napi_value JsWriteTagItemsToBuffer(napi_env env, napi_callback_info info) {
  return Entry<2>(env, info, [env](const Context& context, napi_value* argv) -> napi_value {
    TF_READ_OR_THROW(Bytes bytes, records::ReadBuffer(env, context, argv[0]));
    // When the change is refused, the macro's return destroys the bytes read above and no
    // operation is started.
    TF_READ_OR_THROW(util::ApiTagItemsChange change, records::ReadTagItemsChange(env, argv[1]));
    return StartCall<records::BufferWriter>(env, context,
                                            [bytes = std::move(bytes), change = std::move(change)]() mutable {
                                              // Both values are moved out, which the mutable
                                              // closure allows for a single run; the resulting
                                              // bytes reach JavaScript through BufferWriter, where
                                              // the file variant has nothing to return.
                                              return util::WriteTagItemsToBuffer(std::move(bytes), std::move(change));
                                            });
  });
}

}  // namespace tagforge::lib
