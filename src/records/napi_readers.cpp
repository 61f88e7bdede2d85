// SPDX-License-Identifier: MIT
// Argument readers: JavaScript values into native records. The first failure
// ends the reading; a failing field appends " on <Record>.<field>" to the
// message, innermost record first.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/argument_copy.h"
#include "io/text.h"
#include "records/kept_values.h"
#include "records/napi_convert.h"
#include "tags/field_names.h"

namespace tagforge::records {
namespace {

using dispatch::Check;
using dispatch::NapiError;
using util::ApiAudioImageType;
using util::ApiAudioTags;
using util::ApiImage;
using util::ApiPosition;
using util::Bytes;
using util::kApiAudioImageTypeNames;
using Context = std::shared_ptr<dispatch::EnvContext>;

// The kind of a value as the integer reader names it; bigint has no name of
// its own here.
std::string_view KindName(napi_valuetype type) {
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    default:
      return "Unknown";
  }
}

// A value's own text as JavaScript's String() gives it (booleans, numbers).
std::optional<std::string> CoercedText(napi_env env, napi_value value) {
  napi_value text = nullptr;
  // Coercion of a symbol throws, and that of an object can run script, so callers pass only
  // booleans, numbers and strings.
  if (napi_coerce_to_string(env, value, &text) != napi_ok) return std::nullopt;
  size_t length = 0;
  if (napi_get_value_string_utf8(env, text, nullptr, 0, &length) != napi_ok) return std::nullopt;
  std::string out(length, '\0');
  // The first call gave the length without the terminator, while the size passed here includes it.
  // For "true" that is 4 and 5, and the terminating null lands on the one the std::string already
  // has.
  if (napi_get_value_string_utf8(env, text, out.data(), length + 1, &length) != napi_ok) return std::nullopt;
  out.resize(length);
  return out;
}

std::optional<std::string> StringProperty(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  napi_valuetype type = napi_undefined;
  // A property that is not a string gives nothing instead of its coerced text, so a function whose
  // `name` was redefined as a number is described by its kind alone.
  if (napi_get_named_property(env, object, name, &value) != napi_ok || napi_typeof(env, value, &type) != napi_ok ||
      type != napi_string) {
    return std::nullopt;
  }
  return CoercedText(env, value);
}

// A Buffer, typed array, DataView or ArrayBuffer as "<kind> of <n> bytes":
// rendering its bytes as JSON would take seconds and gigabytes for a large
// one (a Buffer given where a path belongs, say). Nothing when `value` is
// none of these.
std::optional<std::string> BytesDescription(napi_env env, napi_value value) {
  auto of_bytes = [](std::string_view kind, size_t bytes) {
    return std::string(kind) + " of " + std::to_string(bytes) + " bytes";
  };
  bool is = false;
  if (napi_is_typedarray(env, value, &is) == napi_ok && is) {
    napi_typedarray_type type = napi_uint8_array;
    size_t length = 0;
    if (napi_get_typedarray_info(env, value, &type, &length, nullptr, nullptr, nullptr) != napi_ok) return std::nullopt;
    struct Kind {
      std::string_view name;
      size_t element_size;
    };
    // In the order of napi_typedarray_type.
    constexpr Kind kKinds[] = {{"Int8Array", 1},     {"Uint8Array", 1},     {"Uint8ClampedArray", 1},
                               {"Int16Array", 2},    {"Uint16Array", 2},    {"Int32Array", 4},
                               {"Uint32Array", 4},   {"Float32Array", 4},   {"Float64Array", 8},
                               {"BigInt64Array", 8}, {"BigUint64Array", 8}, {"Float16Array", 2}};
    const auto index = static_cast<size_t>(type);
    const Kind kind = index < std::size(kKinds) ? kKinds[index] : Kind{"TypedArray", 1};
    if (type == napi_uint8_array) {
      // A Buffer is a Uint8Array made by Buffer.
      napi_value global = nullptr;
      napi_value buffer = nullptr;
      bool is_buffer = false;
      if (napi_get_global(env, &global) == napi_ok &&
          napi_get_named_property(env, global, "Buffer", &buffer) == napi_ok &&
          napi_instanceof(env, value, buffer, &is_buffer) == napi_ok && is_buffer)
        return of_bytes("Buffer", length);
      // instanceof may have run a getter that threw; the description stands
      // (Describe() drops what was raised).
    }
    return of_bytes(kind.name, length * kind.element_size);
  }
  size_t bytes = 0;
  if (napi_is_dataview(env, value, &is) == napi_ok && is) {
    if (napi_get_dataview_info(env, value, &bytes, nullptr, nullptr, nullptr) != napi_ok) return std::nullopt;
    return of_bytes("DataView", bytes);
  }
  if (napi_is_arraybuffer(env, value, &is) == napi_ok && is) {
    if (napi_get_arraybuffer_info(env, value, nullptr, &bytes) != napi_ok) return std::nullopt;
    return of_bytes("ArrayBuffer", bytes);
  }
  return std::nullopt;
}

// An object's JSON text in a message: at most this many characters, then "…".
constexpr size_t kMaxJsonCharacters = 200;

// The first kMaxJsonCharacters characters of a string, with "…" when there
// are more; only that much of it is copied out of the engine.
std::optional<std::string> ShortText(napi_env env, napi_value text) {
  size_t whole = 0;
  if (napi_get_value_string_utf8(env, text, nullptr, 0, &whole) != napi_ok) return std::nullopt;
  // Enough bytes for kMaxJsonCharacters characters of up to four bytes each;
  // the engine copies whole characters only.
  std::string out(std::min(whole, kMaxJsonCharacters * 4), '\0');
  size_t copied = 0;
  if (napi_get_value_string_utf8(env, text, out.data(), out.size() + 1, &copied) != napi_ok) return std::nullopt;
  out.resize(copied);
  size_t end = 0;
  // Each step moves `end` past one code point, so the cut never falls inside a UTF-8 sequence.
  for (size_t characters = 0; end < out.size() && characters < kMaxJsonCharacters; ++characters)
    static_cast<void>(io::NextCodePoint(out, end));
  // Both conditions are needed. With 200 four-byte characters all 800 bytes are copied and the
  // text returns unchanged. With 201 the copy stops at 800 of 804 bytes, so `end` reaches the end
  // of `out` but `copied` differs from `whole`, and the ellipsis is added. With 900 ASCII
  // characters 800 are copied and the loop stops at 200.
  if (end == out.size() && copied == whole) return out;
  out.resize(end);
  out += "\u2026";
  return out;
}

bool ExceptionPending(napi_env env) {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) != napi_ok || pending;
}

