// SPDX-License-Identifier: MIT
// The byte builders of test/cpp/support under the names the APE tests use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/byte_builders.h"

namespace tagforge::tags::ape::testing {

using tagforge::testing::Bytes;
using tagforge::testing::Cat;
using tagforge::testing::FooterBytes;
using tagforge::testing::Gif;
using tagforge::testing::ItemBytes;
using tagforge::testing::Jpeg;
using tagforge::testing::Png;
using tagforge::testing::TagBytes;

inline Bytes B(std::string_view s) { return tagforge::testing::Text(s); }

}  // namespace tagforge::tags::ape::testing
