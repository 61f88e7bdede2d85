// SPDX-License-Identifier: MIT
// Waiting for a file lock that is busy, without holding a thread where the
// caller can do without: a call run by the worker pool gives its thread back
// and runs again after a short delay (it has changed nothing yet when it
// meets a busy lock); any other caller sleeps in place between attempts. A
// lock that another process keeps for longer than the bound fails the call
// with kFileLocked.
#pragma once

#include <chrono>
#include <optional>

#include "io/error.h"
#include "io/result.h"

namespace tagforge::io {

/// How long a call waits in all for a lock that another process holds:
/// 10 s, or the number of milliseconds in the environment variable
/// TAGFORGE_LOCK_WAIT_MS when it is set to one (read at the first wait).
std::chrono::milliseconds LockWaitBound();
/// Sets the bound from now on (tests).
void SetLockWaitBound(std::chrono::milliseconds bound);

/// The waiting of one call across its attempts.
struct LockWait {
  /// The wait of a call that its caller runs again when it gives way.
  static LockWait GivingWay() {
    LockWait wait;
    wait.may_give_way = true;
    return wait;
  }

  /// The caller runs the call again when it gives way, instead of waiting in
  /// place.
  bool may_give_way = false;
  /// Set when the last attempt gave way: run it again after `retry_after`.
  bool gave_way = false;
  std::chrono::milliseconds retry_after{0};
  /// When a lock held by another process was first found busy.
  std::optional<std::chrono::steady_clock::time_point> held_elsewhere_since;
  unsigned attempts = 0;
};

/// Makes `wait` the one of the calls run on this thread while it lives.
class LockWaitScope {
 public:
  explicit LockWaitScope(LockWait& wait);
  ~LockWaitScope();
  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  LockWait* previous_;
};

/// What to do about a busy lock. `elsewhere`: another process (or another
/// open file) holds it, and the bound applies; otherwise another call of this
/// process does, which always ends. Returns Ok after waiting in place (try
/// again now), kGaveWay when the call is to give its thread back, or
/// kFileLocked once the bound has passed. `in_place` counts the attempts of
/// a caller that has no current LockWait: one per lock acquisition.
Status WaitForBusyLock(bool elsewhere, LockWait& in_place);

/// Whether the call run on this thread gave way in its last attempt.
bool CallGaveWay();

/// Whether `error` is kGaveWay: the call is not over, it runs again.
inline bool GaveWay(const Error& error) { return error.kind() == ErrorKind::kIo && error.detail() == kGaveWay; }

}  // namespace tagforge::io
