// SPDX-License-Identifier: MIT
// Plans over a source, applied in memory, and two plans in a row composed
// into one.
#include "formats/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "formats/plan_builders.h"
#include "io/memory_stream.h"

namespace tagforge::formats {
namespace {

// Compares the result of applying plans with hand-written text, or with the plain in-memory
// application for generated sources. The small cases go through Applied, which turns a failure
// into an "error: " string, so one comparison covers both outcomes. The larger ones either apply
// into a caller's buffer while a wrapping stream watches for reads behind the reported mark, or
// carry out two random plans in a row and compare the bytes with those of their composition.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string Applied(const Plan& plan, std::string_view source) {
  io::MemoryStream stream(Bytes(source));
  auto out = ApplyToMemory(plan, stream);
  if (!out) return "error: " + out.error().Text();
  return std::string(out->begin(), out->end());
}

TEST(Plan, ReplaceGrowsShrinksAndRemoves) {
  struct Case {
    // Offset and length in the six-byte source. {2, 2} takes out "cd" and puts in four bytes,
    // giving length 6 - 2 + 4 = 8; a zero length only inserts, so {6, 0} appends.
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
  // An empty insert must leave no piece behind, or the count below would be 2.
  plan.Insert(std::vector<uint8_t>{});
  EXPECT_EQ(plan.pieces().size(), 1u);
  EXPECT_TRUE(plan.IsIdentity());
  EXPECT_TRUE(Plan::Identity(0).IsIdentity());
  // Putting "c" where the source already has "c" is still no identity: the plan is judged without
  // seeing any source bytes.
  EXPECT_FALSE(Plan::Replace(6, {2, 1}, Bytes("c")).IsIdentity());
}

TEST(Plan, PatchesApplyInsideTheirPiecesOnly) {
  auto patches = std::make_shared<std::vector<Patch>>();
  // Patch offsets are positions in the source, not in the piece: 5 hits the "f", the second byte
  // of the range kept from 4.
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
  // Here 5 + 2 = 7 passes the plan's own length of 6, so it is invalid before any stream is
  // involved.
  Plan outside(6);
  outside.Keep(5, 2);
  EXPECT_FALSE(outside.IsValid());
  EXPECT_EQ(Applied(outside, "abcdef"), "error: failed to fill whole buffer");
}

// A source that refuses reads below the mark its reader said it is done
// with, as memory given back would.
class PassingSource final : public io::Stream {
 public:
  explicit PassingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
  uint64_t mark = 0;
  // Stays set once raised, so a single check after the copy covers every read.
  bool read_below_mark = false;

  io::Result<size_t> Read(std::span<uint8_t> out) override {
    // Taken before the inner read, which moves the position. A breach is only noted and the bytes
    // are still served.
    TF_ASSIGN_OR_RETURN(uint64_t at, inner_.Position());
    if (at < mark) read_below_mark = true;
    return inner_.Read(out);
  }
  io::Status Write(std::span<const uint8_t> bytes) override { return inner_.Write(bytes); }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override { return inner_.Seek(from, offset); }
  io::Result<uint64_t> Position() override { return inner_.Position(); }
  io::Result<uint64_t> Length() override { return inner_.Length(); }
  io::Status Truncate(uint64_t length) override { return inner_.Truncate(length); }
  // Views are watched as well, since a reader may take the bytes this way without calling Read.
  std::optional<std::span<const uint8_t>> View(uint64_t offset, uint64_t size) override {
    if (offset < mark) read_below_mark = true;
    return inner_.View(offset, size);
  }

 private:
  io::MemoryStream inner_;
};

TEST(Plan, ApplyIntoToldWhereTheSourceIsDoneWithNeverReadsBelowIt) {
  const uint64_t n = 3 * kApplyStep + 12345;
  const std::vector<uint8_t> source = testing::Source(n);
  auto patches = std::make_shared<std::vector<Patch>>();
  // Covers two bytes on each side of the first step's edge, so "pq" and "rs" fall into different
  // steps.
  patches->push_back(Patch{kApplyStep - 2, 4, {'p', 'q', 'r', 's'}});
  const struct {
    const char* what;
    Plan plan;
  } cases[] = {
      {"one range larger than a step", Plan::Replace(n, {100, 10}, Bytes("new bytes"))},
      {"ranges in order, patched across a step", [&] {
         Plan p(n);
         p.Keep(0, kApplyStep + 10, patches);
         p.Insert(Bytes("between"));
         p.Keep(kApplyStep + 50, n - kApplyStep - 50);
         return p;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassingSource stream(source);
    std::vector<uint8_t> out(static_cast<size_t>(c.plan.length()));
    std::vector<uint64_t> told;
    ASSERT_TRUE(ApplyInto(c.plan, stream, out, [&](uint64_t below) {
                  // Raising the mark during the copy holds each later read to the newest report.
                  told.push_back(below);
                  stream.mark = below;
                }).has_value());
    EXPECT_FALSE(stream.read_below_mark);
    EXPECT_TRUE(out == testing::Reference(c.plan, source));
    // Told at least once a step, going forward, up to the last kept byte.
    ASSERT_GE(told.size(), 4u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Both plans keep the source through its last byte, so the final report is n.
    EXPECT_EQ(told.back(), n);
  }
}

TEST(Compose, TwoPlansInARowAreOnePlanOverTheSource) {
  using testing::RandomPlan;
  using testing::Reference;
  const std::vector<uint8_t> source = testing::Source(1000);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const Plan first = RandomPlan(rng, source.size());
    const std::vector<uint8_t> middle = Reference(first, source);
    // Built over the length of the first plan's output, because that output is its source.
    const Plan second = RandomPlan(rng, middle.size());
    const std::vector<uint8_t> expected = Reference(second, middle);
    const Plan both = Compose(second, first);
    ASSERT_EQ(both.source_length(), source.size());
    // An implication written as alternatives: if both plans are in source order, their composition
    // must be too.
    ASSERT_TRUE(both.IsInSourceOrder() || !first.IsInSourceOrder() || !second.IsInSourceOrder()) << round;
    ASSERT_TRUE(Reference(both, source) == expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tagforge::formats
