// SPDX-License-Identifier: MIT
// Placeholder until the containers land: nothing is recognised yet, so every
// read takes the unrecognised-format road.
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<std::optional<io::FileType>> Recognise(io::Stream&) {
  return std::optional<io::FileType>();
}

io::Result<tags::TaggedFile> Read(io::Stream&, std::optional<io::FileType>) {
  return io::Error::UnrecognisedFormat();
}

io::Status SaveTag(const tags::GenericTag&, io::Stream&) { return io::Error::UnrecognisedFormat(); }

}  // namespace tagforge::formats
