// SPDX-License-Identifier: MIT
// Ogg pages: the 27-byte header and segment table, the page checksum, and
// the paging of packets into new pages. Reading a stream's header packets
// and planning its saves (ogg_file.h) are built on these.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats::ogg {

/// The faults of a page header that reach callers, each with its fixed text.
enum class PageFault : uint8_t {
  kBadVersion,
  kNoSegments,
  kMissingMagic,
  kTooLittleData,
};

io::Error PageError(PageFault fault);

inline constexpr size_t kPageHeaderSize = 27;
inline constexpr size_t kMaxSegments = 255;
/// Header type flags.
inline constexpr uint8_t kContinued = 0x01;
inline constexpr uint8_t kBeginOfStream = 0x02;
inline constexpr uint8_t kEndOfStream = 0x04;
/// The granule position of a page on which no packet ends.
inline constexpr uint64_t kNoPacketEnds = ~uint64_t{0};
/// New header pages carry at most this much packet data: 32 lacing values.
inline constexpr size_t kMaxNewPageSegments = 32;
inline constexpr size_t kMaxNewPageBytes = kMaxNewPageSegments * 255;
/// Where the sequence number and the checksum sit in a page; they are
/// adjacent, so one 8-byte patch renumbers a page.
inline constexpr size_t kSequenceOffset = 18;
inline constexpr size_t kChecksumOffset = 22;

struct PageHeader {
  uint8_t flags = 0;
  uint64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  uint32_t checksum = 0;
  std::vector<uint8_t> lacing;  ///< the segment table

  size_t header_size() const { return kPageHeaderSize + lacing.size(); }
  uint64_t body_size() const;
  uint64_t size() const { return header_size() + body_size(); }
};

/// The Ogg CRC-32 (polynomial 0x04C11DB7, no reflection, initial value 0,
/// no final inversion), continuing from `crc`.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

/// The checksum of a page of `page_size` bytes whose only change is its
/// sequence number, from its old checksum: the checksum is linear in the
/// page bytes, so the body need not be read again.
uint32_t ChecksumWithSequence(uint32_t old_checksum, uint32_t old_sequence, uint32_t new_sequence,
                              uint64_t page_size);

/// ChecksumWithSequence for page after page, most of one size (a stream's
/// pages of audio): the change a sequence number makes is linear in the
/// number's bits, so a size seen twice in a row gets a table of it, and
/// each page after that costs four lookups.
class RenumberedChecksums {
 public:
  uint32_t Of(uint32_t old_checksum, uint32_t old_sequence, uint32_t new_sequence, uint64_t page_size);

 private:
  uint64_t size_ = 0;
  bool seen_ = false;
  bool tabled_ = false;
  std::array<std::array<uint32_t, 256>, 4> table_{};
};

/// Parses a page header and its segment table from the start of `bytes`.
/// Errors (Ogg page): "Page is missing a magic signature", "Invalid stream
/// structure version (Should always be 0)", "Too little data is available
/// for the expected read" when the header or table is cut short. A page of
/// no segments parses; callers that need packets refuse it.
io::Result<PageHeader> ParsePageHeader(std::span<const uint8_t> bytes);

/// A whole page read from a stream.
struct Page {
  uint64_t offset = 0;
  PageHeader header;
  std::vector<uint8_t> body;
};

/// Checks that a page parsed at `offset` has segments and that its body lies
/// within a stream of `length` bytes. Errors: "Page has a segment count <
/// 1", "Too little data is available for the expected read".
io::Status CheckPageFits(const PageHeader& header, uint64_t offset, uint64_t length);

/// Reads the page header at `offset` and checks that the body is there.
/// Errors: those of ParsePageHeader, "Page has a segment count < 1", "Too
/// little data is available for the expected read" when the body runs past
/// the end, an input/output error.
io::Result<Page> ReadPageHeader(io::Stream& stream, uint64_t offset);
/// Reads the body of a page whose header was read.
io::Status ReadPageBody(io::Stream& stream, Page& page);

/// The checksum of a page's header and segment table (its checksum field
/// taken as zero); continue it over the body with Crc32.
uint32_t HeaderChecksum(const PageHeader& header);
/// True when the checksum stored in the page matches its bytes.
bool ChecksumMatches(const Page& page);

/// A page's bytes with its checksum computed: the header fields of
/// `header` (its checksum is ignored), the segment table and the body.
std::vector<uint8_t> RenderPage(const PageHeader& header, std::span<const uint8_t> body);

/// The lacing values of a packet of `size` bytes: 255 for every full
/// segment, then the rest, which is 0 for a size that is a multiple of 255.
std::vector<uint8_t> LacingOf(size_t size);

/// Pages the packets of one logical stream: each packet starts on a new
/// page, a page holds at most kMaxNewPageSegments lacing values, pages that
/// go on with a packet are flagged continued, the first page is flagged as
/// the beginning of the stream, the granule is 0 where a packet ends and
/// kNoPacketEnds elsewhere. Sequence numbers run from `first_sequence`;
/// `last_flags` are added to the last page's flags. One buffer per page.
std::vector<std::vector<uint8_t>> RenderPackets(std::span<const std::span<const uint8_t>> packets, uint32_t serial,
                                                uint32_t first_sequence, uint8_t last_flags = 0);

/// The bytes RenderPackets gives for a packet of `size` bytes: its data and
/// the headers of its pages.
uint64_t PagedSize(uint64_t size);

/// The pages of RenderPackets back to back in one buffer, and where each
/// page ends in it.
struct PagedPackets {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;
};

/// RenderPackets into `storage`, which holds packet `in_storage` from its
/// start (that packet's span is not read; packets.size() for none) and
/// grows to hold every page: that packet's bytes move to their places among the pages inside
/// the buffer, so that a packet of a large picture is never copied whole.
PagedPackets RenderPacketsInPlace(std::span<const std::span<const uint8_t>> packets, size_t in_storage,
                                  std::vector<uint8_t> storage, uint32_t serial, uint32_t first_sequence,
                                  uint8_t last_flags = 0);

}  // namespace tagforge::formats::ogg