// How a value is named in a message: by kind, with its text for booleans
// and numbers, its JSON text for objects and its name for functions.
// Anything that fails on the way (a circular object, a throwing getter,
// toJSON or Proxy trap) leaves the kind alone.
std::string DescribeAs(napi_env env, napi_value value, napi_valuetype type) {
  const std::string kind(KindName(type));
  switch (type) {
    case napi_boolean:
    case napi_number: {
      auto text = CoercedText(env, value);
      return text ? kind + " " + *text : kind;
    }
    case napi_function: {
      auto name = StringProperty(env, value, "name");
      return name && !name->empty() ? kind + " " + *name : kind;
    }
    case napi_object: {
      if (auto bytes = BytesDescription(env, value)) return *bytes;
      napi_value global = nullptr;
      napi_value json = nullptr;
      napi_value stringify = nullptr;
      napi_value rendered = nullptr;
      napi_valuetype rendered_type = napi_undefined;
      if (napi_get_global(env, &global) != napi_ok || napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
          napi_get_named_property(env, json, "stringify", &stringify) != napi_ok ||
          napi_call_function(env, json, stringify, 1, &value, &rendered) != napi_ok ||
          napi_typeof(env, rendered, &rendered_type) != napi_ok || rendered_type != napi_string) {
        return kind;
      }
      auto text = ShortText(env, rendered);
      return text ? kind + " " + *text : kind;
    }
    default:
      return kind;
  }
}

