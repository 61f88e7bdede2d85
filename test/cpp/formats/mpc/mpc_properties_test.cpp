// SPDX-License-Identifier: MIT
#include "formats/mpc/mpc_properties.h"

#include <gtest/gtest.h>

#include "support/properties_cases.h"

namespace tagforge::formats::mpc {
namespace {

TEST(MpcProperties, TheCorpusMatchesFfmpeg) { testing::ExpectCorpusProperties("expected-b.json", {FileType::kMpc}); }

}  // namespace
}  // namespace tagforge::formats::mpc
