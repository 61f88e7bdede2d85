// SPDX-License-Identifier: MIT
// Plans carried out on a file in place, checked against the plain in-memory
// application of the same plan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/plan.h"
#include "formats/plan_builders.h"
#include "formats/plan_commit.h"
#include "io/test_temp_dir.h"

namespace tagforge::formats {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::RandomPlan;
using testing::Reference;
using testing::Source;

// The file's bytes after committing `plan` to a file holding `source`.
Bytes Committed(const Plan& plan, const Bytes& source, size_t window, io::Status* status = nullptr) {
  // Each call writes `source` into a directory of its own, so one commit never starts from what an
  // earlier one left behind.
  testing::TempDir dir;
  const std::string path = dir.Write("f", std::string(source.begin(), source.end()));
  int fd = ::open(path.c_str(), O_RDWR);
  io::Status done = CommitToFile(plan, fd, window);
  ::close(fd);
  // A caller that passes `status` wants to judge the outcome itself; without it a failed commit is
  // a test failure. The bytes are returned either way, which lets the refusal test look at the
  // file after an error.
  if (status) *status = done;
  else EXPECT_TRUE(done.has_value()) << done.error().Text();
  return testing::BytesOf(testing::ReadFileText(path));
}

// Offsets count from the start of the source, not of the piece or the output. Each string has to
// fit into the fixed array of a Patch, since its length goes unchecked into `size`. The list is
// shared, so several kept ranges can refer to the same one.
std::shared_ptr<const std::vector<Patch>> Patches(std::initializer_list<std::pair<uint64_t, std::string>> list) {
  auto out = std::make_shared<std::vector<Patch>>();
  for (const auto& [offset, bytes] : list) {
    Patch p;
    p.offset = offset;
    p.size = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), p.bytes.begin());
    out->push_back(p);
  }
  return out;
}

// Plans of every shape the writers make, over a source of 1000 bytes.
std::vector<std::pair<std::string, Plan>> ShapedPlans() {
  const uint64_t n = 1000;
  std::vector<std::pair<std::string, Plan>> out;
  out.emplace_back("identity", Plan::Identity(n));
  // Bytes 10 to 999 move 290 places towards the end, onto positions they partly occupy already, so
  // a forward copy in place would overwrite bytes not yet read. The next plan is the mirror image:
  // its tail moves 290 places towards the start.
  out.emplace_back("grow at the start", Plan::Replace(n, {0, 10}, Bytes(300, 'G')));
  out.emplace_back("shrink at the start", Plan::Replace(n, {0, 300}, Bytes(10, 'S')));
  out.emplace_back("same size", Plan::Replace(n, {100, 50}, Bytes(50, 'E')));
  out.emplace_back("a region at the very end", Plan::Replace(n, {n, 0}, Bytes(77, 'T')));
  out.emplace_back("cut off the end", Plan::Replace(n, {n - 128, 128}, {}));
  out.emplace_back("everything removed", Plan::Replace(n, {0, n}, {}));
  {
    Plan p(n);  // grow at the start, shrink at the end, one range stays put
    // Byte 20 lands at 40, byte 480 at 440 and byte 900 at 743, which makes shifts of +20, -40 and
    // -157 and a result of 843 bytes.
    p.Insert(Bytes(40, 'A'));
    p.Keep(20, 400);
    p.Keep(480, 300);
    p.Insert(Bytes(3, 'B'));
    p.Keep(900, 100);
    out.emplace_back("several regions, both directions", std::move(p));
  }
  {
    Plan p(n);  // moves towards the start first, then towards the end
    // Range 300 to 499 goes to 100, then range 500 to 999 goes to 800. The 500 new bytes belong at
    // 300 to 799, on top of the old places of both, so they can be written only after those bytes
    // have been moved or saved.
    p.Keep(0, 100);
    p.Keep(300, 200);
    p.Insert(Bytes(500, 'C'));
    p.Keep(500, 500);
    out.emplace_back("left then right", std::move(p));
  }
  {
    // The second range moves from 600 to 264, so the patch at 610 must appear at 274 and the one
    // at 998 at 662. Both ranges get the whole list and each may use only the patches that fall
    // inside it.
    auto patches = Patches({{5, "pq"}, {610, "xyz"}, {998, "!!"}});
    Plan p(n);  // patched ranges that stay, move forward and move back
    p.Keep(0, 200, patches);
    p.Insert(Bytes(64, 'P'));
    p.Keep(600, 400, patches);
    out.emplace_back("patched ranges", std::move(p));
  }
  return out;
}

