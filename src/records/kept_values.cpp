// SPDX-License-Identifier: MIT
#include "records/kept_values.h"

#include <array>
#include <string>

namespace tagforge::records {
namespace {

// Gives one environment's JavaScript property names and record-building functions as engine
// values, making each on first request and holding it through a reference in a slot of the
// environment's context. Both lookups work alike: they read the slot first and create the value
// only when that yields nothing. Names come from the table below, while the builders come out of
// one script that makes all of them together. The table is indexed by the numeric value of Key, so
// its texts must stay in the enum's order.
constexpr std::array<std::string_view, static_cast<size_t>(Key::kCount)> kKeyTexts = {
    "title", "artists",   "album", "year",    "genre",    "track",       "albumArtists", "comment", "disc",
    "image", "allImages", "data",  "picType", "mimeType", "description", "no",           "of",
    "items", "other",     "ratings", "lyrics", "rating", "email",        "counter",      "text",    "language",
};
// Names and builders share one slot array, builders after names: with 26 keys, Builder::kPosition
// (2) lands in slot 28.
constexpr size_t kBuilderSlot = static_cast<size_t>(Key::kCount);
// With 26 names and 4 builders the context needs at least 30 slots; a new key or builder that no
// longer fits stops the build here.
static_assert(kBuilderSlot + static_cast<size_t>(Builder::kCount) <= dispatch::EnvContext::kKeptValues);

// Setting the fields one by one through Node-API takes the engine's generic
// path for each (a lookup of the name and of the object's next shape); a
// function the engine compiles builds the same object along shapes it has
// already seen, at a fraction of the cost. Absent fields are not set at all.
constexpr std::string_view kBuildersSource = R"((() => [
  (title, artists, album, year, genre, track, albumArtists, comment, disc, image, allImages) => {
    const tags = {};
    if (title !== undefined) tags.title = title;
    if (artists !== undefined) tags.artists = artists;
    if (album !== undefined) tags.album = album;
    if (year !== undefined) tags.year = year;
    if (genre !== undefined) tags.genre = genre;
    if (track !== undefined) tags.track = track;
    if (albumArtists !== undefined) tags.albumArtists = albumArtists;
    if (comment !== undefined) tags.comment = comment;
    if (disc !== undefined) tags.disc = disc;
    if (image !== undefined) tags.image = image;
    if (allImages !== undefined) tags.allImages = allImages;
    return tags;
  },
  (data, picType, mimeType, description) => {
    const image = {};
    image.data = data;
    image.picType = picType;
    if (mimeType !== undefined) image.mimeType = mimeType;
    if (description !== undefined) image.description = description;
    return image;
  },
  (no, of) => {
    const position = {};
    if (no !== undefined) position.no = no;
    if (of !== undefined) position.of = of;
    return position;
  },
  (fileType, codec, lossless, durationMs, samples, exact, sampleRate, channels, bitsPerSample, bitrate,
   nominalBitrate, bitrateMode, encoderDelay, encoderPadding, encoder) => {
    const p = {};
    p.fileType = fileType;
    p.codec = codec;
    p.lossless = lossless;
    p.durationMs = durationMs;
    if (samples !== undefined) p.samples = samples;
    p.exact = exact;
    p.sampleRate = sampleRate;
    p.channels = channels;
    if (bitsPerSample !== undefined) p.bitsPerSample = bitsPerSample;
    p.bitrate = bitrate;
    if (nominalBitrate !== undefined) p.nominalBitrate = nominalBitrate;
    if (bitrateMode !== undefined) p.bitrateMode = bitrateMode;
    if (encoderDelay !== undefined) p.encoderDelay = encoderDelay;
    if (encoderPadding !== undefined) p.encoderPadding = encoderPadding;
    if (encoder !== undefined) p.encoder = encoder;
    return p;
  },
])())";

}  // namespace

// The index is not checked, so kCount must not be passed.
std::string_view KeyText(Key key) { return kKeyTexts[static_cast<size_t>(key)]; }

KeptValues::KeptValues(napi_env env) : env_(env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data != nullptr) {
    // The instance data points to a shared_ptr, and only its raw pointer is borrowed here, so this
    // object must not outlive the context.
    context_ = static_cast<std::shared_ptr<dispatch::EnvContext>*>(data)->get();
  }
}

dispatch::NapiResult<napi_value> KeptValues::Get(Key key) const {
  const std::string_view text = KeyText(key);
  napi_value value = nullptr;
  napi_ref* kept = context_ != nullptr ? &context_->Kept(static_cast<size_t>(key)) : nullptr;
  // A reference that yields no value is no error: the name is made again below, and the filled
  // slot is left as it is.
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
    // The count of 1 makes the reference strong, so the string outlives the handle scope of this
    // call.
    if (napi_create_reference(env_, value, 1, &ref) == napi_ok) *kept = ref;
  }
  return value;
}

dispatch::NapiResult<napi_value> KeptValues::Get(Builder builder) const {
  const auto fail = [](napi_status s) { return dispatch::NapiError(s, "Failed to create napi Object"); };
  // A missing context is an error here, whereas a name can still be made without one.
  if (context_ == nullptr) return fail(napi_generic_failure);
  const size_t slot = kBuilderSlot + static_cast<size_t>(builder);
  napi_value value = nullptr;
  napi_ref& kept = context_->Kept(slot);
  if (kept != nullptr && napi_get_reference_value(env_, kept, &value) == napi_ok && value != nullptr) return value;
  napi_value source = nullptr;
  napi_value list = nullptr;
  if (napi_status s = napi_create_string_utf8(env_, kBuildersSource.data(), kBuildersSource.size(), &source);
      s != napi_ok) {
    return fail(s);
  }
  // The script's value is an array of functions, whose order must match the Builder enum because
  // the loop below pairs them by index.
  if (napi_status s = napi_run_script(env_, source, &list); s != napi_ok) return fail(s);
  // One run fills the slots of all builders, so a later request for another kind need not run the
  // script again.
  for (size_t i = 0; i < static_cast<size_t>(Builder::kCount); ++i) {
    napi_value function = nullptr;
    if (napi_status s = napi_get_element(env_, list, static_cast<uint32_t>(i), &function); s != napi_ok) return fail(s);
    napi_ref& slot_ref = context_->Kept(kBuilderSlot + i);
    // A slot filled earlier keeps its reference; overwriting it would leak that one.
    if (slot_ref == nullptr) {
      // Unlike for names, a failed reference fails the call; slots filled before it stay filled,
      // and the next request for an empty one runs the script again.
      if (napi_status s = napi_create_reference(env_, function, 1, &slot_ref); s != napi_ok) return fail(s);
    }
    if (i == static_cast<size_t>(builder)) value = function;
  }
  return value;
}

}  // namespace tagforge::records
