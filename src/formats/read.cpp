// SPDX-License-Identifier: MIT
// Placeholder until the container readers land.
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<tags::TaggedFile> Read(io::Stream&, std::optional<io::FileType>) {
  return io::Error::UnrecognisedFormat();
}

}  // namespace tagforge::formats