// The description of a value for an error message. It never fails and
// never throws: describing a bad argument must not replace the reader's
// error by an exception of its own, so whatever the description raised is
// dropped again.
std::string Describe(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "a JavaScript value";
  // An exception pending already is not ours to drop, and while one is
  // pending no JavaScript would run anyway.
  if (ExceptionPending(env)) return std::string(KindName(type));
  std::string description = DescribeAs(env, value, type);
  if (ExceptionPending(env)) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
  return description;
}

// The text reader's failure.
NapiError TextFailure(napi_env env, napi_value value, napi_status status) {
  return NapiError(status, "Failed to convert " + Describe(env, value) + " into a string");
}

NapiResult<uint32_t> ReadU32(napi_env env, napi_value value) {
  uint32_t number = 0;
  // Only values that are not numbers fail. Numbers are converted as JavaScript converts to an
  // unsigned 32-bit integer, so 1.5 reads as 1 and -1 as 4294967295.
  const napi_status status = napi_get_value_uint32(env, value, &number);
  if (status == napi_ok) return number;
  napi_valuetype type = napi_undefined;
  const std::string_view kind = napi_typeof(env, value, &type) == napi_ok ? KindName(type) : "Unknown";
  return NapiError(status, "Failed to convert " + std::string(kind) + " into an unsigned 32-bit integer");
}

// The property step: nullopt when the property reads as undefined.
NapiResult<std::optional<napi_value>> GetField(const KeptValues& kept, napi_value object, Key key) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value name, kept.Get(key));
  auto get_failed = [key](napi_status s) {
    return NapiError(s, "Failed to get property with field `" + std::string(KeyText(key)) + "`");
  };
  napi_value value = nullptr;
  // This can run a getter or a proxy trap, so it may fail because script threw, and the order in
  // which fields are read is visible to JavaScript.
  if (napi_status s = napi_get_property(env, object, name, &value); s != napi_ok) return get_failed(s);
  napi_valuetype type = napi_undefined;
  if (napi_status s = napi_typeof(env, value, &type); s != napi_ok) return get_failed(s);
  // A missing property and one set to undefined are alike from here on. Null is not absent: it
  // goes to the field's reader, so `year: null` ends as "Failed to convert Null into an unsigned
  // 32-bit integer on ApiAudioTags.year".
  if (type == napi_undefined) return std::optional<napi_value>();
  return std::optional<napi_value>(value);
}

// Reads an optional field with `read`, naming the field on failure.
template <typename T, typename Reader>
io::Result<void, NapiError> ReadOptional(const KeptValues& kept, napi_value object, Key key, std::string_view suffix,
                                         std::optional<T>& out, Reader read) {
  // A failure of the property step returns without the suffix, as its message already names the
  // key. Only conversion failures get the suffix below.
  TF_ASSIGN_OR_RETURN(std::optional<napi_value> value, GetField(kept, object, key));
  if (!value) return {};
  auto converted = read(*value);
  // Nested calls add their suffixes from the inside out. A bad MIME type in the front image ends
  // in " on ApiImage.mimeType on ApiAudioTags.image".
  if (!converted) return std::move(converted).error().WithSuffix(suffix);
  out.emplace(std::move(converted).value());
  return {};
}

template <typename T, typename Element>
NapiResult<std::vector<T>> ReadList(napi_env env, napi_value value, Element element) {
  bool is_array = false;
  TF_TRY(Check(napi_is_array(env, value, &is_array), "Failed to check given napi value is array"));
  if (!is_array) return NapiError(napi_invalid_arg, "Given napi value is not an array");
  uint32_t length = 0;
  // The length is read once. If a getter shortens the array during the loop, the elements now
  // missing read as undefined and the element reader rejects them.
  TF_TRY(Check(napi_get_array_length(env, value, &length), "Failed to get Array length"));
  std::vector<T> out;
  // A length says nothing about how many elements exist (holes fail anyway).
  out.reserve(std::min<uint32_t>(length, 64));
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    TF_TRY(
        Check(napi_get_element(env, value, i, &item), "Failed to get element with index `" + std::to_string(i) + "`"));
    // The element's error passes through unchanged and carries no index. The caller's ReadOptional
    // adds only the name of the list's field.
    TF_ASSIGN_OR_RETURN(T converted, element(item));
    out.push_back(std::move(converted));
  }
  return out;
}

