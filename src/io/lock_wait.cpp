// SPDX-License-Identifier: MIT
#include "io/lock_wait.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tagforge::io {
namespace {

constexpr std::chrono::milliseconds kDefaultBound{10000};

// The environment is read once, on the first call from any thread; SetLockWaitBound also passes
// through here, so its value replaces the one read.
std::atomic<int64_t>& BoundMs() {
  static std::atomic<int64_t> bound = [] {
    int64_t ms = kDefaultBound.count();
    if (const char* text = std::getenv("TAGFORGE_LOCK_WAIT_MS")) {
      int64_t parsed = 0;
      const char* end = text + std::strlen(text);
      auto [ptr, ec] = std::from_chars(text, end, parsed);
      // The whole text must be a non-negative number: "500ms", "-1" or an empty value keeps the
      // default, while 0 makes the first lock found held elsewhere fail at once.
      if (ec == std::errc() && ptr == end && parsed >= 0) ms = parsed;
    }
    return ms;
  }();
  return bound;
}

thread_local LockWait* current = nullptr;

// Attempts come quickly at first (a lock is mostly held for milliseconds)
// and then every 50 ms; a lock of this process is retried sooner, since
// its holder is a save that is running.
std::chrono::milliseconds Backoff(unsigned attempt, bool elsewhere) {
  const int64_t cap = elsewhere ? 50 : 8;
  // Gives 1, 2, 4, 8, 16, 32, then 50 ms, or 1, 2, 4, then 8 within this process; the test for 6
  // also keeps the shift from overflowing.
  const int64_t ms = attempt >= 6 ? cap : std::min<int64_t>(cap, int64_t{1} << attempt);
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::chrono::milliseconds LockWaitBound() { return std::chrono::milliseconds(BoundMs().load()); }

void SetLockWaitBound(std::chrono::milliseconds bound) { BoundMs().store(bound.count()); }

// Keeping the previous pointer lets scopes nest, provided they end in reverse order on the same
// thread.
LockWaitScope::LockWaitScope(LockWait& wait) : previous_(current) { current = &wait; }

LockWaitScope::~LockWaitScope() { current = previous_; }

bool CallGaveWay() { return current != nullptr && current->gave_way; }

Status WaitForBusyLock(bool elsewhere, LockWait& in_place) {
  LockWait& w = current != nullptr ? *current : in_place;
  const auto now = std::chrono::steady_clock::now();
  if (elsewhere) {
    // Set once, so time between reruns counts towards the bound too.
    if (!w.held_elsewhere_since) w.held_elsewhere_since = now;
    if (now - *w.held_elsewhere_since >= LockWaitBound()) return Error::Io(kFileLocked);
  }
  const auto delay = Backoff(w.attempts++, elsewhere);
  if (w.may_give_way) {
    w.gave_way = true;
    w.retry_after = delay;
    return Error::Io(kGaveWay);
  }
  std::this_thread::sleep_for(delay);
  return Ok();
}

}  // namespace tagforge::io
