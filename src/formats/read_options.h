// SPDX-License-Identifier: MIT
// What a tag read may leave out.
#pragma once

namespace tagforge::formats {

struct ReadOptions {
  /// false: the record comes without pictures, and no picture bytes are
  /// copied out of the file.
  bool pictures = true;
};

}  // namespace tagforge::formats
