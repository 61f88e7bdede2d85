// SPDX-License-Identifier: MIT
#include "formats/ogg/ogg_properties.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/ogg/ogg_page.h"
#include "io/byte_reader.h"
#include "io/endian.h"

namespace tagforge::formats::ogg {
namespace {

constexpr uint32_t kOpusRate = 48000;
constexpr size_t kFirstWindow = size_t{64} << 10;
constexpr size_t kLargestWindow = size_t{1} << 20;

bool IsCapture(const uint8_t* p) { return p[0] == 'O' && p[1] == 'g' && p[2] == 'g' && p[3] == 'S'; }

// Whether the page at `at` (whose first bytes are in `near`) is whole and its
// checksum matches: from `near` when the page lies within it, else read.
io::Result<bool> IsSoundPage(io::Stream& stream, std::span<const uint8_t> near, uint64_t at) {
  auto header = ParsePageHeader(near);
  if (!header) return false;
  if (header->size() <= near.size()) {
    const std::span<const uint8_t> body = near.subspan(header->header_size(), static_cast<size_t>(header->body_size()));
    return !header->lacing.empty() && Crc32(body, HeaderChecksum(*header)) == header->checksum;
  }
  io::Result<Page> page = ReadPageHeader(stream, at);
  if (!page)
    return page.error().kind() == io::ErrorKind::kIo && page.error().detail() != io::kFailedToFillWholeBuffer
               ? io::Result<bool>(std::move(page).error())
               : io::Result<bool>(false);
  TF_TRY(ReadPageBody(stream, *page));
  return ChecksumMatches(*page);
}

// The granule position of the last sound page of `serial` that states one,
// searching back from the end to `floor`; nullopt when none is found.
io::Result<std::optional<uint64_t>> LastGranule(io::Stream& stream, uint64_t length, uint64_t floor, uint32_t serial) {
  std::vector<uint8_t> window;
  size_t size = kFirstWindow;
  uint64_t end = length;
  uint64_t searched = 0;
  while (end > floor && searched < kMaxSearch) {
    const uint64_t start = end - std::min<uint64_t>(size, end - floor);
    // The fixed header of a page that begins near the window's end reaches
    // into what the previous window held.
    const uint64_t read_end = std::min<uint64_t>(length, end + kPageHeaderSize);
    window.resize(static_cast<size_t>(read_end - start));
    TF_TRY(stream.SeekTo(start));
    TF_TRY(stream.ReadExact(window));
    for (size_t i = static_cast<size_t>(end - start); i-- > 0;) {
      if (window.size() - i < kPageHeaderSize || !IsCapture(&window[i])) continue;
      const uint8_t* h = &window[i];
      const uint64_t granule = io::LoadU64Le(h + 6);
      if (io::LoadU32Le(h + 14) != serial || granule == kNoPacketEnds) continue;
      TF_ASSIGN_OR_RETURN(bool sound, IsSoundPage(stream, std::span<const uint8_t>(window).subspan(i), start + i));
      if (sound) return std::optional<uint64_t>(granule);
    }
    searched += end - start;
    end = start;
    size = std::min(size * 2, kLargestWindow);
  }
  return std::optional<uint64_t>();
}

// The vendor string at the start of the comment list.
std::optional<std::string> VendorOf(std::span<const uint8_t> list) {
  io::ByteReader r(list);
  const uint32_t size = r.ReadU32Le();
  std::span<const uint8_t> vendor = r.ReadBytes(size);
  if (!r.ok() || vendor.empty()) return std::nullopt;
  return std::string(vendor.begin(), vendor.end());
}

std::optional<double> Kbps(int32_t bits_per_second) {
  if (bits_per_second <= 0) return std::nullopt;
  return bits_per_second / 1000.0;
}

}  // namespace

io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout) {
  AudioProperties p;
  p.file_type = layout.type;
  p.exact = true;
  // Locate has checked the identification header's size and values.
  io::ByteReader id(layout.packets[0].get());
  uint64_t skip = 0;
  switch (layout.type) {
    case FileType::kVorbis: {
      id.Skip(7 + 4);  // signature, version
      p.codec = "Vorbis";
      p.channels = id.ReadU8();
      p.sample_rate = id.ReadU32Le();
      const auto upper = static_cast<int32_t>(id.ReadU32Le());
      const auto nominal = static_cast<int32_t>(id.ReadU32Le());
      const auto lower = static_cast<int32_t>(id.ReadU32Le());
      p.nominal_bitrate = Kbps(nominal);
      // Only a stream held to one rate is constant; a nominal rate alone
      // is what quality mode aims at.
      p.bitrate_mode = nominal > 0 && upper == nominal && lower == nominal ? "CBR" : "VBR";
      break;
    }
    case FileType::kOpus: {
      id.Skip(8 + 1);  // signature, version
      p.codec = "Opus";
      p.channels = id.ReadU8();
      skip = id.ReadU16Le();
      p.sample_rate = kOpusRate;
      p.encoder_delay = static_cast<uint32_t>(skip);
      break;
    }
    default: {
      id.Skip(8 + 20 + 4 + 4);  // signature, version text, version id, header size
      p.codec = "Speex";
      p.sample_rate = id.ReadU32Le();
      id.Skip(4 + 4);  // mode, mode bitstream version
      p.channels = id.ReadU32Le();
      p.nominal_bitrate = Kbps(static_cast<int32_t>(id.ReadU32Le()));
      id.Skip(4);  // frame size
      p.bitrate_mode = id.ReadU32Le() != 0 ? "VBR" : "CBR";
      break;
    }
  }
  p.encoder = VendorOf(layout.comment_list());

  // The search starts behind the header pages: no audio page stands before.
  const uint64_t floor = layout.end();
  TF_ASSIGN_OR_RETURN(std::optional<uint64_t> granule, LastGranule(stream, layout.length, floor, layout.serial));
  if (!granule) {
    // Headers alone: the last header page's granule, 0 unless audio shares it.
    if (layout.length > floor) return DecodingError(layout.type, "OGG: Missing the last page of the stream");
    granule = layout.carried_granule == kNoPacketEnds ? 0 : layout.carried_granule;
  }
  const uint64_t samples = *granule > skip ? *granule - skip : 0;
  p.samples = samples;
  p.duration_ms = static_cast<double>(samples) * 1000.0 / p.sample_rate;
  const uint64_t bytes = layout.length - floor;
  if (p.duration_ms > 0) p.bitrate = static_cast<double>(bytes) * 8.0 / p.duration_ms;
  return p;
}

}  // namespace tagforge::formats::ogg
