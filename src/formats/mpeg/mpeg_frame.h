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
  uint32_t bit_rate = 0;     ///< bit/s (MPEG audio only)
  uint16_t samples = 0;      ///< per channel in the frame
  /// MPEG audio: the layer (1 to 3). ADTS: the profile, the MPEG-4 audio
  /// object type less one (0 Main, 1 LC, 2 SSR, 3 LTP).
  uint8_t layer = 0;
  bool mpeg1 = false;        ///< MPEG-1 audio (else 2 or 2.5)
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

/// What a walk over the frames of a stream counted.
struct FrameWalk {
  uint64_t frames = 0;
  uint64_t samples = 0;       ///< per channel, over every frame counted
  uint64_t bytes = 0;         ///< of the frames counted, headers included
  uint32_t first_bit_rate = 0;
  bool constant_bit_rate = true;
  /// Whether the walk met every frame up to the end of the audio: false when
  /// it lost the stream and found no frame of it again within kFrameSearch
  /// bytes with more than that left.
  bool complete = false;
};

/// Walks the frames of `type` (kMpeg or kAac) in `audio` from its start,
/// where a frame must begin: reads each frame's header alone (through a
/// window, so bodies cost no read of their own) and steps over its body.
/// Bytes that are no frame of the stream are skipped up to the next frame
/// that a second one confirms. A last frame that the end cuts off counts
/// for MPEG audio (a decoder plays what there is of it), not for ADTS.
/// Time grows with the bytes of the audio, memory not at all. Errors:
/// input/output.
io::Result<FrameWalk> WalkFrames(io::Stream& stream, formats::FileType type, Region audio);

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
