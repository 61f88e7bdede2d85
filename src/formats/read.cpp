// SPDX-License-Identifier: MIT
// Reading dispatches on the recognised file type to the container's reader.
#include "formats/aac/aac_file.h"
#include "formats/ape/ape_file.h"
#include "formats/formats.h"
#include "formats/mpc/mpc_file.h"
#include "formats/mpeg/mpeg_file.h"
#include "formats/wavpack/wavpack_file.h"

namespace tagforge::formats {
namespace {

using Reader = io::Result<tags::TaggedFile> (*)(io::Stream&);

struct ReaderEntry {
  io::FileType type;
  Reader read;
};

// One line per container; a type without a line cannot be read yet.
constexpr ReaderEntry kReaders[] = {
    {io::FileType::kAac, aac::Read},
    {io::FileType::kApe, ape::Read},
    {io::FileType::kMpeg, mpeg::Read},
    {io::FileType::kMpc, mpc::Read},
    {io::FileType::kWavPack, wavpack::Read},
};

}  // namespace

io::Result<tags::TaggedFile> Read(io::Stream& stream, std::optional<io::FileType> type) {
  if (!type) return io::Error::UnrecognisedFormat();
  for (const ReaderEntry& entry : kReaders) {
    if (entry.type == *type) return entry.read(stream);
  }
  return io::Error::UnrecognisedFormat();
}

}  // namespace tagforge::formats
