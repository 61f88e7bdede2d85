// SPDX-License-Identifier: MIT
// The native function behind scan() and scanDirectory() (scan.js): it opens
// a scan whose handle takes paths and delivers results in batches. It is
// not one of the public exports; scan.js takes it off the exports object.
#pragma once

#include <node_api.h>

namespace tagforge::lib {

/// openScan(tags, pictures, properties, tasks, deliver) returns a handle
/// with push(paths) and close(). `deliver(results)` receives arrays of
/// `{ path, fileType, tags, properties, error }` as files finish.
napi_value JsOpenScan(napi_env env, napi_callback_info info);

}  // namespace tagforge::lib
