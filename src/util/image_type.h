// SPDX-License-Identifier: MIT
// Between the API's picture-type members and picture type codes. The two
// enumerations share names, not numbers: the API lists Other last, the codes
// start with it.
#pragma once

#include <cstdint>

#include "tags/picture.h"
#include "util/api_records.h"

namespace tagforge::util {

/// The code of the picture type of the same name (Other is code 0).
constexpr uint8_t PictureTypeCodeOf(ApiAudioImageType type) {
  if (type == ApiAudioImageType::kOther) return tags::picture_type::kOther;
  return static_cast<uint8_t>(static_cast<uint8_t>(type) + 1);
}

/// The member of the same name; code 0 and undefined codes (21 and above)
/// give Other.
constexpr ApiAudioImageType ApiImageTypeOf(uint8_t code) {
  if (code == tags::picture_type::kOther || code > tags::picture_type::kPublisherLogo) return ApiAudioImageType::kOther;
  return static_cast<ApiAudioImageType>(code - 1);
}

static_assert(PictureTypeCodeOf(ApiAudioImageType::kIcon) == tags::picture_type::kIcon);
static_assert(PictureTypeCodeOf(ApiAudioImageType::kCoverFront) == tags::picture_type::kCoverFront);
static_assert(PictureTypeCodeOf(ApiAudioImageType::kPublisherLogo) == tags::picture_type::kPublisherLogo);

}  // namespace tagforge::util
