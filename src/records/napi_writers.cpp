// SPDX-License-Identifier: MIT
// Result writers: native records into new JavaScript values. Absent fields
// are not set at all, so `"year" in tags` tells presence.
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/file_types.h"
#include "io/buffer_pool.h"
#include "records/kept_values.h"
#include "records/napi_convert.h"
#include "tags/field_names.h"

namespace tagforge::records {
namespace {

using dispatch::Check;
using dispatch::NapiError;
using util::ApiAudioImageTypeName;
using util::ApiAudioTags;
using util::ApiImage;
using util::ApiPosition;
using util::Bytes;

NapiResult<napi_value> Undefined(napi_env env) {
  napi_value undefined = nullptr;
  TF_TRY(Check(napi_get_undefined(env, &undefined), "Failed to create napi undefined value"));
  return undefined;
}

// A record built by `builder` from its fields in order (undefined: absent).
template <size_t N>
NapiResult<napi_value> Build(const KeptValues& kept, Builder builder, const std::array<napi_value, N>& fields) {
  TF_ASSIGN_OR_RETURN(napi_value function, kept.Get(builder));
  TF_ASSIGN_OR_RETURN(napi_value undefined, Undefined(kept.env()));
  napi_value record = nullptr;
  TF_TRY(Check(napi_call_function(kept.env(), undefined, function, N, fields.data(), &record),
               "Failed to create napi Object"));
  return record;
}

NapiResult<napi_value> WriteText(napi_env env, const std::string& text) {
  napi_value value = nullptr;
  TF_TRY(Check(napi_create_string_utf8(env, text.data(), text.size(), &value),
               "Failed to convert a text into a JavaScript string"));
  return value;
}

NapiResult<napi_value> WriteU32(napi_env env, uint32_t number) {
  napi_value value = nullptr;
  TF_TRY(Check(napi_create_uint32(env, number, &value), "Failed to convert a number into a JavaScript number"));
  return value;
}

template <typename T, typename Element>
NapiResult<napi_value> WriteList(napi_env env, std::vector<T> items, Element element) {
  napi_value array = nullptr;
  TF_TRY(Check(napi_create_array_with_length(env, items.size(), &array), "Failed to create napi Array"));
  for (size_t i = 0; i < items.size(); ++i) {
    TF_ASSIGN_OR_RETURN(napi_value value, element(std::move(items[i])));
    const napi_status status = napi_set_element(env, array, static_cast<uint32_t>(i), value);
    if (status != napi_ok) return NapiError(status, "Failed to set element with index `" + std::to_string(i) + "`");
  }
  return array;
}

// The value of an optional field through `write`; absent gives `undefined`.
template <typename T, typename Writer>
NapiResult<napi_value> FieldValue(napi_value undefined, std::optional<T> field, Writer write) {
  if (!field) return undefined;
  return write(std::move(*field));
}

NapiResult<napi_value> WritePosition(const KeptValues& kept, ApiPosition position) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value undefined, Undefined(env));
  auto u32 = [env](uint32_t n) { return WriteU32(env, n); };
  TF_ASSIGN_OR_RETURN(napi_value no, FieldValue(undefined, position.no, u32));
  TF_ASSIGN_OR_RETURN(napi_value of, FieldValue(undefined, position.of, u32));
  return Build(kept, Builder::kPosition, std::array{no, of});
}

NapiResult<napi_value> WriteImage(const KeptValues& kept, ApiImage image) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value undefined, Undefined(env));
  TF_ASSIGN_OR_RETURN(napi_value data, BufferWriter::Write(env, std::move(image.data)));
  const std::string_view type_name = ApiAudioImageTypeName(image.pic_type);
  napi_value pic_type = nullptr;
  TF_TRY(Check(napi_create_string_utf8(env, type_name.data(), type_name.size(), &pic_type),
               "Failed to convert a text into a JavaScript string"));
  auto text = [env](const std::string& t) { return WriteText(env, t); };
  TF_ASSIGN_OR_RETURN(napi_value mime_type, FieldValue(undefined, std::move(image.mime_type), text));
  TF_ASSIGN_OR_RETURN(napi_value description, FieldValue(undefined, std::move(image.description), text));
  return Build(kept, Builder::kImage, std::array{data, pic_type, mime_type, description});
}

// A large buffer goes back to the pool, so that the next result of its size
// does not need fresh pages.
void FreeOwned(napi_env, void*, void* hint) { delete static_cast<io::PooledBuffer*>(hint); }

// Room that a hold owns for good (a result built in place) goes with its
// Buffer, hold and all.
void FreeHeld(napi_env, void*, void* hint) { delete static_cast<Bytes*>(hint); }

