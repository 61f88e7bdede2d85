// SPDX-License-Identifier: MIT
// Carrying a plan out on the file it was computed from, in place, through a
// bounded window: memory follows the window and the new bytes, never the
// file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/plan.h"
#include "io/result.h"

namespace tagforge::formats {

/// How much of the file is held at once while data moves.
inline constexpr size_t kCommitWindow = size_t{4} << 20;

/// Makes the file open on `fd` (read and write) hold the content of `plan`,
/// whose source is the file as it is now. Same inode, mode and links.
///
/// Order: everything is checked first (the file's length is the plan's
/// source length, the kept ranges lie within it and in source order); the
/// growth is reserved (a full disk fails here, the file as it was); kept
/// ranges that move towards the end are moved from the last one backwards,
/// those that move towards the start from the first one forwards, each in
/// window-sized steps taken in the direction that never overwrites bytes
/// still to be read; ranges that stay are not touched (only their patches
/// are written); then the new bytes are written and the file is cut to its
/// new length. A failure before the first moved byte leaves the file as it
/// was; one after it can leave the file partly rewritten.
///
/// Errors: kFileChanged when the length differs from the plan's source,
/// "failed to fill whole buffer" for a kept range past the end,
/// kPlanOutOfOrder for kept ranges out of source order; the host's
/// input/output errors.
io::Status CommitToFile(const Plan& plan, int fd, size_t window = kCommitWindow);

/// Writes the content of `plan` over the file open on `source_fd` (as it is
/// now, unchanged) into the empty file open on `fd`, through a bounded
/// window. The whole length is reserved first, so that a full disk fails
/// before a byte is copied; kept ranges are copied by the system where it
/// can (copy_file_range), else through the window.
///
/// Errors: as CommitToFile's before the first write (kFileChanged,
/// "failed to fill whole buffer"); the host's input/output errors (out of
/// space among them). The source is never written.
io::Status CommitToNewFile(const Plan& plan, int source_fd, int fd, size_t window = kCommitWindow);

}  // namespace tagforge::formats