NapiResult<std::vector<std::string>> ReadTextList(napi_env env, napi_value value) {
  // Every element must be a string: `["a", null]` fails as a whole with "Failed to convert Null
  // into a string", and the texts read so far are dropped.
  return ReadList<std::string>(env, value, [env](napi_value item) { return ReadText(env, item); });
}

NapiResult<ApiPosition> ReadPosition(const KeptValues& kept, napi_value value) {
  const napi_env env = kept.env();
  ApiPosition position;
  auto u32 = [env](napi_value v) { return ReadU32(env, v); };
  // Each half is optional, so an empty object gives a position with neither number, which is still
  // a present position to the caller.
  TF_TRY(ReadOptional(kept, value, Key::kNo, " on ApiPosition.no", position.no, u32));
  TF_TRY(ReadOptional(kept, value, Key::kOf, " on ApiPosition.of", position.of, u32));
  return position;
}

NapiResult<ApiAudioImageType> ReadImageType(napi_env env, napi_value value) {
  auto text = ReadText(env, value);
  if (!text) {
    NapiError error = std::move(text).error();
    // The new message is built from the old one before it replaces it: the enum text, the status
    // name, then the text reader's own words. The status itself stays that of the failed read.
    error.set_message("Failed to convert napi value into enum `ApiAudioImageType`. " +
                      std::string(dispatch::StatusName(error.status())) + ", " + error.message());
    return error;
  }
  for (size_t i = 0; i < kApiAudioImageTypeNames.size(); ++i) {
    // The index becomes the enumerator, so the table of names must follow the order of
    // ApiAudioImageType. The comparison is exact, including case.
    if (kApiAudioImageTypeNames[i] == *text) return static_cast<ApiAudioImageType>(i);
  }
  return NapiError(napi_invalid_arg, "value `" + *text + "` does not match any variant of enum `ApiAudioImageType`");
}

// A MIME type is a token of printable characters. ID3v2 ends it with a NUL,
// so a NUL in it would cut it short and shift the picture bytes behind it;
// control characters are refused here, before any format sees them.
NapiResult<std::string> ReadMimeType(napi_env env, napi_value value) {
  TF_ASSIGN_OR_RETURN(std::string text, ReadText(env, value));
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = io::NextCodePoint(text, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      return NapiError(napi_invalid_arg, "Given MIME type contains a control character");
  }
  return text;
}

NapiResult<ApiImage> ReadImage(const KeptValues& kept, const Context& context, napi_value value) {
  const napi_env env = kept.env();
  std::optional<Bytes> data;
  TF_TRY(ReadOptional(kept, value, Key::kData, " on ApiImage.data", data,
                      [&](napi_value v) { return ReadBuffer(env, context, v); }));
  if (!data) return NapiError(napi_invalid_arg, "Missing field `data`");
  std::optional<ApiAudioImageType> pic_type;
  TF_TRY(ReadOptional(kept, value, Key::kPicType, " on ApiImage.picType", pic_type,
                      [env](napi_value v) { return ReadImageType(env, v); }));
  if (!pic_type) return NapiError(napi_invalid_arg, "Missing field `picType`");
  ApiImage image{std::move(*data), *pic_type, std::nullopt, std::nullopt};
  auto text = [env](napi_value v) { return ReadText(env, v); };
  TF_TRY(ReadOptional(kept, value, Key::kMimeType, " on ApiImage.mimeType", image.mime_type,
                      [env](napi_value v) { return ReadMimeType(env, v); }));
  TF_TRY(ReadOptional(kept, value, Key::kDescription, " on ApiImage.description", image.description, text));
  return image;
}

