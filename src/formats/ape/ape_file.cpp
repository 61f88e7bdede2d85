// SPDX-License-Identifier: MIT
#include "formats/ape/ape_file.h"

#include <cstring>

#include "formats/ape/ape_properties.h"
#include "formats/container.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "io/byte_reader.h"

namespace tagforge::formats::ape {
namespace {

// From this version on a descriptor precedes the header.
constexpr uint16_t kDescriptorVersion = 3980;
constexpr uint32_t kDescriptorSize = 52;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kOldHeaderSize = 32;
// Sample size flags of the old header.
constexpr uint16_t kFlag8Bit = 0x0001;
constexpr uint16_t kFlag24Bit = 0x0008;
// Enough for the descriptor and header as written today, with room for a
// longer descriptor of a later version.
constexpr uint64_t kProbe = 4096;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kApe, text); }

}  // namespace

io::Result<StreamHeader> ParseStreamHeader(std::span<const uint8_t> bytes) {
  io::ByteReader r(bytes);
  if (!r.PeekMatches("MAC ")) return Fault("Missing \"MAC \" descriptor");
  r.Skip(4);
  StreamHeader h;
  h.version = r.ReadU16Le();
  if (h.version >= kDescriptorVersion) {
    r.Skip(2);  // padding
    uint32_t descriptor_size = r.ReadU32Le();
    uint32_t header_size = r.ReadU32Le();
    if (!r.ok()) return Fault("Truncated descriptor");
    if (descriptor_size < kDescriptorSize || header_size < kHeaderSize) return Fault("Invalid descriptor sizes");
    if (!r.Seek(descriptor_size) || !r.Has(kHeaderSize)) return Fault("Truncated header");
    r.Skip(4);  // compression level, format flags
    h.blocks_per_frame = r.ReadU32Le();
    h.final_frame_blocks = r.ReadU32Le();
    h.total_frames = r.ReadU32Le();
    h.bits = r.ReadU16Le();
    h.channels = r.ReadU16Le();
    h.sample_rate = r.ReadU32Le();
    if (h.blocks_per_frame == 0 || (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32))
      return Fault("Invalid header");
    // Both sizes come from the file; their sum must not wrap.
    h.size = uint64_t{descriptor_size} + header_size;
  } else {
    const uint16_t compression = r.ReadU16Le();
    const uint16_t flags = r.ReadU16Le();
    h.channels = r.ReadU16Le();
    h.sample_rate = r.ReadU32Le();
    r.Skip(8);  // header and terminating data sizes
    h.total_frames = r.ReadU32Le();
    h.final_frame_blocks = r.ReadU32Le();
    if (!r.ok()) return Fault("Truncated header");
    h.size = kOldHeaderSize;
    // The old header leaves the frame size to the version and level.
    h.blocks_per_frame = h.version >= 3950                                         ? 73728 * 4
                         : h.version >= 3900 || (h.version >= 3800 && compression == 4000) ? 73728
                                                                                          : 9216;
    h.bits = (flags & kFlag8Bit) != 0 ? 8 : (flags & kFlag24Bit) != 0 ? 24 : 16;
  }
  if (h.channels == 0 || h.channels > 32 || h.sample_rate == 0) return Fault("Invalid header");
  return h;
}

io::Result<mpeg_family::Layout> Locate(io::Stream& stream) {
  // An APE tag may stand where the descriptor belongs; the descriptor then
  // follows it. The end tags are looked for only behind the header.
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  mpeg_family::Layout layout;
  layout.type = formats::FileType::kApe;
  TF_ASSIGN_OR_RETURN(layout.leading, LocateLeadingId3v2(stream, start));
  TF_ASSIGN_OR_RETURN(layout.leading_ape, mpeg_family::LocateApeAt(stream, layout.leading.end));
  const uint64_t descriptor = layout.leading_ape ? layout.leading_ape->whole.end() : layout.leading.end;
  TF_TRY(stream.SeekTo(descriptor));
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, stream.ReadUpTo(kProbe));
  TF_ASSIGN_OR_RETURN(StreamHeader header, ParseStreamHeader(head));
  // A header that claims more than the stream holds would put the end tags'
  // floor past the end and hide them.
  TF_ASSIGN_OR_RETURN(uint64_t length, stream.Length());
  if (descriptor > length || header.size > length - descriptor) return Fault("Truncated header");
  layout.audio_start = descriptor;
  TF_ASSIGN_OR_RETURN(layout.end, mpeg_family::LocateEndTags(stream, descriptor + header.size));
  return layout;
}

namespace {

// "MAC " opens a Monkey's Audio file, at the start or behind ID3v2 tags.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt) { return StartsWith(bytes, "MAC") ? Claim::kStrong : Claim::kNone; }
}  // namespace

constexpr Container kApeContainer =
    MakeContainer(FileType::kApe, Probe, {mpeg_family::kId3v1AtEnd, mpeg_family::kId3v2RemoveOnly, mpeg_family::kApeAtEnd}, tags::TagFormat::kApe,
                  mpeg_family::kReadAfter<Locate>, nullptr, PropertiesWith<mpeg_family::Layout, Locate, Properties>);
static_assert(IsSound(kApeContainer, 3));

}  // namespace tagforge::formats::ape
