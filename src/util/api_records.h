// SPDX-License-Identifier: MIT
// The native form of the records exchanged with JavaScript. Every optional
// field may be absent; absence differs from an empty text or list. The
// operations build and read these; the Node-API layer above converts them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/properties.h"
#include "tags/item_key.h"
#include "util/bytes.h"

namespace tagforge::util {

enum class ApiAudioImageType : uint8_t {
  kIcon,
  kOtherIcon,
  kCoverFront,
  kCoverBack,
  kLeaflet,
  kMedia,
  kLeadArtist,
  kArtist,
  kConductor,
  kBand,
  kComposer,
  kLyricist,
  kRecordingLocation,
  kDuringRecording,
  kDuringPerformance,
  kScreenCapture,
  kBrightFish,
  kIllustration,
  kBandLogo,
  kPublisherLogo,
  kOther,
};

inline constexpr std::array<std::string_view, 21> kApiAudioImageTypeNames = {
    "Icon",          "OtherIcon",         "CoverFront",        "CoverBack",     "Leaflet",
    "Media",         "LeadArtist",        "Artist",            "Conductor",     "Band",
    "Composer",      "Lyricist",          "RecordingLocation", "DuringRecording",
    "DuringPerformance", "ScreenCapture", "BrightFish",        "Illustration",  "BandLogo",
    "PublisherLogo", "Other",
};

constexpr std::string_view ApiAudioImageTypeName(ApiAudioImageType t) {
  return kApiAudioImageTypeNames[static_cast<size_t>(t)];
}

struct ApiPosition {
  std::optional<uint32_t> no;
  std::optional<uint32_t> of;
};

struct ApiImage {
  Bytes data;
  ApiAudioImageType pic_type = ApiAudioImageType::kOther;
  std::optional<std::string> mime_type;
  std::optional<std::string> description;

  ApiImage Clone() const { return ApiImage{data.Clone(), pic_type, mime_type, description}; }
};

struct ApiAudioTags {
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> artists;
  std::optional<std::string> album;
  std::optional<uint32_t> year;
  std::optional<std::string> genre;
  std::optional<ApiPosition> track;
  std::optional<std::vector<std::string>> album_artists;
  std::optional<std::string> comment;
  std::optional<ApiPosition> disc;
  std::optional<ApiImage> image;
  std::optional<std::vector<ApiImage>> all_images;
};

/// A rating as its tag stores it. ID3v2 (a POPM frame): `rating` 0 to 255,
/// with the e-mail of the player or person that gave it and, when the frame
/// has one, its play counter. Vorbis comments (RATING) and the MP4 item list
/// ("rate"): the number that the text holds, and nothing else.
struct ApiRating {
  double rating = 0;
  std::optional<std::string> email;
  std::optional<double> counter;
  bool operator==(const ApiRating&) const = default;
};

/// Unsynchronised lyrics. ID3v2 (USLT) stores a language (three
/// characters, "XXX" for none) and a description with them; other formats
/// store the text alone, and leave both absent.
struct ApiLyrics {
  std::string text;
  std::optional<std::string> language;
  std::optional<std::string> description;
  bool operator==(const ApiLyrics&) const = default;
};

/// The values of one generic key, as texts in stored order.
struct ApiItemValues {
  tags::ItemKey key;
  std::vector<std::string> values;
  bool operator==(const ApiItemValues&) const = default;
};

/// The values of one stored key that no generic key holds, under its own
/// stored name.
struct ApiOtherValues {
  std::string key;
  std::vector<std::string> values;
  bool operator==(const ApiOtherValues&) const = default;
};

/// Every field of a tag as texts (no pictures), in the order of the first
/// value of each key, and the values that a text alone cannot carry.
struct ApiTagItems {
  std::vector<ApiItemValues> items;
  std::vector<ApiOtherValues> other;
  std::vector<ApiRating> ratings;
  std::vector<ApiLyrics> lyrics;
};

/// What a write changes: the keys listed take exactly the values given (none
/// removes the key); `ratings` and `lyrics`, when present, replace every
/// rating or every lyrics item. Keys that are not listed stay as they are.
struct ApiTagItemsChange {
  std::vector<ApiItemValues> items;
  std::vector<ApiOtherValues> other;
  std::optional<std::vector<ApiRating>> ratings;
  std::optional<std::vector<ApiLyrics>> lyrics;
};

/// What a file's audio stream is: the container layer's record, handed out
/// as it is (formats/properties.h).
using ApiAudioProperties = formats::AudioProperties;

}  // namespace tagforge::util
