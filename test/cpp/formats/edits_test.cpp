// SPDX-License-Identifier: MIT
// Edits become a plan: in source order, joined where they touch, with the
// bytes they put back unchanged kept, the same whether the source lends its
// bytes or copies them out.
#include "formats/edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/copying_stream.h"

namespace tagforge::formats {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;

// Checks the plans that lists of edits turn into, against sources whose outcome is known. A test
// fills an Edits, moves it into PlanEdits together with a stream over the source, then applies the
// plan to memory and compares bytes, or checks the error text. The long patterned source goes
// through the two streams built here, one in memory and one that copies, so both must give the
// same counts and content; the other tests use a memory stream alone.
std::vector<std::unique_ptr<io::Stream>> StreamsOver(const Bytes& bytes) {
  std::vector<std::unique_ptr<io::Stream>> out;
  out.push_back(std::make_unique<io::MemoryStream>(bytes));
  out.push_back(std::make_unique<tagforge::testing::CopyingStream>(bytes));
  return out;
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: bytes 256 apart differ by 1
// or 2, so a comparison at a wrong offset cannot pass by chance.
Bytes Patterned(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(PlanEdits, KeepsWhatTheEditsPutBackAndWritesTheRest) {
  const Bytes source = Patterned(200000);  // longer than one comparison window
  Bytes one_changed(source.begin() + 1000, source.begin() + 150000);
  // Index 70000 of the edit is offset 71000 of the source. Flipping all eight bits guarantees a
  // byte that differs.
  one_changed[70000] ^= 0xFF;
  Bytes grown(source.begin() + 10, source.begin() + 20);
  grown.push_back(9);
  struct Case {
    const char* name;
    // A function rather than a ready list, since PlanEdits takes its edits by move and the test
    // needs the same ones again for the expected bytes.
    std::function<void(Edits&)> edit;
    uint64_t inserted;  // bytes the plan does not keep from the source
    bool identity;
  };
  const Case cases[] = {
      {"the same bytes put back", [&](Edits& e) { e.Replace({1000, 149000}, Bytes(source.begin() + 1000, source.begin() + 150000)); }, 0, true},
      {"one byte differs, in the middle of a long edit: that byte alone is written",
       [&](Edits& e) { e.Replace({1000, 149000}, one_changed); }, 1, false},
      {"a removal and the same bytes inserted where it ends join and go",
       [&](Edits& e) {
         e.Remove({40, 10});
         e.Insert(50, Bytes(source.begin() + 40, source.begin() + 50));
       },
       0, true},
      {"a longer edit keeps its common start", [&](Edits& e) { e.Replace({10, 10}, grown); }, 1, false},
      {"an empty insertion and an empty removal are nothing", [&](Edits& e) {
         e.Insert(5, {});
         e.Remove({7, 0});
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& stream : StreamsOver(source)) {
      Edits edits;
      c.edit(edits);
      Edits again;
      c.edit(again);
      auto plan = PlanEdits(std::move(edits), *stream);
      ASSERT_TRUE(plan.has_value()) << plan.error().Text();
      EXPECT_EQ(plan->IsIdentity(), c.identity);
      EXPECT_EQ(plan->InsertedBytes(), c.inserted);
      EXPECT_TRUE(plan->IsInSourceOrder());
      // The content is what the edits say, whatever was kept: each applied
      // to the source, the last in the stream first.
      std::vector<Edit> in_order = again.list();
      // Going from the highest offset down keeps the lower offsets valid while the content grows
      // or shrinks. No case here has two edits at one offset; two insertions there would come out
      // in reverse in this model.
      std::stable_sort(in_order.begin(), in_order.end(),
                       [](const Edit& a, const Edit& b) { return a.old.offset > b.old.offset; });
      Bytes expected = source;
      for (const Edit& edit : in_order) {
        expected.erase(expected.begin() + long(edit.old.offset), expected.begin() + long(edit.old.end()));
        expected.insert(expected.begin() + long(edit.old.offset), edit.bytes.begin(), edit.bytes.end());
      }
      EXPECT_EQ(ApplyToMemory(*plan, *stream).value(), expected);
    }
  }
}

TEST(PlanEdits, InsertionsAtOneOffsetGoByRankThenInTheOrderGiven) {
  const Bytes source = Text("0123456789");
  io::MemoryStream stream(source);
  Edits edits;
  // Given first, yet its rank of 1 puts it behind B and C, which have the default rank.
  edits.Insert(10, Text("last"), 1);
  edits.Insert(10, Text("B"));
  edits.Insert(10, Text("C"));
  // Ends at 10, where the insertions sit, so its bytes come before theirs.
  edits.Replace({8, 2}, Text("xy"));
  auto plan = PlanEdits(std::move(edits), stream);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(ApplyToMemory(*plan, stream).value(), Text("01234567xyBClast"));
}

TEST(PlanEdits, OverlapsAreRefusedUnlessARemovalLiesInsideAnEdit) {
  const Bytes source = Text("0123456789");
  {
    // The bytes a removal takes are gone with the edit around it already.
    io::MemoryStream stream(source);
    Edits edits;
    // The removal of 3 to 5 is given before the edit of 0 to 6 that contains it, so acceptance
    // does not hang on the order given.
    edits.Remove({3, 2});
    edits.Replace({0, 6}, Text("ab"));
    auto plan = PlanEdits(std::move(edits), stream);
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    EXPECT_EQ(ApplyToMemory(*plan, stream).value(), Text("ab6789"));
  }
  // The first pair overlaps in part, 0 to 6 with 4 to 8. In the second, 3 to 4 lies wholly inside
  // 2 to 6, but it brings bytes of its own and so is refused where a removal would pass.
  const std::vector<std::pair<Region, Region>> overlapping = {{{0, 6}, {4, 4}}, {{2, 4}, {3, 1}}};
  for (const auto& [a, b] : overlapping) {
    io::MemoryStream stream(source);
    Edits edits;
    edits.Replace(a, Text("ab"));
    edits.Replace(b, Text("c"));
    auto plan = PlanEdits(std::move(edits), stream);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().Text(), "the save moves data in an order that cannot be done in place");
  }
  io::MemoryStream stream(source);
  Edits past_end;
  // Offsets 8 to 12 run two bytes past the ten-byte source.
  past_end.Replace({8, 4}, Text("abcd"));
  auto plan = PlanEdits(std::move(past_end), stream);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().Text(), "failed to fill whole buffer");
}

TEST(PlanEdits, PatchesApplyToKeptBytesOnly) {
  const Bytes source = Text("0123456789");
  io::MemoryStream stream(source);
  Edits edits;
  Patch kept{1, 2, {'a', 'b'}};
  // Offset 6 falls in the range 5 to 8 that the replacement takes out, so this patch disappears
  // without an error and no 'z' reaches the result.
  Patch replaced{6, 1, {'z'}};
  edits.Patch(kept);
  edits.Patch(replaced);
  edits.Replace({5, 3}, Text("XY"));
  auto plan = PlanEdits(std::move(edits), stream);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(ApplyToMemory(*plan, stream).value(), Text("0ab34XY89"));
}

}  // namespace
}  // namespace tagforge::formats
