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

/// What a file's audio stream is: the container layer's record, handed out
/// as it is (formats/properties.h).
using ApiAudioProperties = formats::AudioProperties;

}  // namespace tagforge::util