// An object's own enumerable properties with string names, in their order,
// each with its value; those whose value is undefined are left out.
NapiResult<std::vector<std::pair<std::string, napi_value>>> OwnFields(napi_env env, napi_value object) {
  napi_value names = nullptr;
  TF_TRY(Check(napi_get_all_property_names(env, object, napi_key_own_only,
                                           static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                           napi_key_numbers_to_strings, &names),
               "Failed to get the property names of an object"));
  uint32_t length = 0;
  TF_TRY(Check(napi_get_array_length(env, names, &length), "Failed to get Array length"));
  std::vector<std::pair<std::string, napi_value>> out;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value name = nullptr;
    TF_TRY(
        Check(napi_get_element(env, names, i, &name), "Failed to get element with index `" + std::to_string(i) + "`"));
    TF_ASSIGN_OR_RETURN(std::string text, ReadText(env, name));
    napi_value value = nullptr;
    TF_TRY(Check(napi_get_property(env, object, name, &value), "Failed to get property with field `" + text + "`"));
    napi_valuetype type = napi_undefined;
    TF_TRY(Check(napi_typeof(env, value, &type), "Failed to get property with field `" + text + "`"));
    if (type != napi_undefined) out.emplace_back(std::move(text), value);
  }
  return out;
}

// A value that must be an object (not null, not a primitive).
NapiResult<napi_value> ReadObject(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  TF_TRY(Check(napi_typeof(env, value, &type), "Failed to get the type of a value"));
  if (type != napi_object) return NapiError(napi_object_expected, "Failed to convert " + std::string(KindName(type)) + " into an object");
  // Keys are names, not positions.
  bool is_array = false;
  TF_TRY(Check(napi_is_array(env, value, &is_array), "Failed to check given napi value is array"));
  if (is_array) return NapiError(napi_object_expected, "Failed to convert Array into an object");
  return value;
}

NapiResult<double> ReadNumber(napi_env env, napi_value value) {
  double number = 0;
  const napi_status status = napi_get_value_double(env, value, &number);
  if (status == napi_ok) return number;
  napi_valuetype type = napi_undefined;
  const std::string_view kind = napi_typeof(env, value, &type) == napi_ok ? KindName(type) : "Unknown";
  return NapiError(status, "Failed to convert " + std::string(kind) + " into a number");
}

// `{ key: [texts], ... }` of the items or other field; `record` names the
// field in messages.
template <typename Entry, typename KeyOf>
NapiResult<std::vector<Entry>> ReadKeyLists(napi_env env, napi_value value, std::string_view record, KeyOf key_of) {
  auto object = ReadObject(env, value);
  if (!object) return std::move(object).error().WithSuffix(" on " + std::string(record));
  TF_ASSIGN_OR_RETURN(auto fields, OwnFields(env, *object));
  std::vector<Entry> out;
  out.reserve(fields.size());
  for (auto& [name, field] : fields) {
    auto key = key_of(name);
    if (!key) return NapiError(napi_invalid_arg, "`" + name + "` is not an item key on " + std::string(record));
    auto values = ReadTextList(env, field);
    if (!values) return std::move(values).error().WithSuffix(" on " + std::string(record) + "." + name);
    out.push_back(Entry{std::move(*key), std::move(*values)});
  }
  return out;
}

NapiResult<util::ApiRating> ReadRating(const KeptValues& kept, napi_value value) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value object, ReadObject(env, value));
  std::optional<double> rating;
  auto number = [env](napi_value v) { return ReadNumber(env, v); };
  auto text = [env](napi_value v) { return ReadText(env, v); };
  TF_TRY(ReadOptional(kept, object, Key::kRating, " on ApiRating.rating", rating, number));
  if (!rating) return NapiError(napi_invalid_arg, "Missing field `rating`");
  util::ApiRating out{*rating, std::nullopt, std::nullopt};
  TF_TRY(ReadOptional(kept, object, Key::kEmail, " on ApiRating.email", out.email, text));
  TF_TRY(ReadOptional(kept, object, Key::kCounter, " on ApiRating.counter", out.counter, number));
  return out;
}

NapiResult<util::ApiLyrics> ReadLyrics(const KeptValues& kept, napi_value value) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value object, ReadObject(env, value));
  std::optional<std::string> lyrics_text;
  auto text = [env](napi_value v) { return ReadText(env, v); };
  TF_TRY(ReadOptional(kept, object, Key::kText, " on ApiLyrics.text", lyrics_text, text));
  if (!lyrics_text) return NapiError(napi_invalid_arg, "Missing field `text`");
  util::ApiLyrics out{std::move(*lyrics_text), std::nullopt, std::nullopt};
  TF_TRY(ReadOptional(kept, object, Key::kLanguage, " on ApiLyrics.language", out.language, text));
  TF_TRY(ReadOptional(kept, object, Key::kDescription, " on ApiLyrics.description", out.description, text));
  return out;
}

}  // namespace

