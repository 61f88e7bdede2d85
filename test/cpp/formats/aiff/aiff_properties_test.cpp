// SPDX-License-Identifier: MIT
#include "formats/aiff/aiff_properties.h"

#include <gtest/gtest.h>

#include "support/properties_cases.h"

namespace tagforge::formats::aiff {
namespace {

TEST(AiffProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kAiff}); }

}  // namespace
}  // namespace tagforge::formats::aiff
