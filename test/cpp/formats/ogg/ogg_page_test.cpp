// SPDX-License-Identifier: MIT
// Ogg pages: parsing and its faults, the checksum and its update for a new
// sequence number, lacing, and the paging of header packets.
#include <gtest/gtest.h>

#include "support/ogg_builders.h"
#include "formats/ogg/ogg_page.h"
#include "io/memory_stream.h"

namespace tagforge::formats::ogg {
namespace {

using testing::Bytes;
using testing::Cat;
namespace build = testing::ogg;

// Builds one page from fixed header values and a computed body, so two calls with the same size
// differ only in the sequence number and the checksum that covers it. The renumbering test relies
// on this.
Bytes SamplePage(size_t body_size, uint32_t sequence = 7) {
  build::PageFields fields;
  fields.flags = kContinued;
  fields.granule = 0x0102030405060708;
  fields.serial = 0xCAFEBABE;
  fields.sequence = sequence;
  fields.lacing = build::Lacing(body_size);
  for (size_t i = 0; i < body_size; ++i) fields.body.push_back(static_cast<uint8_t>(i * 31 + 7));
  return build::Page(fields);
}

TEST(OggPage, ParsesHeaderAndChecksPageChecksum) {
  const Bytes bytes = SamplePage(600);
  io::MemoryStream stream(bytes);
  auto page = ReadPageHeader(stream, 0);
  ASSERT_TRUE(page.has_value()) << page.error().Text();
  EXPECT_EQ(page->header.flags, kContinued);
  EXPECT_EQ(page->header.granule, 0x0102030405060708u);
  EXPECT_EQ(page->header.serial, 0xCAFEBABEu);
  EXPECT_EQ(page->header.sequence, 7u);
  // 600 bytes are 255 + 255 + 90; the value below 255 ends the packet.
  EXPECT_EQ(page->header.lacing, (Bytes{255, 255, 90}));
  // The size counts the whole page, not just its header: 27 fixed bytes, 3 lacing values and 600
  // of body make 630.
  EXPECT_EQ(page->header.size(), bytes.size());
  // ReadPageHeader leaves the body unread, so this has to come before ChecksumMatches and
  // RenderPage, which both work on page->body.
  ASSERT_TRUE(ReadPageBody(stream, *page).has_value());
  EXPECT_TRUE(ChecksumMatches(*page));
  EXPECT_EQ(RenderPage(page->header, page->body), bytes);

  // One flipped bit is enough, as a CRC changes with any single-bit error.
  page->body[300] ^= 0x10;
  EXPECT_FALSE(ChecksumMatches(*page));
}

TEST(OggPage, FaultsGiveTheirPageTexts) {
  // A 10-byte body gives 38 bytes: 27 fixed, 1 lacing value, 10 of body. Setting the segment count
  // at offset 26 to 40 therefore asks for a table ending at byte 67, past the end of the data.
  const Bytes good = SamplePage(10);
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"no magic", with(0, 'o'), "Page is missing a magic signature"},
      {"version 1", with(4, 1), "Invalid stream structure version (Should always be 0)"},
      {"no segments", Cat({Bytes(good.begin(), good.begin() + 26), {0}}), "Page has a segment count < 1"},
      {"cut in the fixed header", Bytes(good.begin(), good.begin() + 20), "Too little data is available for the expected read"},
      {"cut in the magic", Bytes(good.begin(), good.begin() + 3), "Too little data is available for the expected read"},
      {"cut in the segment table", with(26, 40), "Too little data is available for the expected read"},
      {"body past the end", Bytes(good.begin(), good.end() - 1), "Too little data is available for the expected read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    io::MemoryStream stream(c.bytes);
    // No case goes on to ReadPageBody: even a body one byte short must be reported while the
    // header is read.
    auto page = ReadPageHeader(stream, 0);
    ASSERT_FALSE(page.has_value());
    // Data that runs out counts as a format error here, just like a wrong signature or version.
    EXPECT_EQ(page.error().kind(), io::ErrorKind::kFormat);
    EXPECT_EQ(page.error().Text(), c.text);
  }
}

TEST(OggPage, ChecksumMatchesTheBitwiseDefinition) {
  for (size_t n : std::initializer_list<size_t>{0, 1, 37, 100, 254, 255, 4000, 65025}) {
    Bytes page = SamplePage(n);
    // An Ogg checksum is taken over the page with its own field set to zero.
    io::StoreU32Le(page.data() + kChecksumOffset, 0);
    EXPECT_EQ(Crc32(page), build::BitwiseCrc(page)) << n;
    // Continued from a part: long and short stretches take different paths.
    for (size_t cut : {size_t{1}, size_t{27}, page.size() / 2, page.size() - 1}) {
      if (cut >= page.size()) continue;
      const std::span<const uint8_t> all(page);
      // The second argument carries the checksum of the bytes before, so feeding the first part's
      // result into the rest must equal one pass over the page.
      EXPECT_EQ(Crc32(all.subspan(cut), Crc32(all.first(cut))), build::BitwiseCrc(page)) << n << " cut " << cut;
    }
  }
}

// The Ogg CRC starts from zero and has no final inversion, so it is linear: the change depends
// only on the XOR of the two sequence numbers and how many bytes follow the field. That is why the
// page size is passed but no page data. Going from 9 to 9 must return the old checksum.
TEST(OggPage, ChecksumOfARenumberedPageFollowsFromTheOldOne) {
  // From the smallest page to the largest, and sequence changes that touch
  // every byte of the field.
  const struct {
    size_t body;
    uint32_t from, to;
  } cases[] = {{0, 0, 1}, {1, 7, 8}, {254, 3, 0xFFFFFFFF}, {600, 0x12345678, 0x87654321},
               {65025, 0xFFFFFFFF, 0}, {4000, 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Bytes old_page = SamplePage(c.body, c.from);
    const Bytes new_page = SamplePage(c.body, c.to);
    const uint32_t old_crc = io::LoadU32Le(old_page.data() + kChecksumOffset);
    EXPECT_EQ(ChecksumWithSequence(old_crc, c.from, c.to, old_page.size()),
              io::LoadU32Le(new_page.data() + kChecksumOffset));
  }
}

// A packet ends at the first value below 255, so a multiple of 255 needs a closing 0. The count is
// size / 255 + 1: 510 gives three values.
TEST(OggPage, LacingEndsWithAShortValueEvenForWholeSegments) {
  const struct {
    size_t size;
    Bytes lacing;
  } cases[] = {{0, {0}}, {1, {1}}, {254, {254}}, {255, {255, 0}}, {510, {255, 255, 0}}, {600, {255, 255, 90}}};
  for (const auto& c : cases) EXPECT_EQ(LacingOf(c.size), c.lacing) << c.size;
}

TEST(OggPage, PacketsArePagedWithinTheSegmentLimit) {
  // 8160 bytes fill 32 segments exactly: the end of the packet is a 0 on a
  // page of its own. 20000 bytes need three pages.
  const Bytes id(19, 0x11), exact(kMaxNewPageBytes, 0x22), long_packet(20000, 0x33);
  const std::vector<std::span<const uint8_t>> packets = {id, exact, long_packet};
  // Numbering starts at 0, and kEndOfStream must show up on the last page alone.
  const auto pages = RenderPackets(packets, 0x42, 0, kEndOfStream);
  ASSERT_EQ(pages.size(), 1u + 2u + 3u);

  struct Want {
    uint8_t flags;
    uint64_t granule;
    size_t segments;
  };
  // Each packet starts a page of its own, and its later pages carry kContinued. A page on which no
  // packet ends has kNoPacketEnds as its granule, the others 0. The last packet splits into 8160 +
  // 8160 + 3680 bytes, and 3680 is 14 * 255 + 110, hence 15 segments.
  const Want want[] = {{kBeginOfStream, 0, 1},          {0, kNoPacketEnds, 32},         {kContinued, 0, 1},
                       {0, kNoPacketEnds, 32},          {kContinued, kNoPacketEnds, 32}, {kContinued | kEndOfStream, 0, 15}};
  Bytes all;
  for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  const build::Seen seen = build::ReadAll(all, 0x42);
  ASSERT_EQ(seen.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen.pages[i].flags, want[i].flags);
    EXPECT_EQ(seen.pages[i].granule, want[i].granule);
    EXPECT_EQ(seen.pages[i].segments, want[i].segments);
    EXPECT_EQ(seen.pages[i].sequence, i);
    EXPECT_TRUE(seen.pages[i].checksum_ok);
  }
  // Joining the pages' segments again must give back the three packets, including the one closed
  // by an empty segment.
  EXPECT_EQ(seen.packets, (std::vector<Bytes>{id, exact, long_packet}));
}

}  // namespace
}  // namespace tagforge::formats::ogg
