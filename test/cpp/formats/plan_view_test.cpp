// SPDX-License-Identifier: MIT
// The content of a plan read through a view without carrying the plan out,
// checked against the plain in-memory application of the same plan.
#include "formats/plan_view.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/plan_builders.h"
#include "io/memory_stream.h"

namespace tagforge::formats {
namespace {

TEST(PlanView, ReadsAsTheContentOfItsPlan) {
  const std::vector<uint8_t> source = testing::Source(1000);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const Plan plan = testing::RandomPlan(rng, source.size());
    const std::vector<uint8_t> content = testing::Reference(plan, source);
    io::MemoryStream stream(source);
    PlanView view(stream, plan);
    std::vector<uint8_t> read(content.size());
    ASSERT_TRUE(view.ReadExact(read).has_value());
    ASSERT_TRUE(read == content) << "round " << round;
  }
}

}  // namespace
}  // namespace tagforge::formats
