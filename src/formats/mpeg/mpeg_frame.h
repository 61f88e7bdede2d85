// SPDX-License-Identifier: MIT
// MPEG audio and ADTS frame headers, and the bounded search for the first
// frame of a stream, which a consistent second frame confirms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/container.h"
#include "formats/file_types.h"
#include "formats/region.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::mpeg {

/// What the search needs of a frame header.
struct FrameHeader {
  uint32_t length = 0;       ///< the whole frame, header included
  uint32_t sample_rate = 0;
  uint8_t channels = 0;      ///< 0 for ADTS with a channel layout in the stream
  /// The fields that stay the same from frame to frame of one stream.
  uint32_t stream_key = 0;
};

/// A header of MPEG-1, -2 or -2.5 audio, layers I to III, from its 4 bytes;
/// nullopt for reserved fields, the free bit rate or too few bytes.
std::optional<FrameHeader> ParseFrameHeader(std::span<const uint8_t> bytes);

/// An ADTS header from its 7 bytes; nullopt when it is none.
std::optional<FrameHeader> ParseAdtsHeader(std::span<const uint8_t> bytes);

/// How far past `from` the first frame may begin.
inline constexpr uint64_t kFrameSearch = 64 * 1024;

/// Finds the first frame of `type` (kMpeg or kAac) in `audio`, starting no
/// more than kFrameSearch bytes in. A candidate counts when the frame after
/// it has a matching header, or when that frame would lie past the end of
/// `audio`. Errors: the decoding error of `type` when no frame is found; an
/// input/output error.
io::Result<uint64_t> FindFirstFrame(io::Stream& stream, formats::FileType type, Region audio);

/// The type of a frame sync whose second byte is `second` (0xE0 and up):
/// ADTS when bit 0x10 is set and the layer bits are clear, else MPEG audio.
constexpr FileType SyncType(uint8_t second) { return (second & 0x16) == 0x10 ? FileType::kAac : FileType::kMpeg; }

/// How far behind leading ID3v2 tags a frame sync is looked for.
inline constexpr size_t kSyncSearch = 1024;

/// The probe of a sync-framed type: a frame sync in the first two bytes of
/// the stream; behind ID3v2 tags, the first frame sync in the first 1024
/// bytes, weakly (the signatures of other types go first there).
template <FileType kType>
Claim ProbeSync(std::span<const uint8_t> bytes, ProbeAt at) {
  auto is_sync = [&](size_t i) { return bytes[i] == 0xFF && bytes[i + 1] >= 0xE0; };
  if (at == ProbeAt::kStart) {
    return bytes.size() >= 2 && is_sync(0) && SyncType(bytes[1]) == kType ? Claim::kStrong : Claim::kNone;
  }
  for (size_t i = 0; i + 1 < bytes.size() && i < kSyncSearch; ++i)
    if (is_sync(i)) return SyncType(bytes[i + 1]) == kType ? Claim::kWeak : Claim::kNone;
  return Claim::kNone;
}

}  // namespace tagforge::formats::mpeg
