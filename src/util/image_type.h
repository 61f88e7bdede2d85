// SPDX-License-Identifier: MIT
// Between the API's picture-type members and picture type codes. The two
// enumerations share names, not numbers: the API lists Other last, the codes
// start with it.
#pragma once

#include <cstdint>

#include "records/api_records.h"
#include "tags/picture.h"

namespace tagforge::util {

/// The code of the picture type of the same name (Other is code 0).
constexpr uint8_t PictureTypeCodeOf(records::ApiAudioImageType type) {
  if (type == records::ApiAudioImageType::kOther) return tags::picture_type::kOther;
  return static_cast<uint8_t>(static_cast<uint8_t>(type) + 1);
}

/// The member of the same name; code 0 and undefined codes (21 and above)
/// give Other.
constexpr records::ApiAudioImageType ApiImageTypeOf(uint8_t code) {
  if (code == tags::picture_type::kOther || code > tags::picture_type::kPublisherLogo)
    return records::ApiAudioImageType::kOther;
  return static_cast<records::ApiAudioImageType>(code - 1);
}

static_assert(PictureTypeCodeOf(records::ApiAudioImageType::kIcon) == tags::picture_type::kIcon);
static_assert(PictureTypeCodeOf(records::ApiAudioImageType::kCoverFront) == tags::picture_type::kCoverFront);
static_assert(PictureTypeCodeOf(records::ApiAudioImageType::kPublisherLogo) ==
              tags::picture_type::kPublisherLogo);

}  // namespace tagforge::util
