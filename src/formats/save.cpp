// SPDX-License-Identifier: MIT
// Placeholder until the save procedure lands.
#include "formats/formats.h"

namespace tagforge::formats {

io::Status SaveTag(const tags::GenericTag&, io::Stream&) { return io::Error::UnrecognisedFormat(); }

}  // namespace tagforge::formats
