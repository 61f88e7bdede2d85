// SPDX-License-Identifier: MIT
// Recognition of the twelve file types from the first bytes of a stream. The
// first byte picks a rule; rules that do not match fall back to the weaker
// signatures (MP4 "ftyp", Musepack, a leading ID3v2 tag). After a leading
// ID3v2 tag the type comes from the bytes behind it.
#include <cstring>
#include <string_view>

#include "formats/formats.h"
#include "io/endian.h"

namespace tagforge::formats {
namespace {

using formats::FileType;
using Found = std::optional<FileType>;

constexpr size_t kProbeSize = 36;
// How far behind a leading ID3v2 tag a frame sync is looked for.
constexpr size_t kSyncSearch = 1024;

bool At(std::span<const uint8_t> b, size_t offset, std::string_view magic) {
  return b.size() >= offset + magic.size() && std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

// The second byte of an 11-bit frame sync tells ADTS (bit 0x10 set, layer
// bits clear) from MPEG audio.
FileType SyncType(uint8_t second) { return (second & 0x16) == 0x10 ? FileType::kAac : FileType::kMpeg; }

bool IsSync(uint8_t first, uint8_t second) { return first == 0xFF && second >= 0xE0; }

// Whole length of an ID3v2 tag from its 10-byte header, footer included.
uint64_t Id3v2Length(std::span<const uint8_t> h) {
  uint64_t size = 10 + uint64_t{io::LoadSynchsafe32(h.data() + 6)};
  if (h[3] == 4 && (h[5] & 0x10) != 0) size += 10;
  return size;
}

io::Result<std::vector<uint8_t>> ReadAt(io::Stream& stream, uint64_t offset, uint64_t n) {
  TF_TRY(stream.SeekTo(offset));
  return stream.ReadUpTo(n);
}

// What follows one or more ID3v2 tags starting at `tag`.
io::Result<Found> AfterId3v2(io::Stream& stream, uint64_t tag, std::span<const uint8_t> header) {
  uint64_t end = tag + Id3v2Length(header);
  // Tags written back to back are stepped over as reading merges them, so a
  // large second tag does not hide the audio from the frame-sync search. Only
  // headers that reading would accept continue the chain.
  std::vector<uint8_t> next;
  for (;;) {
    TF_ASSIGN_OR_RETURN(next, ReadAt(stream, end, 10));
    bool chained = next.size() == 10 && At(next, 0, "ID3") && next[3] >= 2 && next[3] <= 4 &&
                   !(next[3] == 2 && (next[5] & 0x40) != 0);
    if (!chained) break;
    end += Id3v2Length(next);
  }
  if (At(next, 0, "MAC")) return Found(FileType::kApe);
  if (At(next, 0, "fLaC")) return Found(FileType::kFlac);
  if (At(next, 0, "MPCK") || At(next, 0, "MP+")) return Found(FileType::kMpc);

  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> window, ReadAt(stream, end, kSyncSearch + 1));
  for (size_t i = 0; i + 1 < window.size() && i < kSyncSearch; ++i) {
    if (IsSync(window[i], window[i + 1])) return Found(SyncType(window[i + 1]));
  }
  return Found();
}

io::Result<Found> Fallback(io::Stream& stream, uint64_t start, std::span<const uint8_t> b) {
  if (b.size() >= 8 && At(b, 4, "ftyp")) return Found(FileType::kMp4);
  if (At(b, 0, "MPCK") || At(b, 0, "MP+")) return Found(FileType::kMpc);
  if (b.size() >= 10 && At(b, 0, "ID3")) return AfterId3v2(stream, start, b.first(10));
  return Found();
}

io::Result<Found> Decide(io::Stream& stream, uint64_t start, std::span<const uint8_t> b) {
  if (b.empty()) return Found();
  switch (b[0]) {
    case 0xFF:
      if (b.size() < 2) return Found();
      if (b[1] >= 0xE0) return Found(SyncType(b[1]));
      break;
    case 'F':
      if (b.size() >= 12 && At(b, 0, "FORM")) {
        if (At(b, 8, "AIFF") || At(b, 8, "AIFC")) return Found(FileType::kAiff);
        return Found();
      }
      break;
    case 'M':
      if (b.size() < 3) return Found();
      if (At(b, 0, "MAC")) return Found(FileType::kApe);
      break;
    case 'O':
      if (b.size() >= kProbeSize && At(b, 0, "OggS")) {
        if (At(b, 29, "vorbis")) return Found(FileType::kVorbis);
        if (At(b, 28, "OpusHead")) return Found(FileType::kOpus);
        if (At(b, 28, "Speex   ")) return Found(FileType::kSpeex);
        return Found();
      }
      break;
    case 'R':
      if (b.size() >= 12 && At(b, 0, "RIFF")) {
        if (At(b, 8, "WAVE")) return Found(FileType::kWav);
        return Found();
      }
      break;
    case 'f':
      if (At(b, 0, "fLaC")) return Found(FileType::kFlac);
      break;
    case 'w':
      if (At(b, 0, "wvpk")) return Found(FileType::kWavPack);
      break;
    default:
      break;
  }
  return Fallback(stream, start, b);
}

}  // namespace

io::Result<std::optional<formats::FileType>> Recognise(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  auto probe = stream.ReadUpTo(kProbeSize);
  io::Result<Found> found = probe.has_value() ? Decide(stream, start, *probe) : std::move(probe).error();
  // The position goes back even after a failed read; the first error wins.
  auto restored = stream.SeekTo(start);
  if (!found.has_value()) return found;
  if (!restored.has_value()) return std::move(restored).error();
  return found;
}

}  // namespace tagforge::formats
