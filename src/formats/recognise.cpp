// SPDX-License-Identifier: MIT
// Recognition of the file types from the first bytes of a stream: every
// container's probe says how strongly it claims them. A strong claim
// decides; a signature that names no known type decides that there is none;
// otherwise a weak claim does, in the order of the list of types. When no
// probe claims the first bytes and they open a chain of ID3v2 tags, the
// probes look again behind the chain.
#include <string_view>

#include "formats/container.h"
#include "formats/formats.h"
#include "io/endian.h"

namespace tagforge::formats {
namespace {

using Found = std::optional<FileType>;

struct Decision {
  Found type;
  bool final = false;  ///< a type, or a signature that rules every type out
};

Decision Decide(std::span<const uint8_t> bytes, ProbeAt at) {
  Found weak;
  bool no_type = false;
  for (FileType type : kFileTypes) {
    switch (ContainerOf(type).probe(bytes, at)) {
      case Claim::kStrong: return {type, true};
      case Claim::kNoType: no_type = true; break;
      case Claim::kWeak:
        if (!weak) weak = type;
        break;
      case Claim::kNone: break;
    }
  }
  if (no_type) return {Found(), true};
  return {weak, weak.has_value()};
}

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
  // large second tag does not hide the audio from the probes. Only headers
  // that reading would accept continue the chain.
  for (;;) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> next, ReadAt(stream, end, 10));
    const bool chained = next.size() == 10 && StartsWith(next, "ID3") && next[3] >= 2 && next[3] <= 4 &&
                         !(next[3] == 2 && (next[5] & 0x40) != 0);
    if (!chained) break;
    end += Id3v2Length(next);
  }
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> behind, ReadAt(stream, end, kProbeSizeBehindId3v2));
  return Decide(behind, ProbeAt::kBehindId3v2).type;
}

io::Result<Found> RecogniseAt(io::Stream& stream, uint64_t start, std::span<const uint8_t> bytes) {
  const Decision decision = Decide(bytes, ProbeAt::kStart);
  if (decision.final) return decision.type;
  if (bytes.size() >= 10 && StartsWith(bytes, "ID3")) return AfterId3v2(stream, start, bytes.first(10));
  return Found();
}

}  // namespace

io::Result<std::optional<FileType>> Recognise(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  auto probe = stream.ReadUpTo(kProbeSize);
  io::Result<Found> found = probe.has_value() ? RecogniseAt(stream, start, *probe) : std::move(probe).error();
  // The position goes back even after a failed read; the first error wins.
  auto restored = stream.SeekTo(start);
  if (!found.has_value()) return found;
  if (!restored.has_value()) return std::move(restored).error();
  return found;
}

}  // namespace tagforge::formats
