// SPDX-License-Identifier: MIT
// Where the system stops every other thread before the exit handlers of a
// library run (Windows), a commit on the pool would be cut off halfway by
// the exit and the library's handler would come too late to wait for it.
// There the main thread's environment waits for running commits, and
// refuses new ones, in a listener of the process's 'exit' event, while the
// pool's threads still run.
#pragma once

#include <node_api.h>

namespace tagforge::dispatch {

/// Adds the listener to `env`'s process when the system needs it and `env`
/// is the main thread's (`first`: whether `env` registered the module
/// first, which tells the main thread where Node cannot say). Failures
/// leave the exit handlers of the library as the only wait.
void WaitForCommitsAtExit(napi_env env, bool first);

}  // namespace tagforge::dispatch