// V8 starts a young-generation collection for memory outside its heap only
// when it allocates such memory itself and finds that the young Buffers hold
// a lot of it. External Buffers never make it look, so those that are already
// garbage wait for a full collection, which the external-memory limit forces
// every 64 MB and which marks the whole heap: with two 300 KB pictures per
// call that was every hundred calls, and up to a third of the JavaScript
// thread with a heap of tens of MB. A one-byte ArrayBuffer from V8's own
// allocator after each large external Buffer gives it that look; the
// collections become young ones, which cost little.
constexpr size_t kLargeExternalBuffer = io::kPooledBufferMin;

void LetV8WeighYoungBuffers(napi_env env) {
  void* data = nullptr;
  napi_value unused = nullptr;
  // Only a hint: if it fails, the full collections come as before.
  static_cast<void>(napi_create_arraybuffer(env, 1, &data, &unused));
}

}  // namespace

NapiResult<napi_value> TagRecordWriter::Write(napi_env env, ApiAudioTags tags) {
  const KeptValues kept(env);
  TF_ASSIGN_OR_RETURN(napi_value undefined, Undefined(env));
  auto text = [env](const std::string& t) { return WriteText(env, t); };
  auto texts = [env](std::vector<std::string> list) {
    return WriteList(env, std::move(list), [env](std::string t) { return WriteText(env, t); });
  };
  auto u32 = [env](uint32_t n) { return WriteU32(env, n); };
  auto position = [&kept](ApiPosition p) { return WritePosition(kept, p); };
  auto image = [&kept](ApiImage i) { return WriteImage(kept, std::move(i)); };
  auto images = [env, &kept](std::vector<ApiImage> list) {
    return WriteList(env, std::move(list), [&kept](ApiImage i) { return WriteImage(kept, std::move(i)); });
  };
  TF_ASSIGN_OR_RETURN(napi_value title, FieldValue(undefined, std::move(tags.title), text));
  TF_ASSIGN_OR_RETURN(napi_value artists, FieldValue(undefined, std::move(tags.artists), texts));
  TF_ASSIGN_OR_RETURN(napi_value album, FieldValue(undefined, std::move(tags.album), text));
  TF_ASSIGN_OR_RETURN(napi_value year, FieldValue(undefined, tags.year, u32));
  TF_ASSIGN_OR_RETURN(napi_value genre, FieldValue(undefined, std::move(tags.genre), text));
  TF_ASSIGN_OR_RETURN(napi_value track, FieldValue(undefined, tags.track, position));
  TF_ASSIGN_OR_RETURN(napi_value album_artists, FieldValue(undefined, std::move(tags.album_artists), texts));
  TF_ASSIGN_OR_RETURN(napi_value comment, FieldValue(undefined, std::move(tags.comment), text));
  TF_ASSIGN_OR_RETURN(napi_value disc, FieldValue(undefined, tags.disc, position));
  TF_ASSIGN_OR_RETURN(napi_value front, FieldValue(undefined, std::move(tags.image), image));
  TF_ASSIGN_OR_RETURN(napi_value all_images, FieldValue(undefined, std::move(tags.all_images), images));
  return Build(kept, Builder::kTags,
               std::array{title, artists, album, year, genre, track, album_artists, comment, disc, front, all_images});
}

NapiResult<napi_value> PropertiesRecordWriter::Write(napi_env env, util::ApiAudioProperties p) {
  const KeptValues kept(env);
  TF_ASSIGN_OR_RETURN(napi_value undefined, Undefined(env));
  auto text = [env](const std::string& t) { return WriteText(env, t); };
  auto u32 = [env](uint32_t n) { return WriteU32(env, n); };
  auto number = [env](double n) -> NapiResult<napi_value> {
    napi_value value = nullptr;
    TF_TRY(Check(napi_create_double(env, n, &value), "Failed to convert a number into a JavaScript number"));
    return value;
  };
  auto boolean = [env](bool b) -> NapiResult<napi_value> {
    napi_value value = nullptr;
    TF_TRY(Check(napi_get_boolean(env, b, &value), "Failed to convert a boolean into a JavaScript boolean"));
    return value;
  };
  // A sample count stays exact as a double up to 2^53, far beyond any file.
  auto count = [&number](uint64_t n) { return number(static_cast<double>(n)); };
  TF_ASSIGN_OR_RETURN(napi_value file_type, text(std::string(formats::FileTypeName(p.file_type))));
  TF_ASSIGN_OR_RETURN(napi_value codec, text(p.codec));
  TF_ASSIGN_OR_RETURN(napi_value lossless, boolean(p.lossless));
  TF_ASSIGN_OR_RETURN(napi_value duration, number(p.duration_ms));
  TF_ASSIGN_OR_RETURN(napi_value samples, FieldValue(undefined, p.samples, count));
  TF_ASSIGN_OR_RETURN(napi_value exact, boolean(p.exact));
  TF_ASSIGN_OR_RETURN(napi_value sample_rate, u32(p.sample_rate));
  TF_ASSIGN_OR_RETURN(napi_value channels, u32(p.channels));
  TF_ASSIGN_OR_RETURN(napi_value bits, FieldValue(undefined, p.bits_per_sample, u32));
  TF_ASSIGN_OR_RETURN(napi_value bitrate, number(p.bitrate));
  TF_ASSIGN_OR_RETURN(napi_value nominal, FieldValue(undefined, p.nominal_bitrate, number));
  TF_ASSIGN_OR_RETURN(napi_value mode, FieldValue(undefined, std::move(p.bitrate_mode), text));
  TF_ASSIGN_OR_RETURN(napi_value delay, FieldValue(undefined, p.encoder_delay, u32));
  TF_ASSIGN_OR_RETURN(napi_value padding, FieldValue(undefined, p.encoder_padding, u32));
  TF_ASSIGN_OR_RETURN(napi_value encoder, FieldValue(undefined, std::move(p.encoder), text));
  return Build(kept, Builder::kProperties,
               std::array{file_type, codec, lossless, duration, samples, exact, sample_rate, channels, bits, bitrate,
                          nominal, mode, delay, padding, encoder});
}

