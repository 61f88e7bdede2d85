// SPDX-License-Identifier: MIT
// Copying a Buffer argument's bytes into memory of the call's own, on the
// JavaScript thread, before the entry callback returns. A pool thread must
// never read a Buffer's own memory: once the entry has returned, a script may
// transfer or detach its ArrayBuffer (another owner, perhaps another
// thread's, then frees it), shrink a resizable one (its pages go), or have
// another thread rewrite a SharedArrayBuffer, and Node-API cannot pin the
// memory. While the entry runs no script does, so the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tagforge::dispatch {

/// From this size on the copy is shared out among pool threads woken for it
/// while the JavaScript thread copies too and then waits for them: fresh
/// memory for a large copy costs a page fault every 4 KiB, and faults, like
/// the copying, go faster spread over several threads.
inline constexpr size_t kSharedCopyMin = size_t{4} << 20;

/// Copies `size` bytes from `from` to `to` (JavaScript thread, within an
/// entry callback), every byte in place when it returns.
void CopyArgument(const uint8_t* from, uint8_t* to, size_t size);

}  // namespace tagforge::dispatch
