// SPDX-License-Identifier: MIT
#include "formats/wavpack/wavpack_properties.h"

#include <algorithm>

#include "formats/wavpack/wavpack_file.h"
#include "io/endian.h"
#include "io/window_reader.h"

namespace tagforge::formats::wavpack {
namespace {

constexpr uint32_t kBytesStored = 0x3;
constexpr uint32_t kMono = 0x4;
constexpr uint32_t kHybrid = 0x8;
constexpr uint32_t kFloat = 0x80;
constexpr uint32_t kInitialBlock = 0x800;
constexpr uint32_t kFinalBlock = 0x1000;
constexpr uint32_t kFalseStereo = 0x40000000;
constexpr uint32_t kUnknownTotal = 0xFFFFFFFF;

// Sub-block identifiers and flags.
constexpr uint8_t kIdMask = 0x3F;
constexpr uint8_t kIdOddSize = 0x40;
constexpr uint8_t kIdLarge = 0x80;
constexpr uint8_t kChannelInfo = 0x0D;
constexpr uint8_t kSampleRate = 0x27;
// A frame of many channels is a block per mono channel or stereo pair;
// more blocks than this before the final one is no frame of a real file.
constexpr int kMaxFrameBlocks = 4096;

struct Block {
  BlockHeader header;
  uint64_t total = 0;
  bool total_known = false;
  uint32_t samples = 0;
};

io::Result<Block> BlockAt(io::WindowReader& reader, uint64_t offset) {
  // The header alone: a walk over the blocks seeks over their bodies.
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> bytes, reader.At(offset, kBlockHeaderSize, offset + kBlockHeaderSize));
  TF_ASSIGN_OR_RETURN(BlockHeader header, ParseBlockHeader(bytes));
  Block b{header};
  const uint32_t total = io::LoadU32Le(bytes.data() + 12);
  b.total_known = total != kUnknownTotal;
  // 40-bit counts: the high byte counts steps of 2^32 - 1, the low word's
  // all-ones value being taken for "unknown".
  b.total = total + (uint64_t{bytes[11]} << 32) - bytes[11];
  b.samples = io::LoadU32Le(bytes.data() + 20);
  return b;
}

uint32_t LoadU24Le(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

uint32_t ChannelsOf(uint32_t flags) { return (flags & kMono) != 0 && (flags & kFalseStereo) == 0 ? 1 : 2; }

// The channel count and rate that the first block's sub-blocks state (0
// where none does); only their headers and those two bodies are read.
struct Stated {
  uint32_t channels = 0;
  uint32_t rate = 0;
};
io::Result<Stated> ReadSubBlocks(io::WindowReader& reader, uint64_t offset, uint64_t end) {
  Stated stated;
  while (end - offset >= 2) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, reader.At(offset, 4, end));
    const uint8_t id = head[0];
    const size_t head_size = (id & kIdLarge) != 0 ? 4 : 2;
    if (head.size() < head_size) break;
    const uint64_t words = (id & kIdLarge) != 0 ? LoadU24Le(head.data() + 1) : head[1];
    const uint64_t stored = words * 2;
    const uint64_t size = (id & kIdOddSize) != 0 && stored > 0 ? stored - 1 : stored;
    const uint64_t body = offset + head_size;
    if (stored > end - body) break;
    if ((id & kIdMask) == kChannelInfo && size >= 1) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, reader.At(body, 1, end));
      if (!b.empty()) stated.channels = b[0];
    } else if ((id & kIdMask) == kSampleRate && size >= 3) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, reader.At(body, 4, end));
      if (b.size() >= 3) stated.rate = LoadU24Le(b.data());
      if (size >= 4 && b.size() >= 4) stated.rate |= uint32_t{b[3] & 0x7Fu} << 24;
    }
    offset = body + stored;
  }
  return stated;
}

}  // namespace

io::Result<AudioProperties> Properties(io::Stream& stream, const mpeg_family::Layout& layout) {
  const mpeg_family::EndTags& end_tags = layout.end;
  const uint64_t end = end_tags.ape ? end_tags.ape->whole.offset : end_tags.ape_end;
  const uint64_t start = layout.audio_start;
  io::WindowReader reader(stream, end_tags.length);
  TF_ASSIGN_OR_RETURN(Block first, BlockAt(reader, start));
  // Locate has checked that the first block ends before the end tags.
  const uint64_t first_end = start + first.header.block_size;
  TF_ASSIGN_OR_RETURN(Stated stated, ReadSubBlocks(reader, start + kBlockHeaderSize, first_end));
  const uint32_t flags = first.header.flags;

  uint32_t rate = first.header.sample_rate != 0 ? first.header.sample_rate : stated.rate;
  if (rate == 0) return DecodingError(FileType::kWavPack, "Invalid sample rate");

  // Blocks of the first frame, then every block when the total is unknown;
  // the walk stops at the first header that does not parse.
  uint32_t channels = stated.channels;
  uint32_t counted_channels = 0;
  bool frame_done = false;
  uint64_t counted = 0;
  bool walked_to_end = true;
  uint64_t offset = start;
  int frame_blocks = 0;
  while (end - offset >= kBlockHeaderSize) {
    io::Result<Block> block = offset == start ? io::Result<Block>(first) : BlockAt(reader, offset);
    if (!block || block->header.block_size > end - offset) {
      walked_to_end = false;
      break;
    }
    const uint32_t f = block->header.flags;
    if (!frame_done) {
      counted_channels += ChannelsOf(f);
      frame_done = (f & kFinalBlock) != 0 || ++frame_blocks >= kMaxFrameBlocks;
    }
    if ((f & kInitialBlock) != 0) counted += block->samples;
    offset += block->header.block_size;
    if (first.total_known && frame_done) break;
  }
  if (channels == 0) channels = counted_channels;

  AudioProperties p;
  p.file_type = FileType::kWavPack;
  p.codec = "WavPack";
  p.lossless = (flags & kHybrid) == 0;
  p.sample_rate = rate;
  p.channels = channels;
  p.bits_per_sample = (flags & kFloat) != 0 ? 32 : ((flags & kBytesStored) + 1) * 8;
  const uint64_t bytes = end - start;
  if (first.total_known || walked_to_end) {
    const uint64_t samples = first.total_known ? first.total : counted;
    p.samples = samples;
    p.exact = true;
    p.duration_ms = static_cast<double>(samples) * 1000.0 / rate;
  } else if (offset > start) {
    // Damaged past some block: what the walked blocks hold, at their rate.
    p.duration_ms =
        static_cast<double>(counted) * 1000.0 / rate * static_cast<double>(bytes) / static_cast<double>(offset - start);
  }
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  return p;
}

}  // namespace tagforge::formats::wavpack