NapiResult<std::string> ReadText(napi_env env, napi_value value) {
  // Length first, so the text is copied once into a buffer of the right size.
  size_t length = 0;
  // Values are not coerced to text: a number or null fails here, and TextFailure then describes
  // what was given.
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return TextFailure(env, value, status);
  std::string text(length, '\0');
  status = napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  if (status != napi_ok) return TextFailure(env, value, status);
  text.resize(length);
  return text;
}

namespace {

// The bytes of a Buffer argument; fails as the Buffer readers always have.
NapiResult<std::span<const uint8_t>> BufferBytes(napi_env env, napi_value value) {
  // No type check of our own: Node-API decides what is a Buffer.
  void* data = nullptr;
  size_t length = 0;
  if (napi_status s = napi_get_buffer_info(env, value, &data, &length); s != napi_ok) {
    // A value that cannot even be referenced fails as it always has, at the
    // reference; anything else at the Buffer's pointer and length.
    napi_ref ref = nullptr;
    TF_TRY(Check(napi_create_reference(env, value, 1, &ref), "Failed to create reference from Buffer"));
    napi_delete_reference(env, ref);
    return NapiError(s, "Failed to get Buffer pointer and length");
  }
  return std::span<const uint8_t>(static_cast<const uint8_t*>(data), length);
}

// Whether `value` lies over memory that another thread may write at any
// time: a typed array or DataView whose buffer is not an ArrayBuffer (so a
// SharedArrayBuffer), or a view of an unknown kind.
bool OverSharedMemory(napi_env env, napi_value value) {
  napi_value buffer = nullptr;
  bool is = false;
  if (napi_is_typedarray(env, value, &is) == napi_ok && is) {
    if (napi_get_typedarray_info(env, value, nullptr, nullptr, nullptr, &buffer, nullptr) != napi_ok) return true;
  } else if (napi_is_dataview(env, value, &is) == napi_ok && is) {
    if (napi_get_dataview_info(env, value, nullptr, nullptr, &buffer, nullptr) != napi_ok) return true;
  } else {
    return true;
  }
  return napi_is_arraybuffer(env, buffer, &is) != napi_ok || !is;
}

}  // namespace

NapiResult<Bytes> ReadBuffer(napi_env env, const Context& /*context*/, napi_value value) {
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, BufferBytes(env, value));
  // The call works on a copy of its own, made here while no script runs
  // (see dispatch/argument_copy.h).
  uint8_t* room = nullptr;
  Bytes copy = Bytes::Unfilled(bytes.size(), &room);
  dispatch::CopyArgument(bytes.data(), room, bytes.size());
  return copy;
}

NapiResult<dispatch::PartialSource> ReadBufferForRead(napi_env env, const Context& /*context*/, napi_value value) {
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, BufferBytes(env, value));
  // Shared memory is copied whole at once: going back for more later could
  // find it rewritten by another thread halfway.
  return dispatch::PartsForRead(env, value, bytes.data(), bytes.size(), OverSharedMemory(env, value));
}

