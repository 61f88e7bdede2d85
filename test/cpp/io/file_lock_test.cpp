// SPDX-License-Identifier: MIT
// Waiting for a file lock that another open file holds: a caller that may
// give way gets its thread back at once, one that may not waits in place,
// and either fails with the fixed text once the bound has passed.
#include "io/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "io/lock_wait.h"
#include "io/test_temp_dir.h"

namespace tagforge::io {
namespace {

using std::chrono::milliseconds;

// Holds a flock on a second open file of `path`, as another process would.
class OtherHolder {
 public:
  OtherHolder(const std::string& path, int operation) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
  }
  ~OtherHolder() { ::close(fd_); }

 private:
  int fd_;
};

struct BoundFor {
  explicit BoundFor(milliseconds bound) : saved_(LockWaitBound()) { SetLockWaitBound(bound); }
  ~BoundFor() { SetLockWaitBound(saved_); }
  milliseconds saved_;
};

template <typename Lock>
Status Take(int fd) {
  auto lock = Lock::Acquire(fd);
  if (!lock) return std::move(lock).error();
  return Ok();
}

struct Case {
  const char* name;
  int held;  ///< the other file's flock
  Status (*take)(int);
};

const Case kBusy[] = {
    {"a save beside a save of another process", LOCK_EX, Take<SaveLock>},
    {"a save beside a read of another process", LOCK_SH, Take<SaveLock>},
    {"a read beside a save of another process", LOCK_EX, Take<ReadLock>},
};

TEST(FileLock, ABusyLockGivesTheThreadBackUntilTheBoundThenFails) {
  testing::TempDir dir;
  const std::string path = dir.Write("f", "bytes");
  BoundFor bound(milliseconds(150));
  for (const Case& c : kBusy) {
    OtherHolder other(path, c.held);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    LockWait wait = LockWait::GivingWay();
    LockWaitScope scope(wait);
    const auto start = std::chrono::steady_clock::now();
    int gave_way = 0;
    Status last = Ok();
    for (;;) {
      wait.gave_way = false;
      last = c.take(fd);
      if (!wait.gave_way) break;
      ASSERT_FALSE(last.has_value()) << c.name;
      EXPECT_TRUE(GaveWay(last.error())) << c.name;
      EXPECT_GT(wait.retry_after.count(), 0) << c.name;
      ++gave_way;
      std::this_thread::sleep_for(wait.retry_after);
    }
    ASSERT_FALSE(last.has_value()) << c.name;
    EXPECT_EQ(last.error().Text(), kFileLocked) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150)) << c.name;
    EXPECT_GT(gave_way, 1) << c.name;
    ::close(fd);
  }
}

TEST(FileLock, WithoutAWayToGiveTheCallerWaitsInPlace) {
  testing::TempDir dir;
  const std::string path = dir.Write("f", "bytes");
  BoundFor bound(milliseconds(100));
  for (const Case& c : kBusy) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    {
      OtherHolder other(path, c.held);
      const Status failed = c.take(fd);
      ASSERT_FALSE(failed.has_value()) << c.name;
      EXPECT_EQ(failed.error().Text(), kFileLocked) << c.name;
    }
    // Let go: the next attempt takes it at once, and the bound starts anew.
    EXPECT_TRUE(c.take(fd).has_value()) << c.name;
    ::close(fd);
  }
}

TEST(FileLock, ReadsShareAndASaveKeepsItsLockUntilItEnds) {
  testing::TempDir dir;
  const std::string path = dir.Write("f", "bytes");
  BoundFor bound(milliseconds(0));
  int a = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  int b = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    OtherHolder reader(path, LOCK_SH);
    EXPECT_TRUE(Take<ReadLock>(b).has_value());
  }
  {
    auto save = SaveLock::Acquire(a);
    ASSERT_TRUE(save.has_value());
    // Another open file of the same file, as a read of another process.
    int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
  }
  int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  ::close(a);
  ::close(b);
}

}  // namespace
}  // namespace tagforge::io
