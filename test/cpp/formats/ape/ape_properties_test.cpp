// SPDX-License-Identifier: MIT
#include "formats/ape/ape_properties.h"

#include <gtest/gtest.h>

#include "support/properties_cases.h"

namespace tagforge::formats::ape {
namespace {

TEST(ApeProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kApe}); }

}  // namespace
}  // namespace tagforge::formats::ape
