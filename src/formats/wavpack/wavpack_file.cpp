// SPDX-License-Identifier: MIT
#include "formats/wavpack/wavpack_file.h"

#include "formats/container.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "formats/wavpack/wavpack_properties.h"
#include "io/byte_reader.h"

namespace tagforge::formats::wavpack {
namespace {

// Stream versions that encoders have written.
constexpr uint16_t kMinVersion = 0x402;
constexpr uint16_t kMaxVersion = 0x410;
// Indexed by a four-bit field, whose last value, 15, has no entry here.
constexpr uint32_t kSampleRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                       32000, 44100, 48000, 64000, 88200, 96000, 192000};

io::Error Fault(std::string_view text) { return DecodingError(FileType::kWavPack, text); }

}  // namespace

io::Result<BlockHeader> ParseBlockHeader(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  // The marker is tested before the length, so a short input of another kind is reported as
  // lacking the marker, not as truncated.
  if (!r.PeekMatches("wvpk")) return Fault("Missing \"wvpk\" block marker");
  if (!r.Has(kBlockHeaderSize)) return Fault("Truncated block header");
  r.Skip(4);
  BlockHeader h;
  uint32_t chunk_size = r.ReadU32Le();
  h.version = r.ReadU16Le();
  r.Skip(14);  // index and sample counts
  // The flags sit at offset 24, after 4 + 4 + 2 + 14 bytes.
  h.flags = r.ReadU32Le();
  // The chunk size leaves out the marker and itself.
  if (chunk_size < kBlockHeaderSize - 8) return Fault("Invalid block size");
  if (h.version < kMinVersion || h.version > kMaxVersion) return Fault("Unsupported stream version");
  // In 64 bits: a chunk size near 2^32 must not wrap to a tiny block.
  h.block_size = uint64_t{chunk_size} + 8;
  // Flags of 0x04800000 give index 9, so 44100. Index 15 gives 0, which sends Properties to the
  // rate stated in a sub-block.
  uint32_t rate_index = (h.flags >> 23) & 0xF;
  h.sample_rate = rate_index < 15 ? kSampleRates[rate_index] : 0;
  return h;
}

io::Result<mpeg_family::Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kBlockHeaderSize));
  TF_ASSIGN_OR_RETURN(BlockHeader header, ParseBlockHeader(head));
  mpeg_family::Layout layout;
  layout.type = formats::FileType::kWavPack;
  layout.leading.end = start;
  layout.audio_start = start;
  TF_ASSIGN_OR_RETURN(layout.end, mpeg_family::LocateEndTags(stream, start + kBlockHeaderSize));
  const mpeg_family::EndTags& end = layout.end;
  uint64_t audio_end = end.ape ? end.ape->whole.offset : end.ape_end;
  // A block of 1000 bytes with 900 before the end tags fails here. Properties reads sub-blocks up
  // to the end of this first block without checking again, so it depends on this test and on
  // computing the same audio end.
  if (header.block_size > audio_end - start) return Fault("Truncated block");
  return layout;
}

namespace {

Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  return at == ProbeAt::kStart && StartsWith(bytes, "wvpk") ? Claim::kStrong : Claim::kNone;
}
}  // namespace

// With no finish step, PlanSaves plans just the edits of the two end-tag writers. APE is the
// primary format although ID3v1 is listed first.
constexpr Container kWavPackContainer =
    MakeContainer(FileType::kWavPack, Probe, {mpeg_family::kId3v1AtEnd, mpeg_family::kApeAtEnd}, tags::TagFormat::kApe,
                  mpeg_family::kReadAfter<Locate>, nullptr, PropertiesWith<mpeg_family::Layout, Locate, Properties>);
static_assert(IsSound(kWavPackContainer, 2));

}  // namespace tagforge::formats::wavpack
