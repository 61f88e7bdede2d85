// SPDX-License-Identifier: MIT
// Placeholder until recognition lands: nothing is recognised yet.
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<std::optional<io::FileType>> Recognise(io::Stream&) { return std::optional<io::FileType>(); }

}  // namespace tagforge::formats
