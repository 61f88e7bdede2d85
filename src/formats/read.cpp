// SPDX-License-Identifier: MIT
// Reading, and reading the audio properties, go to the recognised type's
// container.
#include "formats/container.h"
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<formats::TaggedFile> Read(io::Stream& stream, std::optional<formats::FileType> type,
                                     const ReadOptions& options) {
  if (!type) return io::Error::UnrecognisedFormat();
  ReadFn read = ContainerOf(*type).read;
  if (read == nullptr) return io::Error::UnrecognisedFormat();
  return read(stream, options);
}

bool HasProperties(formats::FileType type) { return ContainerOf(type).properties != nullptr; }

io::Result<AudioProperties> ReadProperties(io::Stream& stream, std::optional<formats::FileType> type) {
  if (!type) return io::Error::UnrecognisedFormat();
  PropertiesFn properties = ContainerOf(*type).properties;
  if (properties == nullptr) return io::Error::UnrecognisedFormat();
  TF_ASSIGN_OR_RETURN(AudioProperties found, properties(stream));
  // Whatever a container let through, a record without a rate or channels,
  // or with a length that is no number, is not handed out.
  if (found.sample_rate == 0 || found.channels == 0 || !(found.duration_ms >= 0) || !(found.bitrate >= 0) ||
      found.duration_ms > 1e15 || found.bitrate > 1e9) {
    return DecodingError(*type, "Found an audio stream header with impossible values");
  }
  found.file_type = *type;
  return found;
}

}  // namespace tagforge::formats
