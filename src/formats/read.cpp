// SPDX-License-Identifier: MIT
// Reading goes to the reader of the recognised type's container.
#include "formats/container.h"
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<formats::TaggedFile> Read(io::Stream& stream, std::optional<formats::FileType> type) {
  if (!type) return io::Error::UnrecognisedFormat();
  ReadFn read = ContainerOf(*type).read;
  if (read == nullptr) return io::Error::UnrecognisedFormat();
  return read(stream);
}

}  // namespace tagforge::formats
