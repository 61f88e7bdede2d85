// SPDX-License-Identifier: MIT
// The Ogg reader on any bytes, recognition skipped: the same bytes read as
// each of the three codecs, so that a mutation of the identification header
// still reaches the pages and the comment header behind it.
#include "read_as.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tagforge::formats::FileType;
  for (FileType type : {FileType::kOpus, FileType::kVorbis, FileType::kSpeex}) tagforge::fuzz::ReadAs(type, data, size);
  return 0;
}
