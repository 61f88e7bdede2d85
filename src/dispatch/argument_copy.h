// SPDX-License-Identifier: MIT
// Copying a Buffer argument's bytes into memory of the call's own, on the
// JavaScript thread, before the entry callback returns. A pool thread must
// never read a Buffer's own memory: once the entry has returned, a script may
// transfer or detach its ArrayBuffer (another owner, perhaps another
// thread's, then frees it), shrink a resizable one (its pages go), or have
// another thread rewrite a SharedArrayBuffer, and Node-API cannot pin the
// memory. While the entry runs no script does, so the bytes are there.
//
// A read of a large Buffer needs only the parts where its tags lie, so it is
// given the first and last bytes at first, and goes back for more on the
// JavaScript thread should it ask for anything else.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dispatch/napi_error.h"
#include "util/buffer_parts.h"

namespace tagforge::dispatch {

/// From this size on the copy is shared out among pool threads woken for it
/// while the JavaScript thread copies too and then waits for them: fresh
/// memory for a large copy costs a page fault every 4 KiB, and faults, like
/// the copying, go faster spread over several threads.
inline constexpr size_t kSharedCopyMin = size_t{4} << 20;

/// Copies `size` bytes from `from` to `to` (JavaScript thread, within an
/// entry callback), every byte in place when it returns.
void CopyArgument(const uint8_t* from, uint8_t* to, size_t size);

/// From this size on, a read is given the first kHeadPart and the last
/// kTailPart bytes of the Buffer, not all of them.
inline constexpr size_t kPartialReadMin = size_t{16} << 20;
inline constexpr size_t kHeadPart = size_t{1} << 20;
inline constexpr size_t kTailPart = size_t{256} << 10;

/// The Buffer that a read has parts of, and what going back for more needs.
struct PartialSource {
  std::shared_ptr<util::BufferParts> parts;
  napi_ref buffer = nullptr;     ///< the Buffer; JavaScript thread only
  const void* data = nullptr;    ///< where its bytes were when it was read
  int returns = 0;               ///< times the read went back for more
};

/// The parts of the Buffer `value`, whose bytes are [data, data + size), that
/// a read is given at first: all of it below kPartialReadMin (and then no
/// reference to the Buffer is needed), else its head and tail.
NapiResult<PartialSource> PartsForRead(napi_env env, napi_value value, const uint8_t* data, size_t size,
                                       bool whole);

/// Once the read missed bytes (`source.parts->missed()`): copies every part
/// again with the missed range (widened), or after a few returns the whole
/// Buffer, so that the parts are the Buffer's bytes of one moment, and the
/// read can run again. Fails, with the parts left as they were, when the
/// Buffer no longer has its bytes where they were or its length: detached,
/// transferred or resized meanwhile. JavaScript thread only.
NapiResult<void> GoBackForMore(napi_env env, PartialSource& source);

}  // namespace tagforge::dispatch
