// SPDX-License-Identifier: MIT
// A run of bytes in a stream: what containers locate and saves replace.
#pragma once

#include <cstdint>

namespace tagforge::formats {

struct Region {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t end() const { return offset + size; }
  bool operator==(const Region&) const = default;
};

}  // namespace tagforge::formats
