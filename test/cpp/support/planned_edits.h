// SPDX-License-Identifier: MIT
// The plan of one writer's edits, for tests that call a container's writer
// directly: the edits it adds over a located stream, reduced as a save
// reduces them.
#pragma once

#include <utility>

#include "formats/edits.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::testing {

/// `write(edits)` adds the edits, then they become a plan over `stream`.
template <typename Write>
io::Result<formats::Plan> PlanOfEdits(io::Stream& stream, Write&& write) {
  formats::Edits edits;
  TF_TRY(std::forward<Write>(write)(edits));
  return formats::PlanEdits(std::move(edits), stream);
}

}  // namespace tagforge::testing
