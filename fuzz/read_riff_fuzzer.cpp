// SPDX-License-Identifier: MIT
// The WAV and AIFF readers on any bytes, recognition skipped: both share the
// chunk walk, so every input goes through each.
#include "read_as.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tagforge::fuzz::ReadAs(tagforge::formats::FileType::kWav, data, size);
  return tagforge::fuzz::ReadAs(tagforge::formats::FileType::kAiff, data, size);
}
