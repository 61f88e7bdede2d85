// SPDX-License-Identifier: MIT
// Plans over a source, applied in memory, and two plans in a row composed
// into one.
#include "formats/plan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/plan_builders.h"
#include "io/memory_stream.h"

namespace tagforge::formats {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string Applied(const Plan& plan, std::string_view source) {
  io::MemoryStream stream(Bytes(source));
  auto out = ApplyToMemory(plan, stream);
  if (!out) return "error: " + out.error().Text();
  return std::string(out->begin(), out->end());
}

TEST(Plan, ReplaceGrowsShrinksAndRemoves) {
  struct Case {
    Region old;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {{0, 0}, "ID3", "ID3abcdef"},
      {{0, 2}, "", "cdef"},
      {{2, 2}, "XYZW", "abXYZWef"},
      {{6, 0}, "TAG", "abcdefTAG"},
      {{3, 3}, "", "abc"},
  };
  for (const Case& c : cases) {
    Plan plan = Plan::Replace(6, c.old, Bytes(c.bytes));
    EXPECT_EQ(plan.length(), c.expected.size());
    EXPECT_EQ(Applied(plan, "abcdef"), c.expected);
  }
}

TEST(Plan, AdjacentKeptRangesJoinAndIdentityIsRecognised) {
  Plan plan(6);
  plan.Keep(0, 2);
  plan.Keep(2, 4);
  plan.Insert(std::vector<uint8_t>{});
  EXPECT_EQ(plan.pieces().size(), 1u);
  EXPECT_TRUE(plan.IsIdentity());
  EXPECT_TRUE(Plan::Identity(0).IsIdentity());
  EXPECT_FALSE(Plan::Replace(6, {2, 1}, Bytes("c")).IsIdentity());
}

TEST(Plan, PatchesApplyInsideTheirPiecesOnly) {
  auto patches = std::make_shared<std::vector<Patch>>();
  patches->push_back(Patch{1, 2, {'X', 'Y'}});
  patches->push_back(Patch{5, 1, {'Z'}});
  Plan plan(6);
  plan.Keep(0, 3, patches);  // the patch at 5 lies outside this piece
  plan.Insert(Bytes("-"));
  plan.Keep(4, 2, patches);
  EXPECT_EQ(Applied(plan, "abcdef"), "aXY-eZ");
}

TEST(Plan, KeptRangesPastTheSourceFail) {
  Plan plan(10);  // claims more than the 6 bytes that are there
  plan.Keep(4, 6);
  EXPECT_EQ(Applied(plan, "abcdef"), "error: failed to fill whole buffer");
  Plan outside(6);
  outside.Keep(5, 2);
  EXPECT_FALSE(outside.IsValid());
  EXPECT_EQ(Applied(outside, "abcdef"), "error: failed to fill whole buffer");
}

TEST(Compose, TwoPlansInARowAreOnePlanOverTheSource) {
  using testing::RandomPlan;
  using testing::Reference;
  const std::vector<uint8_t> source = testing::Source(1000);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const Plan first = RandomPlan(rng, source.size());
    const std::vector<uint8_t> middle = Reference(first, source);
    const Plan second = RandomPlan(rng, middle.size());
    const std::vector<uint8_t> expected = Reference(second, middle);
    const Plan both = Compose(second, first);
    ASSERT_EQ(both.source_length(), source.size());
    ASSERT_TRUE(both.IsInSourceOrder() || !first.IsInSourceOrder() || !second.IsInSourceOrder()) << round;
    ASSERT_TRUE(Reference(both, source) == expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tagforge::formats