NapiResult<napi_value> BufferWriter::Write(napi_env env, Bytes bytes) {
  napi_value result = nullptr;
  // Room the hold owns (a result written into memory that was not zeroed
  // first) becomes the Buffer's memory. Other borrowed bytes are copied
  // rather than tied to a Buffer that outlives their hold.
  if (bytes.borrowed() && bytes.hold()->OwnsItsBytes() && bytes.size() > 0) {
    auto held = std::make_unique<Bytes>(std::move(bytes));
    const std::span<const uint8_t> span = held->span();
    const napi_status status = napi_create_external_buffer(env, span.size(), const_cast<uint8_t*>(span.data()),
                                                           FreeHeld, held.get(), &result);
    if (status == napi_ok) {
      static_cast<void>(held.release());  // the Buffer's finaliser lets it go
      if (span.size() >= kLargeExternalBuffer) LetV8WeighYoungBuffers(env);
      return result;
    }
    if (status != napi_no_external_buffers_allowed) {
      static_cast<void>(held.release());  // as below: a leak beats a double free
      return NapiError(status, "Failed to create napi buffer");
    }
    bytes = std::move(*held);
  }
  if (bytes.borrowed()) bytes = Bytes(io::CopyIntoBuffer(bytes.span()));
  auto owned = std::make_unique<io::PooledBuffer>(std::move(bytes).TakeOwned());
  std::vector<uint8_t>& out = owned->get();
  if (out.empty()) {
    void* data = nullptr;
    TF_TRY(Check(napi_create_buffer(env, 0, &data, &result), "Failed to create napi buffer"));
    return result;
  }
  const napi_status status =
      napi_create_external_buffer(env, out.size(), out.data(), FreeOwned, owned.get(), &result);
  if (status == napi_ok) {
    const size_t size = out.size();
    static_cast<void>(owned.release());  // the Buffer's finaliser gives it back
    if (size >= kLargeExternalBuffer) LetV8WeighYoungBuffers(env);
    return result;
  }
  if (status == napi_no_external_buffers_allowed) {
    void* copy = nullptr;
    TF_TRY(Check(napi_create_buffer_copy(env, out.size(), out.data(), &copy, &result),
                 "Failed to create napi buffer"));
    return result;
  }
  // Whether the runtime already took the memory over is unknown here; a
  // leak beats a double free in an environment that is failing anyway.
  static_cast<void>(owned.release());
  return NapiError(status, "Failed to create napi buffer");
}

NapiResult<napi_value> OptionalBufferWriter::Write(napi_env env, std::optional<Bytes> bytes) {
  if (bytes) return BufferWriter::Write(env, std::move(*bytes));
  napi_value null = nullptr;
  TF_TRY(Check(napi_get_null(env, &null), "Failed to convert nothing into a JavaScript null"));
  return null;
}

NapiResult<napi_value> NothingWriter::Write(napi_env env, util::Nothing) {
  napi_value undefined = nullptr;
  TF_TRY(Check(napi_get_undefined(env, &undefined), "Failed to create napi undefined value"));
  return undefined;
}