TEST(CommitToFile, GivesTheBytesOfTheInMemoryApplication) {
  const Bytes source = Source(1000);
  for (const auto& [name, plan] : ShapedPlans()) {
    const Bytes expected = Reference(plan, source);
    ASSERT_EQ(expected.size(), plan.length()) << name;
    // Small windows make moves and patches straddle window borders; with a window of 1 nothing
    // longer than a byte fits into one step.
    for (size_t window : {size_t{1}, size_t{7}, size_t{64}, kCommitWindow})
      EXPECT_TRUE(Committed(plan, source, window) == expected) << name << ", window " << window;
  }
  // The fixed seed repeats the same plans on every run, so a reported round number can be run
  // again.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 200; ++round) {
    // Sizes from 1 to 5000 give sources on both sides of the 4096 window.
    const Bytes big = Source(1 + rng() % 5000);
    const Plan plan = RandomPlan(rng, big.size());
    const Bytes expected = Reference(plan, big);
    for (size_t window : {size_t{1}, size_t{13}, size_t{4096}})
      ASSERT_TRUE(Committed(plan, big, window) == expected) << "round " << round << ", window " << window;
  }
}

TEST(CommitToFile, RefusesBeforeChangingAnything) {
  const Bytes source = Source(100);
  struct Case {
    const char* name;
    Plan plan;
    std::string text;
  };
  Plan out_of_order(100);
  out_of_order.Keep(50, 50);
  out_of_order.Keep(0, 50);
  Plan past_the_end(100);
  // 60 + 50 is 110, ten bytes beyond the source of 100.
  past_the_end.Keep(60, 50);
  Case cases[] = {
      {"another length than the file", Plan::Replace(99, {0, 0}, Bytes(5, 'x')),
       "the file was changed by another writer during the save"},
      {"a range past the end", std::move(past_the_end), "failed to fill whole buffer"},
      {"ranges out of source order", std::move(out_of_order),
       "the save moves data in an order that cannot be done in place"},
  };
  for (const Case& c : cases) {
    io::Status status;
    // Comparing with `source` shows that the plan was checked before the first write; a check made
    // halfway would leave a changed file.
    EXPECT_EQ(Committed(c.plan, source, 8, &status), source) << c.name;
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error().Text(), c.text) << c.name;
  }
}

// The new file's bytes after committing `plan` over a file holding `source`
// into an empty file in `folder` (elsewhere when empty); the source must
// stay as it was.
Bytes CommittedToNew(const Plan& plan, const Bytes& source, size_t window, const std::string& folder = "") {
  testing::TempDir dir;
  const std::string path = dir.Write("f", std::string(source.begin(), source.end()));
  const std::string out = (folder.empty() ? dir.File("") : folder + "/") + "tagforge-commit-new-" +
                          std::to_string(::getpid());
  int fd = ::open(path.c_str(), O_RDONLY);
  int new_fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  io::Status done = CommitToNewFile(plan, fd, new_fd, window);
  ::close(fd);
  ::close(new_fd);
  EXPECT_TRUE(done.has_value()) << done.error().Text();
  EXPECT_EQ(testing::ReadFileText(path), std::string(source.begin(), source.end()));
  Bytes bytes = testing::BytesOf(testing::ReadFileText(out));
  ::unlink(out.c_str());
  return bytes;
}

// Copied by the system within one file system, and through the window
// across two (a memory file system, where there is one, refuses the system's
// copy from another).
TEST(CommitToNewFile, GivesTheBytesOfTheInMemoryApplication) {
  const Bytes source = Source(1000);
  std::vector<std::string> folders = {""};
  if (::access("/dev/shm", W_OK) == 0) folders.push_back("/dev/shm");
  for (const std::string& folder : folders) {
    for (const auto& [name, plan] : ShapedPlans()) {
      const Bytes expected = Reference(plan, source);
      for (size_t window : {size_t{1}, size_t{64}, kCommitWindow})
        EXPECT_TRUE(CommittedToNew(plan, source, window, folder) == expected) << name << ", window " << window;
    }
    std::mt19937 rng(20270101);
    for (int round = 0; round < 100; ++round) {
      const Bytes big = Source(1 + rng() % 5000);
      const Plan plan = RandomPlan(rng, big.size());
      ASSERT_TRUE(CommittedToNew(plan, big, 13, folder) == Reference(plan, big)) << "round " << round << " " << folder;
    }
  }
}

TEST(Plan, MovesKeptBytesOnlyWhenAKeptRangeLandsElsewhere) {
  const std::map<std::string, bool> moves = {
      {"identity", false},
      {"grow at the start", true},
      {"shrink at the start", true},
      {"same size", false},
      {"a region at the very end", false},
      {"cut off the end", false},
      {"everything removed", false},
      {"several regions, both directions", true},
      {"left then right", true},
      {"patched ranges", true},
  };
  for (const auto& [name, plan] : ShapedPlans()) {
    ASSERT_TRUE(moves.count(name)) << name;
    EXPECT_EQ(plan.MovesKeptBytes(), moves.at(name)) << name;
  }
  Plan patched_in_place(100);  // an Ogg page renumbered where it stands
  patched_in_place.Keep(0, 100, Patches({{40, "ab"}}));
  EXPECT_FALSE(patched_in_place.MovesKeptBytes());
}

}  // namespace
}  // namespace tagforge::formats
