// SPDX-License-Identifier: MIT
// What a tag read may leave out.
#pragma once

#include "tags/picture.h"

namespace tagforge::formats {

struct ReadOptions {
  /// false: the record comes without pictures, and no picture bytes are
  /// copied out of the file.
  bool pictures = true;

  /// What the tag parsers are asked to do with pictures.
  tags::Pictures picture_reads() const { return pictures ? tags::Pictures::kRead : tags::Pictures::kSkip; }
};

}  // namespace tagforge::formats