NapiResult<ApiAudioTags> ReadTagRecord(napi_env env, const Context& context, napi_value value) {
  // A primitive would be read through its wrapper object, with every field
  // absent, and the write would do nothing. null and undefined go on to the
  // property step, whose engine TypeError is what callers get for them.
  napi_valuetype type = napi_undefined;
  TF_TRY(Check(napi_typeof(env, value, &type), "Failed to get the type of the tag record"));
  if (type != napi_object && type != napi_function && type != napi_null && type != napi_undefined)
    return NapiError(napi_object_expected, "Failed to convert " + std::string(KindName(type)) + " into an object");
  const KeptValues kept(env);
  ApiAudioTags tags;
  auto text = [env](napi_value v) { return ReadText(env, v); };
  auto texts = [env](napi_value v) { return ReadTextList(env, v); };
  auto u32 = [env](napi_value v) { return ReadU32(env, v); };
  auto position = [&kept](napi_value v) { return ReadPosition(kept, v); };
  auto image = [&](napi_value v) { return ReadImage(kept, context, v); };
  auto images = [&](napi_value v) { return ReadList<ApiImage>(env, v, image); };
  TF_TRY(ReadOptional(kept, value, Key::kTitle, " on ApiAudioTags.title", tags.title, text));
  TF_TRY(ReadOptional(kept, value, Key::kArtists, " on ApiAudioTags.artists", tags.artists, texts));
  TF_TRY(ReadOptional(kept, value, Key::kAlbum, " on ApiAudioTags.album", tags.album, text));
  TF_TRY(ReadOptional(kept, value, Key::kYear, " on ApiAudioTags.year", tags.year, u32));
  TF_TRY(ReadOptional(kept, value, Key::kGenre, " on ApiAudioTags.genre", tags.genre, text));
  TF_TRY(ReadOptional(kept, value, Key::kTrack, " on ApiAudioTags.track", tags.track, position));
  TF_TRY(ReadOptional(kept, value, Key::kAlbumArtists, " on ApiAudioTags.albumArtists", tags.album_artists, texts));
  TF_TRY(ReadOptional(kept, value, Key::kComment, " on ApiAudioTags.comment", tags.comment, text));
  TF_TRY(ReadOptional(kept, value, Key::kDisc, " on ApiAudioTags.disc", tags.disc, position));
  TF_TRY(ReadOptional(kept, value, Key::kImage, " on ApiAudioTags.image", tags.image, image));
  TF_TRY(ReadOptional(kept, value, Key::kAllImages, " on ApiAudioTags.allImages", tags.all_images, images));
  return tags;
}

NapiResult<util::ApiTagItemsChange> ReadTagItemsChange(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  TF_TRY(Check(napi_typeof(env, value, &type), "Failed to get the type of the tag items"));
  if (type != napi_object)
    return NapiError(napi_object_expected, "Failed to convert " + std::string(KindName(type)) + " into an object");
  const KeptValues kept(env);
  util::ApiTagItemsChange change;
  std::optional<std::vector<util::ApiItemValues>> items;
  std::optional<std::vector<util::ApiOtherValues>> other;
  TF_TRY(ReadOptional(kept, value, Key::kItems, "", items, [env](napi_value v) {
    return ReadKeyLists<util::ApiItemValues>(env, v, "ApiTagItems.items",
                                             [](const std::string& name) { return tags::ItemKeyOfFieldName(name); });
  }));
  TF_TRY(ReadOptional(kept, value, Key::kOther, "", other, [env](napi_value v) {
    return ReadKeyLists<util::ApiOtherValues>(env, v, "ApiTagItems.other",
                                              [](const std::string& name) { return std::optional<std::string>(name); });
  }));
  auto rating = [&kept](napi_value v) { return ReadRating(kept, v); };
  auto lyrics = [&kept](napi_value v) { return ReadLyrics(kept, v); };
  TF_TRY(ReadOptional(kept, value, Key::kRatings, " on ApiTagItems.ratings", change.ratings,
                      [&](napi_value v) { return ReadList<util::ApiRating>(env, v, rating); }));
  TF_TRY(ReadOptional(kept, value, Key::kLyrics, " on ApiTagItems.lyrics", change.lyrics,
                      [&](napi_value v) { return ReadList<util::ApiLyrics>(env, v, lyrics); }));
  if (items) change.items = std::move(*items);
  if (other) change.other = std::move(*other);
  // One field, two ways of giving it: which would win is no rule to learn.
  auto names = [&](tags::ItemKey key) {
    return std::any_of(change.items.begin(), change.items.end(), [key](const util::ApiItemValues& e) { return e.key == key; });
  };
  if (change.ratings && names(tags::ItemKey::kPopularimeter))
    return NapiError(napi_invalid_arg, "Both items.popularimeter and ratings are given on ApiTagItems");
  if (change.lyrics && names(tags::ItemKey::kLyrics))
    return NapiError(napi_invalid_arg, "Both items.lyrics and lyrics are given on ApiTagItems");
  return change;
}

}  // namespace tagforge::records
