// SPDX-License-Identifier: MIT
#include "formats/wavpack/wavpack_properties.h"

#include <gtest/gtest.h>

#include "support/properties_cases.h"

namespace tagforge::formats::wavpack {
namespace {

TEST(WavPackProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kWavPack}); }

}  // namespace
}  // namespace tagforge::formats::wavpack
