// SPDX-License-Identifier: MIT
// The property names of the records and the functions that build result
// records, each created once per environment and kept: a name made afresh
// costs a string and a lookup in the engine's table of names every time.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

#include "dispatch/env_context.h"
#include "dispatch/napi_error.h"

namespace tagforge::records {

enum class Key : uint8_t {
  kTitle,
  kArtists,
  kAlbum,
  kYear,
  kGenre,
  kTrack,
  kAlbumArtists,
  kComment,
  kDisc,
  kImage,
  kAllImages,
  kData,
  kPicType,
  kMimeType,
  kDescription,
  kNo,
  kOf,
  kItems,
  kOther,
  kRatings,
  kLyrics,
  kRating,
  kEmail,
  kCounter,
  kText,
  kLanguage,
  kCount,
};

/// The functions that build the result records (see kept_values.cpp).
enum class Builder : uint8_t { kTags, kImage, kPosition, kProperties, kCount };

std::string_view KeyText(Key key);

/// What one environment keeps (names and builders), for the length of one
/// conversion.
class KeptValues {
 public:
  explicit KeptValues(napi_env env);

  napi_env env() const { return env_; }
  /// The name as a JavaScript string; fails with "Failed to create property
  /// key with `{}`" and the failing call's status.
  dispatch::NapiResult<napi_value> Get(Key key) const;
  /// The function that builds a record of that kind from its fields in
  /// order, `undefined` standing for an absent field; made on first use.
  dispatch::NapiResult<napi_value> Get(Builder builder) const;

 private:
  napi_env env_;
  dispatch::EnvContext* context_ = nullptr;  // nullptr: names made afresh, no builders
};

}  // namespace tagforge::records
