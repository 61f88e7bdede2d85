// SPDX-License-Identifier: MIT
#include "formats/mpc/mpc_file.h"

#include "formats/container.h"
#include "formats/mpc/mpc_properties.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "io/byte_reader.h"

namespace tagforge::formats::mpc {
namespace {

// Validates the stream header behind any leading ID3v2 tag and works out where the tags lie.
// Locate reads a bounded window at the end of the leading tags and hands it to ParseStreamHeader,
// which picks the SV7 or SV8 parser by marker. The header size that comes back sets the lower
// bound for the end tag search, so the header must parse before that search runs.
constexpr uint32_t kSampleRates[4] = {44100, 48000, 37800, 32000};
constexpr size_t kSv7HeaderSize = 28;
// The SV8 stream header comes first in practice; the packets are walked only
// this far to find it.
constexpr uint64_t kProbe = 4096;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kMpc, text); }

// SV8 sizes: 7 bits per byte, high bit set on all but the last byte.
bool ReadVarint(io::ByteReader& r, uint64_t& out) {
  // Nine bytes carry 63 bits, so the shifts can't overflow. 0x81 0x00 gives 1 << 7 | 0 = 128.
  // Fails when the bytes run out or the ninth still has its high bit set.
  out = 0;
  for (int i = 0; i < 9; ++i) {
    if (!r.Has(1)) return false;
    uint8_t b = r.ReadU8();
    out = out << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool IsKeyByte(uint8_t b) { return b >= 'A' && b <= 'Z'; }

io::Result<StreamHeader> ParseSv7(io::ByteReader r) {
  if (!r.Has(kSv7HeaderSize)) return Fault("Truncated stream header");
  r.Skip(3);
  StreamHeader h;
  h.version = r.ReadU8() & 0x0F;
  if (h.version != 7) return Fault("Expected stream version 7");
  h.frames_or_samples = r.ReadU32Le();
  uint32_t flags = r.ReadU32Le();
  h.sample_rate = kSampleRates[(flags >> 16) & 3];
  r.Skip(8);  // title and album gain and peak
  // Its top bit marks a gapless stream, the 11 below the last frame's length.
  const uint32_t gapless = r.ReadU32Le();
  if ((gapless >> 31) != 0) h.last_frame_samples = (gapless >> 20) & 0x7FF;
  h.channels = 2;
  h.size = kSv7HeaderSize;
  return h;
}

io::Result<StreamHeader> ParseSv8(io::ByteReader r) {
  r.Skip(4);
  while (r.Has(2)) {
    size_t packet_start = r.Offset();
    auto key = r.ReadBytes(2);
    if (!IsKeyByte(key[0]) || !IsKeyByte(key[1])) return Fault("Invalid packet key");
    uint64_t size = 0;
    if (!ReadVarint(r, size)) return Fault("Truncated packet header");
    size_t header = r.Offset() - packet_start;
    if (size < header) return Fault("Invalid packet size");
    uint64_t payload = size - header;
    if (key[0] == 'S' && key[1] == 'H') {
      if (payload > r.Remaining()) return Fault("Truncated stream header");
      io::ByteReader p = r.Sub(static_cast<size_t>(payload));
      p.Skip(4);  // CRC
      StreamHeader h;
      h.version = p.ReadU8();
      if (!p.ok()) return Fault("Truncated stream header");
      if (h.version != 8) return Fault("Expected stream version 8");
      if (!ReadVarint(p, h.frames_or_samples) || !ReadVarint(p, h.beginning_silence) || !p.Has(2))
        return Fault("Truncated stream header");
      uint8_t rate = p.ReadU8();
      uint8_t channels = p.ReadU8();
      if ((rate >> 5) >= 4) return Fault("Invalid sample rate");
      h.sample_rate = kSampleRates[rate >> 5];
      h.channels = static_cast<uint8_t>((channels >> 4) + 1);
      h.size = r.Offset();
      return h;
    }
    // Audio or the end of the stream before any stream header.
    if ((key[0] == 'A' && key[1] == 'P') || (key[0] == 'S' && key[1] == 'E')) break;
    if (payload > r.Remaining()) break;
    r.Skip(static_cast<size_t>(payload));
  }
  return Fault("Missing stream header packet");
}

}  // namespace

io::Result<StreamHeader> ParseStreamHeader(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  if (r.PeekMatches("MPCK")) return ParseSv8(r);
  if (r.PeekMatches("MP+")) return ParseSv7(r);
  return Fault("Missing stream marker");
}

io::Result<mpeg_family::Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  mpeg_family::Layout layout;
  layout.type = formats::FileType::kMpc;
  TF_ASSIGN_OR_RETURN(layout.leading, LocateLeadingId3v2(stream, start));
  layout.audio_start = layout.leading.end;
  TF_TRY(stream.SeekTo(layout.audio_start));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kProbe));
  TF_ASSIGN_OR_RETURN(StreamHeader header, ParseStreamHeader(head));
  // No end tag is taken from bytes of the stream header: reading and every
  // save look above it alike.
  TF_ASSIGN_OR_RETURN(layout.end, mpeg_family::LocateEndTags(stream, layout.audio_start + header.size));
  return layout;
}

namespace {

// A Musepack stream header: SV8 "MPCK" or SV7 "MP+". At the start of a file
// an MP4 "ftyp" box comes first.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  if (!StartsWith(bytes, "MPCK") && !StartsWith(bytes, "MP+")) return Claim::kNone;
  return at == ProbeAt::kStart ? Claim::kWeak : Claim::kStrong;
}
}  // namespace

constexpr Container kMpcContainer =
    MakeContainer(FileType::kMpc, Probe, {mpeg_family::kId3v2RemoveIfEmpty, mpeg_family::kId3v1AtEnd, mpeg_family::kApeAtEnd}, tags::TagFormat::kApe,
                  mpeg_family::kReadAfter<Locate>, nullptr, PropertiesWith<mpeg_family::Layout, Locate, Properties>);
static_assert(IsSound(kMpcContainer, 3));

}  // namespace tagforge::formats::mpc