namespace {

NapiResult<napi_value> NewObject(napi_env env) {
  napi_value object = nullptr;
  TF_TRY(Check(napi_create_object(env, &object), "Failed to create napi Object"));
  return object;
}

NapiResult<void> SetField(napi_env env, napi_value object, napi_value name, napi_value value) {
  TF_TRY(Check(napi_set_property(env, object, name, value), "Failed to set a property of an object"));
  return {};
}

NapiResult<void> SetNamed(const KeptValues& kept, napi_value object, Key key, napi_value value) {
  TF_ASSIGN_OR_RETURN(napi_value name, kept.Get(key));
  return SetField(kept.env(), object, name, value);
}

NapiResult<napi_value> WriteTexts(napi_env env, std::vector<std::string> texts) {
  return WriteList(env, std::move(texts), [env](std::string t) { return WriteText(env, t); });
}

NapiResult<napi_value> WriteNumber(napi_env env, double n) {
  napi_value value = nullptr;
  TF_TRY(Check(napi_create_double(env, n, &value), "Failed to convert a number into a JavaScript number"));
  return value;
}

// `{ name: [texts] }` in the order of the lists. The names come from files:
// each becomes an own property, as defining one makes it, so that a key
// such as "__proto__" is a key and sets no prototype.
template <typename Entry, typename NameOf>
NapiResult<napi_value> WriteKeyLists(napi_env env, std::vector<Entry> lists, NameOf name_of) {
  TF_ASSIGN_OR_RETURN(napi_value object, NewObject(env));
  for (Entry& entry : lists) {
    TF_ASSIGN_OR_RETURN(napi_value name, WriteText(env, name_of(entry)));
    TF_ASSIGN_OR_RETURN(napi_value values, WriteTexts(env, std::move(entry.values)));
    const napi_property_descriptor field = {
        nullptr, name, nullptr, nullptr, nullptr, values,
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable), nullptr};
    TF_TRY(Check(napi_define_properties(env, object, 1, &field), "Failed to set a property of an object"));
  }
  return object;
}

NapiResult<napi_value> WriteRating(const KeptValues& kept, util::ApiRating rating) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value object, NewObject(env));
  TF_ASSIGN_OR_RETURN(napi_value value, WriteNumber(env, rating.rating));
  TF_TRY(SetNamed(kept, object, Key::kRating, value));
  if (rating.email) {
    TF_ASSIGN_OR_RETURN(napi_value email, WriteText(env, *rating.email));
    TF_TRY(SetNamed(kept, object, Key::kEmail, email));
  }
  if (rating.counter) {
    TF_ASSIGN_OR_RETURN(napi_value counter, WriteNumber(env, *rating.counter));
    TF_TRY(SetNamed(kept, object, Key::kCounter, counter));
  }
  return object;
}

NapiResult<napi_value> WriteLyrics(const KeptValues& kept, util::ApiLyrics lyrics) {
  const napi_env env = kept.env();
  TF_ASSIGN_OR_RETURN(napi_value object, NewObject(env));
  TF_ASSIGN_OR_RETURN(napi_value text, WriteText(env, lyrics.text));
  TF_TRY(SetNamed(kept, object, Key::kText, text));
  if (lyrics.language) {
    TF_ASSIGN_OR_RETURN(napi_value language, WriteText(env, *lyrics.language));
    TF_TRY(SetNamed(kept, object, Key::kLanguage, language));
  }
  if (lyrics.description) {
    TF_ASSIGN_OR_RETURN(napi_value description, WriteText(env, *lyrics.description));
    TF_TRY(SetNamed(kept, object, Key::kDescription, description));
  }
  return object;
}

}  // namespace

NapiResult<napi_value> TagItemsWriter::Write(napi_env env, util::ApiTagItems items) {
  const KeptValues kept(env);
  TF_ASSIGN_OR_RETURN(napi_value record, NewObject(env));
  TF_ASSIGN_OR_RETURN(napi_value lists, WriteKeyLists(env, std::move(items.items), [](const util::ApiItemValues& e) {
                        return tags::ItemKeyFieldName(e.key);
                      }));
  TF_ASSIGN_OR_RETURN(napi_value other, WriteKeyLists(env, std::move(items.other),
                                                      [](const util::ApiOtherValues& e) { return e.key; }));
  TF_ASSIGN_OR_RETURN(napi_value ratings, WriteList(env, std::move(items.ratings), [&kept](util::ApiRating r) {
                        return WriteRating(kept, std::move(r));
                      }));
  TF_ASSIGN_OR_RETURN(napi_value lyrics, WriteList(env, std::move(items.lyrics), [&kept](util::ApiLyrics l) {
                        return WriteLyrics(kept, std::move(l));
                      }));
  const std::array<std::pair<Key, napi_value>, 4> fields = {
      {{Key::kItems, lists}, {Key::kOther, other}, {Key::kRatings, ratings}, {Key::kLyrics, lyrics}}};
  for (const auto& [key, value] : fields) {
    TF_ASSIGN_OR_RETURN(napi_value name, kept.Get(key));
    TF_TRY(SetField(env, record, name, value));
  }
  return record;
}

}  // namespace tagforge::records
