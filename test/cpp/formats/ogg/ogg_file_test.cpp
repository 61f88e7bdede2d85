// SPDX-License-Identifier: MIT
// Ogg Vorbis, Opus and Speex: real encoder output read against the
// manifest, header faults, and saves checked page by page with an
// independent reader: re-paging, renumbering, what is kept as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "formats/container.h"
#include "formats/formats.h"
#include "support/manifest.h"
#include "support/ogg_builders.h"
#include "formats/ogg/ogg_file.h"
#include "formats/ogg/ogg_page.h"
#include "formats/plan_commit.h"
#include "formats/plan_view.h"
#include "io/test_temp_dir.h"
#include "io/buffer_pool.h"
#include "io/memory_stream.h"
#include "tags/picture.h"
#include "support/copying_stream.h"

namespace tagforge::formats::ogg {
namespace {

using formats::FileType;
using tags::ItemKey;
using testing::Bytes;
using testing::Cat;
using testing::Text;
namespace build = testing::ogg;

// Serial number of the stream whose tag the tests read and save. Tests that mix in a second stream
// give it another serial (77, 0x9999 or 0x7777), so the page reader can tell the two apart.
constexpr uint32_t kSerial = 0x1234;

// The expected first packet as well as the built one: the save test compares packet 0 of its
// output with this. A type other than Vorbis or Opus falls to the Speex header.
Bytes IdOf(FileType type) {
  switch (type) {
    case FileType::kVorbis: return build::VorbisId();
    case FileType::kOpus: return build::OpusHead();
    default: return build::SpeexHeader();
  }
}

// Wraps a bare comment list the way each codec stores it. Vorbis puts a packet type byte and its
// name in front and a framing byte of 1 behind, Opus has a signature only, and Speex stores the
// list with nothing around it. Offsets into the list therefore have to be patched before this
// call, not after.
Bytes CommentOf(FileType type, const Bytes& list) {
  switch (type) {
    case FileType::kVorbis: return Cat({Text("\x03vorbis"), list, {1}});
    case FileType::kOpus: return Cat({Text("OpusTags"), list});
    default: return list;
  }
}

// Vorbis has three header packets, the others two. The page and packet counts in the save tests
// rest on this difference.
std::vector<Bytes> HeadersOf(FileType type, const Bytes& comment) {
  std::vector<Bytes> h = {IdOf(type), comment};
  if (type == FileType::kVorbis) h.push_back(build::VorbisSetup());
  return h;
}

// A stream as an encoder writes it: the identification header on the first
// page, the other headers from the next, then one page per audio packet.
Bytes Stream(FileType type, const Bytes& comment, size_t audio = 3) {
  // One counter runs through all the page builders, so the audio pages carry on the numbering
  // where the headers stopped.
  uint32_t seq = 0;
  std::vector<Bytes> headers = HeadersOf(type, comment);
  Bytes out = build::Pages({headers[0]}, kSerial, seq, true);
  out = Cat({out, build::Pages(std::vector<Bytes>(headers.begin() + 1, headers.end()), kSerial, seq, false)});
  return Cat({out, build::AudioPages(build::AudioPackets(audio), kSerial, seq)});
}

// The comment list has the vendor "vendor 1.0" and, unless told otherwise, a three-letter title.
// Replacing "Old" by "New" thus keeps the packet size, and a longer title makes it grow.
Bytes SimpleStream(FileType type, const std::vector<std::string>& comments = {"TITLE=Old"}) {
  return Stream(type, CommentOf(type, build::CommentList("vendor 1.0", comments)));
}

// Goes straight to the container of the given type without recognising the bytes first, so a test
// can hand a reader headers that belong to another codec.
io::Result<formats::TaggedFile> ReadAs(FileType type, const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  return ContainerOf(type).read(stream, {});
}

// A failed read is returned as the error of the plan. The stream ends with this function, so
// whoever carries out the plan opens another one over the same bytes; the plan's kept ranges are
// offsets into them.
io::Result<Plan> PlanFor(FileType type, const tags::GenericTag& tag, const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  TF_ASSIGN_OR_RETURN(formats::TaggedFile file, ContainerOf(type).read(stream, {}));
  return PlanSaves(file, std::span(&tag, 1), stream);
}

// A failure is recorded and gives empty bytes instead of ending the test, because a helper with a
// return value cannot use the ASSERT macros.
Bytes Apply(const Plan& plan, const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  auto out = ApplyToMemory(plan, stream);
  EXPECT_TRUE(out.has_value());
  return out.has_value() ? *out : Bytes{};
}

// Read, plan and apply in one step, for tests that look only at the resulting bytes. The error
// text is evaluated only when the check fails, so a good plan is not asked for its error.
Bytes Save(FileType type, const tags::GenericTag& tag, const Bytes& bytes) {
  auto plan = PlanFor(type, tag, bytes);
  EXPECT_TRUE(plan.has_value()) << plan.error().Text();
  return plan.has_value() ? Apply(*plan, bytes) : Bytes{};
}

// Items go in with PushItem in the order given. The tag starts without anything from the file, so
// saving it drops the fields the file had, except the vendor, which the writer carries over.
tags::GenericTag Tag(std::initializer_list<std::pair<ItemKey, std::string>> items) {
  tags::GenericTag tag(tags::TagFormat::kVorbisComments);
  for (const auto& [k, v] : items) tag.PushItem(tags::Item::Text(k, v));
  return tag;
}

// The types a save test loops over when the rule under test holds for all three codecs.
constexpr FileType kTypes[] = {FileType::kVorbis, FileType::kOpus, FileType::kSpeex};

// ---------------------------------------------------------------------------
// Reading

Bytes LoadFixture(const std::string& name) {
  // A file that cannot be opened gives empty bytes, not an error; it then shows up in the
  // recognition check of the caller.
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The manifest also lists files of other formats; those are skipped. The count at the end keeps
// the test from passing when the manifest is empty or its type names no longer match.
TEST(OggRead, EveryFixtureMatchesItsManifest) {
  int files = 0;
  for (const testing::Json& entry : testing::Manifest().array) {
    const std::string& type_name = entry["type"].text;
    FileType type;
    if (type_name == "Vorbis") type = FileType::kVorbis;
    else if (type_name == "Opus") type = FileType::kOpus;
    else if (type_name == "Speex") type = FileType::kSpeex;
    else continue;
    SCOPED_TRACE(entry["file"].text);
    ++files;
    const Bytes bytes = LoadFixture(entry["file"].text);
    io::MemoryStream stream(bytes);
    // Recognition and reading share one stream, so the read has to work from wherever recognition
    // left the position.
    auto recognised = Recognise(stream);
    ASSERT_TRUE(recognised.has_value() && *recognised == type);
    auto file = formats::Read(stream, type);
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    ASSERT_EQ(file->tags.size(), 1u);
    const tags::GenericTag& tag = file->tags[0];
    // The manifest files the fields of Opus and Speex under "Vorbis" too, since all three use the
    // same kind of comments. A title may be spelled in either case there, and a file with neither
    // spelling skips the title check.
    const testing::Json& fields = entry["fields"]["Vorbis"];
    for (const char* key : {"title", "TITLE"}) {
      if (const testing::Json* t = fields.Find(key)) {
        EXPECT_EQ(tag.FirstText(ItemKey::kTitle), t->text);
      }
    }
    const testing::Json& pictures = entry["pictures"];
    ASSERT_EQ(tag.pictures().size(), pictures.array.size());
    for (size_t i = 0; i < pictures.array.size(); ++i)
      EXPECT_EQ(tag.pictures()[i].data.size(), static_cast<size_t>(pictures.array[i]["bytes"].number));
    // The vendor stands in for a missing ENCODER field.
    EXPECT_TRUE(tag.FirstText(ItemKey::kEncoderSoftware).has_value());
  }
  EXPECT_GE(files, 4);
}

TEST(OggRead, HeaderFaultsFailWithTheirTexts) {
  // Changes one byte and leaves the page checksum as it was. Each page altered this way therefore
  // has a wrong checksum, and the expected texts show that the magic and the version are looked at
  // before the checksum.
  auto with_page_byte = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const Bytes vorbis = SimpleStream(FileType::kVorbis);
  // The first page is 27 fixed bytes, one lacing value (the identification header is shorter than
  // 255 bytes) and the packet. Past the second page's own 28 bytes, offset 40 is byte 12 of the
  // comment packet: 7 for the signature, 4 for the vendor length, then the second letter of
  // "vendor 1.0". Changing it breaks nothing but the checksum, and cutting there leaves 12 bytes
  // of the packet.
  const size_t second_page = 27 + 1 + build::VorbisId().size();
  uint32_t seq = 0;
  const struct {
    const char* what;
    FileType type;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"identification header alone", FileType::kOpus, build::Pages({build::OpusHead()}, kSerial, seq, true),
       "\"OGG: Expected metadata packet\""},
      {"comment header without its signature", FileType::kOpus,
       Stream(FileType::kOpus, Cat({Text("OpusTogs"), build::CommentList("v", {})})),
       "Vorbis: \"File missing magic signature\""},
      {"Vorbis comment header of another packet type", FileType::kVorbis,
       Stream(FileType::kVorbis, Cat({Text("\x05vorbis"), build::CommentList("v", {})})),
       "Vorbis: \"File missing magic signature\""},
      {"a checksum that does not match", FileType::kVorbis, with_page_byte(vorbis, second_page + 40, 'X'),
       "Vorbis: \"OGG: Page checksum mismatch\""},
      {"second page of version 1", FileType::kVorbis, with_page_byte(vorbis, second_page + 4, 1),
       "Invalid stream structure version (Should always be 0)"},
      {"second page without magic", FileType::kVorbis, with_page_byte(vorbis, second_page, 'X'),
       "Page is missing a magic signature"},
      {"cut inside the comment header", FileType::kVorbis, Bytes(vorbis.data(), vorbis.data() + second_page + 40),
       "Too little data is available for the expected read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = ReadAs(c.type, c.bytes);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().Text(), c.text);
  }
  // Pages of another stream between the first page and the comment header:
  // a few are multiplexing, a file of them is not worth walking.
  for (size_t others : {size_t{1000}, size_t{1100}}) {
    // Two counters, because each stream numbers its own pages. With 1000 foreign pages in between
    // the read must succeed, with 1100 it must give up; the limit lies somewhere between the two.
    uint32_t a = 0, b = 0;
    Bytes bytes = build::Pages({build::OpusHead()}, kSerial, a, true);
    for (size_t i = 0; i < others; ++i) bytes = Cat({bytes, build::Pages({Bytes(1, 0)}, 77, b, i == 0)});
    bytes = Cat({bytes, build::Pages({CommentOf(FileType::kOpus, build::CommentList("v", {}))}, kSerial, a, false)});
    auto file = ReadAs(FileType::kOpus, bytes);
    EXPECT_EQ(file.has_value(), others == 1000) << others;
  }
  // A comment list whose count claims more than its bytes, and one whose
  // vendor runs past the packet.
  Bytes list = build::CommentList("v", {"A=1"});
  // The list is a 4-byte vendor length, the one byte "v", then the comment count, which puts the
  // count at offset 5. A count this large must end in a read error when the bytes run out.
  io::StoreU32Le(list.data() + 5, 0xFFFFFFFF);
  EXPECT_EQ(ReadAs(FileType::kSpeex, Stream(FileType::kSpeex, list)).error().Text(), "failed to fill whole buffer");
  list = build::CommentList("v", {});
  // Offset 0 is the vendor length: it now claims 1000 bytes in a packet that holds far fewer.
  io::StoreU32Le(list.data(), 1000);
  EXPECT_EQ(ReadAs(FileType::kOpus, Stream(FileType::kOpus, CommentOf(FileType::kOpus, list))).error().Text(),
            "failed to fill whole buffer");
}

TEST(OggRead, IdentificationHeadersAreChecked) {
  Bytes vorbis_v1 = build::VorbisId();
  // The type byte and "vorbis" take the first 7 bytes, so byte 7 is the low byte of the version,
  // which has to be 0.
  vorbis_v1[7] = 1;
  Bytes vorbis_no_framing = build::VorbisId();
  // The last byte of the identification header carries the framing bit; cleared, the header is not
  // valid.
  vorbis_no_framing.back() = 0;
  Bytes opus_no_channels = build::OpusHead();
  // After the 8 bytes of "OpusHead" come the version at 8 and the channel count at 9.
  opus_no_channels[9] = 0;
  Bytes opus_major_1 = build::OpusHead();
  // The upper four bits of the version byte are the major version, so 16 means major version 1
  // with minor version 0.
  opus_major_1[8] = 16;
  Bytes vorbis_short = build::VorbisId();
  vorbis_short.pop_back();
  Bytes opus_short = build::OpusHead();
  opus_short.pop_back();
  Bytes speex_no_rate = build::SpeexHeader();
  // The sample rate of a Speex header sits at 36, after the 8-byte signature, the 20-byte version
  // text and two 4-byte numbers.
  io::StoreU32Le(speex_no_rate.data() + 36, 0);
  const struct {
    FileType type;
    Bytes id;
  } cases[] = {{FileType::kVorbis, vorbis_v1},
               {FileType::kVorbis, vorbis_no_framing},
               {FileType::kVorbis, vorbis_short},
               {FileType::kOpus, opus_no_channels},
               {FileType::kOpus, opus_major_1},
               {FileType::kOpus, opus_short},
               {FileType::kSpeex, speex_no_rate},
               {FileType::kSpeex, build::OpusHead()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.id));
    uint32_t seq = 0;
    std::vector<Bytes> headers = HeadersOf(c.type, CommentOf(c.type, build::CommentList("v", {})));
    // Only the identification header is replaced and the page checksums are computed over the
    // result, so the failure can come from that header alone.
    headers[0] = c.id;
    const Bytes bytes = build::Pages(headers, kSerial, seq, true);
    auto file = ReadAs(c.type, bytes);
    ASSERT_FALSE(file.has_value());
    // Checks the kind of the error and the format it names, not its wording. The last case gives
    // an Opus header to the Speex reader, and the error must still name Speex.
    EXPECT_EQ(file.error().kind(), io::ErrorKind::kFileDecoding);
    EXPECT_EQ(file.error().source(), FileTypeName(c.type));
  }
}

// ---------------------------------------------------------------------------
// Saving

TEST(OggWrite, SameTagTwiceGivesTheSameFileAndKeepsTheAudioRangeUntouched) {
  for (FileType type : kTypes) {
    SCOPED_TRACE(FileTypeName(type));
    const Bytes original = SimpleStream(type);
    // The added artist makes the comment header grow, so it is padded, but it still fits on one
    // page. The page count stays the same and no audio page needs a new number.
    const tags::GenericTag tag = Tag({{ItemKey::kTitle, "New"}, {ItemKey::kTrackArtist, "Ann"}});
    auto plan = PlanFor(type, tag, original);
    ASSERT_TRUE(plan.has_value());
    // One page per header packet before and after: the audio pages are one
    // kept range without patches.
    const Piece& last = plan->pieces().back();
    EXPECT_TRUE(last.is_kept());
    EXPECT_EQ(last.patches, nullptr);
    EXPECT_EQ(last.rewrite, nullptr);
    EXPECT_EQ(last.source.end(), original.size());
    const Bytes once = Apply(*plan, original);
    // The second plan must see the padding written by the first save as part of the packet and
    // keep it. If it padded again, the file would grow with each save.
    auto again = PlanFor(type, tag, once);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->IsIdentity()) << "saving what the file holds rewrites it";

    const build::Seen seen = build::ReadAll(once, kSerial);
    // The independent reader got to the last byte, so no stray bytes lie behind the pages and the
    // checks below cover the whole file.
    ASSERT_EQ(seen.end, once.size());
    for (const auto& page : seen.pages) {
      EXPECT_TRUE(page.checksum_ok);
    }
    const Bytes& comment = seen.packets[1];
    if (type == FileType::kVorbis) {
      // The framing bit, then only the padding a grown header gets.
      auto framing = std::find_if(comment.rbegin(), comment.rend(), [](uint8_t b) { return b != 0; });
      ASSERT_NE(framing, comment.rend());
      EXPECT_EQ(*framing, 0x01);
    }
    EXPECT_EQ(seen.packets[0], IdOf(type));
    auto file = ReadAs(type, once);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->tags[0].FirstText(ItemKey::kTitle), "New");
    // The tag sets no encoder, so the old vendor text is carried over and read back as the
    // encoder.
    EXPECT_EQ(file->tags[0].FirstText(ItemKey::kEncoderSoftware), "vendor 1.0");
  }
}

TEST(OggWrite, ClearedTagLeavesVendorAndNoComments) {
  for (FileType type : kTypes) {
    const Bytes saved = Save(type, tags::GenericTag(tags::TagFormat::kVorbisComments), SimpleStream(type));
    const Bytes comment = build::ReadAll(saved, kSerial).packets[1];
    const Bytes list = build::CommentList("vendor 1.0", {});
    // Padded with zeros to the old packet's size.
    const size_t old_size = build::ReadAll(SimpleStream(type), kSerial).packets[1].size();
    // Dropping "TITLE=Old" frees 13 bytes, 4 for its length and 9 for the text, so 13 zeros
    // follow. In Vorbis the framing byte comes before them, directly after the list.
    const Bytes cleared = CommentOf(type, list);
    EXPECT_EQ(comment, Cat({cleared, testing::Zeros(old_size - cleared.size())})) << FileTypeName(type);
  }
}

TEST(OggWrite, VendorThatIsNoUtf8BecomesEmpty) {
  // The old packet has 21 bytes: 8 of signature, 4 and 5 for the vendor, 4 for the count. Without
  // the vendor text but with "TITLE=T" it needs 27, so it no longer fits in its old size.
  const Bytes original = Stream(FileType::kOpus, CommentOf(FileType::kOpus, build::CommentList("bad \xFF", {})));
  const Bytes saved = Save(FileType::kOpus, Tag({{ItemKey::kTitle, "T"}}), original);
  // The header grew: it gets the preferred padding.
  EXPECT_EQ(build::ReadAll(saved, kSerial).packets[1],
            Cat({CommentOf(FileType::kOpus, build::CommentList("", {"TITLE=T"})), testing::Zeros(1024)}));
}

TEST(OggWrite, OpusDataAfterTheCommentsIsKeptOnlyWhenItsFirstBitIsSet) {
  const struct {
    Bytes extra;
    // The first bit is the lowest one of the first byte. 0xFE has all the others set and is still
    // dropped, which shows that the byte being non-zero is not enough.
    Bytes kept;
  } cases[] = {{{0x01, 'a', 'b', 'c'}, {0x01, 'a', 'b', 'c'}}, {{0x00, 'a', 'b'}, {}}, {{0xFE}, {}}, {{}, {}}};
  for (const auto& c : cases) {
    const Bytes original =
        Stream(FileType::kOpus, Cat({Text("OpusTags"), build::CommentList("v", {"TITLE=Old"}), c.extra}));
    // Old and new title have the same length, so the bytes after the comments alone decide how
    // many zeros are expected: three for {0x00, 'a', 'b'}, none when the data is kept.
    const Bytes saved = Save(FileType::kOpus, Tag({{ItemKey::kTitle, "New"}}), original);
    // Zeros take the place of what is not kept: the packet keeps its size.
    EXPECT_EQ(build::ReadAll(saved, kSerial).packets[1],
              Cat({Text("OpusTags"), build::CommentList("v", {"TITLE=New"}), c.kept,
                   testing::Zeros(c.extra.size() - c.kept.size())}));
  }
}

// Pages a packet of `size` bytes needs at 32 lacing values a page.
size_t NewPagesFor(size_t size) { return size / kMaxNewPageBytes + 1; }

TEST(OggWrite, GrowingCommentHeaderShiftsTheFollowingPages) {
  for (FileType type : kTypes) {
    SCOPED_TRACE(FileTypeName(type));
    const Bytes original = SimpleStream(type);
    const build::Seen before = build::ReadAll(original, kSerial);
    // With one page per header packet this is also the index of the first audio packet, and is
    // used as such when the packets are compared further down.
    const size_t header_pages_before = type == FileType::kVorbis ? 3 : 2;

    tags::GenericTag tag = Tag({{ItemKey::kTitle, std::string(20000, 'x')}});
    auto plan = PlanFor(type, tag, original);
    ASSERT_TRUE(plan.has_value());
    // The audio is kept, renumbered by a rewrite of the kept range (nothing
    // held per page), never copied into new bytes.
    const Piece& last = plan->pieces().back();
    ASSERT_TRUE(last.is_kept());
    ASSERT_NE(last.rewrite, nullptr);
    EXPECT_EQ(last.patches, nullptr);
    // The kept range starts exactly at the first audio page and runs to the end of the file.
    EXPECT_EQ(last.source, (Region{before.pages[header_pages_before].offset, original.size() -
                                                                               before.pages[header_pages_before].offset}));
    const Bytes saved = Apply(*plan, original);

    const build::Seen after = build::ReadAll(saved, kSerial);
    ASSERT_EQ(after.end, saved.size());
    const size_t comment_size = after.packets[1].size();
    // The first page holds the identification header, and the Vorbis setup header gets a page of
    // its own. For Opus the comment packet is 20036 bytes plus 1024 of padding, 21060 in all. A
    // page of 32 lacing values holds 8160, so that takes three pages and moves the audio from
    // sequence 2 to 4.
    const size_t header_pages = 1 + NewPagesFor(comment_size) + (type == FileType::kVorbis ? 1 : 0);
    ASSERT_EQ(after.pages.size(), header_pages + 3);
    for (size_t i = 0; i < after.pages.size(); ++i) {
      SCOPED_TRACE(i);
      // Each audio page must be renumbered, not just the first one: a gap in the sequence tells a
      // decoder that pages were lost.
      EXPECT_EQ(after.pages[i].sequence, i);
      EXPECT_TRUE(after.pages[i].checksum_ok);
      // The limit on lacing values applies to newly written header pages. Kept audio pages may
      // have up to 255, as many as the format allows.
      EXPECT_LE(after.pages[i].segments, i < header_pages ? kMaxNewPageSegments : 255u);
    }
    // The audio pages differ from the old ones in sequence and checksum only.
    for (size_t i = 0; i < 3; ++i) {
      const auto& was = before.pages[header_pages_before + i];
      const auto& now = after.pages[header_pages + i];
      EXPECT_EQ(now.size, was.size);
      EXPECT_EQ(now.granule, was.granule);
      EXPECT_EQ(now.flags, was.flags);
    }
    // Compares the audio contents too, since the loop above looks only at page fields. Header
    // packets are left out because the comment header has changed.
    EXPECT_TRUE(std::equal(before.packets.begin() + static_cast<std::ptrdiff_t>(header_pages_before),
                           before.packets.end(), after.packets.begin() + static_cast<std::ptrdiff_t>(header_pages_before),
                           after.packets.end()));
    auto file = ReadAs(type, saved);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->tags[0].FirstText(ItemKey::kTitle), std::string(20000, 'x'));

    // Shrinking back pads the packet to the size it had: the pages stay,
    // and so does the audio behind them.
    const Bytes back = Save(type, Tag({{ItemKey::kTitle, "Old"}}), saved);
    ASSERT_EQ(back.size(), saved.size());
    const size_t audio = after.pages[header_pages].offset;
    // Equal down to sequence numbers and checksums, as the shrunken header still fills as many
    // pages as before.
    EXPECT_TRUE(std::equal(back.begin() + static_cast<std::ptrdiff_t>(audio), back.end(),
                           saved.begin() + static_cast<std::ptrdiff_t>(audio)));
    auto shrunk = ReadAs(type, back);
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(shrunk->tags[0].FirstText(ItemKey::kTitle), "Old");
  }
}

TEST(OggWrite, CoverSpanningManyPagesReadsBack) {
  tags::Picture cover;
  cover.type_code = 3;
  cover.mime = tags::MimeType{tags::MimeKind::kPng, {}};
  cover.description = "Front";
  // The shift term makes each run of 256 bytes differ from the others, as 60000 is below 65536.
  // Pages lost, doubled or swapped on the way would thus change the picture.
  for (size_t i = 0; i < 60000; ++i) cover.data.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
  tags::GenericTag tag = Tag({{ItemKey::kTitle, "With cover"}});
  tag.pictures().push_back(cover);

  const Bytes saved = Save(FileType::kOpus, tag, SimpleStream(FileType::kOpus));
  const build::Seen seen = build::ReadAll(saved, kSerial);
  const size_t comment_pages = NewPagesFor(seen.packets[1].size());
  // The picture becomes about 80000 characters of base64, which at 8160 bytes a page needs ten
  // pages. The check makes sure the loop below really sees pages in the middle of a packet.
  ASSERT_GE(comment_pages, 10u);
  for (size_t i = 1; i <= comment_pages; ++i) {
    SCOPED_TRACE(i);
    const auto& page = seen.pages[i];
    // Only the page where the packet starts lacks the continued flag. A granule position belongs
    // to a packet that ends on the page, so the pages before the last carry the marker for none,
    // and the last has 0 as header pages do.
    EXPECT_EQ(page.flags, i == 1 ? 0 : kContinued);
    EXPECT_EQ(page.granule, i == comment_pages ? 0 : kNoPacketEnds);
    EXPECT_TRUE(page.checksum_ok);
  }
  auto file = ReadAs(FileType::kOpus, saved);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->tags[0].pictures().size(), 1u);
  EXPECT_EQ(file->tags[0].pictures()[0], cover);
}

// A stream that cannot lend its bytes, as a file cannot: reading goes
// through the window then.
using NoViewStream = tagforge::testing::CopyingStream;

TEST(OggRead, HeaderPacketsLargerThanTheReadWindowReadAsInMemory) {
  tags::GenericTag tag = Tag({{ItemKey::kTitle, "Window"}});
  tags::Picture cover;
  cover.mime = tags::MimeType{tags::MimeKind::kJpeg, {}};
  for (size_t i = 0; i < 200000; ++i) cover.data.push_back(static_cast<uint8_t>(i * 13 + (i >> 9)));
  tag.pictures().push_back(cover);
  for (FileType type : kTypes) {
    SCOPED_TRACE(FileTypeName(type));
    const Bytes saved = Save(type, tag, SimpleStream(type));
    NoViewStream stream(saved);
    auto file = ContainerOf(type).read(stream, {});
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    // The read from memory serves as the reference for the whole tag. The picture is also compared
    // with the original data, so a mistake shared by both ways of reading would still show.
    EXPECT_EQ(file->tags[0], ReadAs(type, saved)->tags[0]);
    ASSERT_EQ(file->tags[0].pictures().size(), 1u);
    EXPECT_EQ(file->tags[0].pictures()[0].data, cover.data);
  }
}

TEST(OggRead, TextsAndPicturesKeepTheirBytesOnceTheHeaderBuffersAreReused) {
  // The comment header goes back to the buffer pool when the read ends; what
  // the tag holds must be its own, not views into that buffer.
  const std::string long_text(100000, 'L');
  tags::Picture cover;
  cover.mime = tags::MimeType{tags::MimeKind::kPng, {}};
  cover.data.assign(90000, 0x5A);
  // The field is put together by hand and placed in the built stream directly, so this test
  // depends on reading alone and not on a save.
  const std::string picture = "METADATA_BLOCK_PICTURE=" + tags::Base64Encode(tags::RenderFlacPicture(cover));
  for (FileType type : kTypes) {
    SCOPED_TRACE(FileTypeName(type));
    const Bytes file = SimpleStream(type, {"TITLE=" + long_text, picture, "ARTIST=a"});
    auto read = ReadAs(type, file);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    // Takes buffers of several sizes from the pool, so that one which held the comment header is
    // likely to be among them, and fills each with a byte found neither in the title nor in the
    // picture. Text or picture data still pointing there would then fail the comparisons below.
    // The order matters: overwrite first, compare after.
    for (size_t size : {file.size(), file.size() / 2, cover.data.size()}) {
      std::vector<uint8_t> reused = io::TakeBuffer(size);
      std::fill(reused.begin(), reused.end(), 0xEE);
      io::GiveBackBuffer(std::move(reused));
    }
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTitle), long_text);
    EXPECT_EQ(read->tags[0].FirstText(ItemKey::kTrackArtist), "a");
    ASSERT_EQ(read->tags[0].pictures().size(), 1u);
    EXPECT_EQ(read->tags[0].pictures()[0], cover);
  }
}

TEST(OggWrite, PacketOfWholeSegmentsEndsWithAZeroLacingValue) {
  // "TITLE=", the value and the padding a grown header gets make a comment
  // header of exactly 6 * 255 bytes.
  const std::string vendor = "vendor 1.0";
  // Signature 8, vendor length 4, vendor 10, count 4, field length 4 and "TITLE=" 6 give 36. The
  // title then gets 1530 - 1024 - 36 = 470 letters.
  const size_t fixed = 8 + 4 + vendor.size() + 4 + 4 + 6;
  const std::string title(6 * 255 - 1024 - fixed, 't');
  const Bytes saved = Save(FileType::kOpus, Tag({{ItemKey::kTitle, title}}), SimpleStream(FileType::kOpus));
  const build::Seen seen = build::ReadAll(saved, kSerial);
  ASSERT_EQ(seen.packets[1].size(), 6u * 255);
  // A packet ends at the first lacing value below 255. 1530 bytes give six values of 255, so a
  // seventh of 0 has to follow; without it the packet would run on into the next page.
  EXPECT_EQ(seen.pages[1].segments, 7u);
  // The lacing table starts after the 27 fixed bytes, so this is its seventh entry.
  EXPECT_EQ(saved[seen.pages[1].offset + 27 + 6], 0);
  auto file = ReadAs(FileType::kOpus, saved);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->tags[0].FirstText(ItemKey::kTitle), title);
}

TEST(OggWrite, AudioSharingTheLastHeaderPageIsCarriedOver) {
  // The setup header, a whole audio packet and the start of one that goes
  // on to the next page, all on one page.
  const Bytes comment = CommentOf(FileType::kVorbis, build::CommentList("v", {"TITLE=Old"}));
  const Bytes setup = build::VorbisSetup();
  const Bytes audio1(300, 0xA1), audio2(700, 0xA2);
  uint32_t seq = 0;
  Bytes stream = build::Pages({build::VorbisId()}, kSerial, seq, true);
  stream = Cat({stream, build::Pages({comment}, kSerial, seq, false)});
  build::PageFields shared;
  shared.serial = kSerial;
  // Numbered by hand, because these pages are not built by the helper that advances the counter.
  shared.sequence = seq++;
  shared.granule = 512;
  // The 300 bytes of the first audio packet give 255 and 45, which ends it. The two values of 255
  // for the second one leave it open after 510 bytes, and the remaining 190 go on the next page.
  // The granule of 512 belongs to the first audio packet, the last to end here.
  shared.lacing = Cat({build::Lacing(setup.size()), build::Lacing(audio1.size()), {255, 255}});
  shared.body = Cat({setup, audio1, Bytes(audio2.begin(), audio2.begin() + 510)});
  build::PageFields rest;
  rest.serial = kSerial;
  rest.sequence = seq++;
  rest.flags = kContinued | kEndOfStream;
  rest.granule = 1024;
  rest.lacing = build::Lacing(190);
  rest.body = Bytes(audio2.begin() + 510, audio2.end());
  stream = Cat({stream, build::Page(shared), build::Page(rest)});

  const Bytes saved = Save(FileType::kVorbis, Tag({{ItemKey::kTitle, "New"}}), stream);
  const build::Seen seen = build::ReadAll(saved, kSerial);
  ASSERT_EQ(seen.end, saved.size());
  ASSERT_EQ(seen.packets.size(), 5u);
  EXPECT_EQ(seen.packets[2], setup);
  EXPECT_EQ(seen.packets[3], audio1);
  EXPECT_EQ(seen.packets[4], audio2);
  // The setup header ends its page; the audio follows on a page of its own
  // with the old granule; the continued page after it is renumbered.
  ASSERT_EQ(seen.pages.size(), 5u);
  EXPECT_EQ(seen.pages[2].granule, 0u);
  EXPECT_EQ(seen.pages[3].granule, 512u);
  // The new audio page begins with a whole packet, so it must not be marked as continued although
  // the page after it is.
  EXPECT_EQ(seen.pages[3].flags, 0);
  EXPECT_EQ(seen.pages[4].flags, kContinued | kEndOfStream);
  for (size_t i = 0; i < seen.pages.size(); ++i) {
    // Splitting the shared page adds one, so the last page goes from sequence 3 to 4 and needs a
    // new checksum as well.
    EXPECT_EQ(seen.pages[i].sequence, i);
    EXPECT_TRUE(seen.pages[i].checksum_ok);
  }
  // After the first save the setup header ends its own page, so there is nothing left to split and
  // a second save gives identical bytes.
  EXPECT_EQ(Save(FileType::kVorbis, Tag({{ItemKey::kTitle, "New"}}), saved), saved);
}

TEST(OggWrite, OnlyTheFirstStreamOfAMultiplexedFileIsRewritten) {
  // Stream A (ours) and stream B interleaved: A's BOS, B's BOS, A's comment
  // header, B's second page, then audio of both.
  constexpr uint32_t kOther = 0x9999;
  uint32_t a = 0, b = 0;
  const Bytes a_bos = build::Pages({build::OpusHead()}, kSerial, a, true);
  const Bytes b_bos = build::Pages({Text("other codec head")}, kOther, b, true);
  const Bytes a_comment = build::Pages({CommentOf(FileType::kOpus, build::CommentList("v", {}))}, kSerial, a, false);
  const Bytes b_second = build::Pages({Text("other codec second")}, kOther, b, false);
  const Bytes a_audio = build::AudioPages(build::AudioPackets(2), kSerial, a);
  const Bytes b_audio = build::AudioPages(build::AudioPackets(2, 50), kOther, b);
  const Bytes original = Cat({a_bos, b_bos, a_comment, b_second, a_audio, b_audio});

  // With 5 letters the padded comment header still fits on one page and the audio keeps its
  // numbers. With 30000 it takes four pages, so our audio pages are renumbered while those of the
  // other stream in between must stay as they are.
  for (size_t title : {size_t{5}, size_t{30000}}) {
    SCOPED_TRACE(title);
    const Bytes saved = Save(FileType::kOpus, Tag({{ItemKey::kTitle, std::string(title, 'y')}}), original);
    const build::Seen ours = build::ReadAll(saved, kSerial);
    ASSERT_EQ(ours.end, saved.size());
    // B's pages are there byte for byte, in their order, B's BOS before
    // any page that is not one.
    const build::Seen theirs = build::ReadAll(saved, kOther);
    EXPECT_EQ(theirs.packets, build::ReadAll(original, kOther).packets);
    size_t at = 0;
    for (const Bytes& page : {b_bos, b_second, b_audio}) {
      // Each search starts where the previous match was found, so the pages must appear in this
      // order and not merely somewhere. Comparing whole pages also covers their sequence numbers
      // and checksums.
      auto found = std::search(saved.begin() + static_cast<std::ptrdiff_t>(at), saved.end(), page.begin(), page.end());
      ASSERT_NE(found, saved.end());
      at = static_cast<size_t>(found - saved.begin());
    }
    bool seen_non_bos = false;
    uint32_t next = 0;
    // The page list holds the pages of both streams, so the serial is checked before counting,
    // while checksums and the order of the first pages are checked for all.
    for (const auto& page : ours.pages) {
      EXPECT_TRUE(page.checksum_ok);
      if (!(page.flags & kBeginOfStream)) {
        seen_non_bos = true;
      } else {
        EXPECT_FALSE(seen_non_bos);
      }
      if (page.serial == kSerial) {
        EXPECT_EQ(page.sequence, next++);
      }
    }
    auto file = ReadAs(FileType::kOpus, saved);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->tags[0].FirstText(ItemKey::kTitle), std::string(title, 'y'));
  }
}

TEST(OggWrite, BytesAfterTheLastReadablePageAreKept) {
  // Starts like a page but has version 1, where only 0 is valid, so the walk over the pages has to
  // stop there and leave the rest alone.
  const Bytes junk = Cat({Text("OggS"), {1}, Text(" not a page, and more trailing bytes")});
  // "zzz" is as long as "Old" and moves nothing. The 20000 letters cause a renumbering that runs
  // right up to the trailing bytes and must not change them.
  for (size_t title : {size_t{3}, size_t{20000}}) {
    const Bytes original = Cat({SimpleStream(FileType::kSpeex), junk});
    const Bytes saved = Save(FileType::kSpeex, Tag({{ItemKey::kTitle, std::string(title, 'z')}}), original);
    const build::Seen seen = build::ReadAll(saved, kSerial);
    EXPECT_EQ(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(seen.end), saved.end()), junk);
    for (const auto& page : seen.pages) {
      EXPECT_TRUE(page.checksum_ok);
    }
  }
}

// The renumbering is carried out while the plan's bytes go by, in steps of
// any size: a step may end inside a page header, between a page's sequence
// number and its checksum, or hold many pages; a save into a new file, in
// place (moving the pages either way) and a read through PlanView must all
// give what the plan gives in memory.
TEST(OggWrite, RenumberedPagesComeOutTheSameWhateverTheSteps) {
  constexpr uint32_t kOther = 0x7777;
  // Ours and another stream's pages interleaved, runs of pages of one size
  // and pages of many sizes, then bytes that are no page.
  const auto original_with = [&](size_t title) {
    uint32_t a = 0, b = 0;
    const Bytes head = build::Pages({build::OpusHead()}, kSerial, a, true);
    const Bytes comment = build::Pages(
        {CommentOf(FileType::kOpus, build::CommentList("v", {"TITLE=" + std::string(title, 't')}))}, kSerial, a, false);
    std::vector<Bytes> parts = {head, comment};
    for (size_t i = 0; i < 60; ++i) {
      // The first 30 packets have the same size. After that the remainder is taken before the 1 is
      // added, so sizes range from 1 to 400: i = 30 gives 1110 % 400 + 1 = 311.
      parts.push_back(build::AudioPages(build::AudioPackets(1, i < 30 ? 1 : 1 + 37 * i % 400), kSerial, a));
      // Puts a page of the other stream after every seventh of ours, starting at i = 3, nine in
      // all. They interrupt the renumbering but must pass through unchanged.
      if (i % 7 == 3) parts.push_back(build::AudioPages(build::AudioPackets(1, 20 + i), kOther, b));
    }
    parts.push_back(Cat({Text("OggS"), {1}, Text(" trailing bytes")}));
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const struct {
    const char* what;
    size_t old_title, new_title;
  } cases[] = {
      {"the header grows: the pages move towards the end", 5, 30000},
      {"the header shrinks past its kept padding: towards the start", 3 << 19, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes original = original_with(c.old_title);
    auto plan = PlanFor(FileType::kOpus, Tag({{ItemKey::kTitle, std::string(c.new_title, 'n')}}), original);
    ASSERT_TRUE(plan.has_value());
    // Without a rewrite on the last piece the comparisons below would pass without any renumbering
    // being tested.
    ASSERT_NE(plan->pieces().back().rewrite, nullptr);
    // The result in memory is the reference for the other ways of saving, so its numbering and
    // checksums are verified with the independent reader before it is used.
    const Bytes expected = Apply(*plan, original);
    const build::Seen ours = build::ReadAll(expected, kSerial);
    uint32_t next = 0;
    for (const auto& page : ours.pages) {
      EXPECT_TRUE(page.checksum_ok);
      if (page.serial == kSerial) {
        EXPECT_EQ(page.sequence, next++);
      }
    }
    EXPECT_EQ(build::ReadAll(expected, kOther).packets, build::ReadAll(original, kOther).packets);
    EXPECT_EQ(Bytes(expected.end() - 16, expected.end()), Bytes(original.end() - 16, original.end()));

    testing::TempDir dir;
    const std::string text(original.begin(), original.end());
    // The sequence number fills bytes 18 to 21 of a page header and the checksum bytes 22 to 25.
    // Steps of 1 and 5 end inside these fields, and 26 is one short of the fixed header. The
    // checksum covers the body that follows it, so a small step has to deliver it before the body
    // has gone by.
    for (size_t window : {size_t{1}, size_t{5}, size_t{26}, size_t{31}, size_t{1000}, kCommitWindow}) {
      SCOPED_TRACE(window);
      // Written afresh for each step size, because the save in place further down overwrites it.
      const std::string source = dir.Write("source", text);
      const std::string target = dir.Write("target", "");
      int in = ::open(source.c_str(), O_RDWR);
      int out = ::open(target.c_str(), O_RDWR);
      // Has to come before the save in place: both read the old bytes from the same file, and the
      // second one replaces them.
      ASSERT_TRUE(CommitToNewFile(*plan, in, out, window).has_value());
      EXPECT_TRUE(testing::BytesOf(testing::ReadFileText(target)) == expected);
      ASSERT_TRUE(CommitToFile(*plan, in, window).has_value());
      // Comparing the whole file also checks its length, so a save that makes the file shorter
      // must cut off the old end.
      EXPECT_TRUE(testing::BytesOf(testing::ReadFileText(source)) == expected);
      ::close(in);
      ::close(out);

      io::MemoryStream stream{Bytes(original)};
      PlanView view(stream, *plan);
      Bytes read(expected.size());
      for (size_t at = 0; at < read.size(); at += window) {
        const size_t n = std::min(window, read.size() - at);
        // Seeks before each read although the reads follow one another, so the view must go on
        // correctly after a seek to where it already stands.
        ASSERT_TRUE(view.SeekTo(at).has_value());
        ASSERT_TRUE(view.ReadExact(std::span(read).subspan(at, n)).has_value());
      }
      EXPECT_TRUE(read == expected);
    }
    // Back and forth through the view: each read starts a walk of its own
    // where it must.
    io::MemoryStream stream{Bytes(original)};
    PlanView view(stream, *plan);
    // The first read ends exactly at the last byte, and the next goes back to the start. The reads
    // in the middle begin at positions unrelated to page boundaries, so the bytes of a page must
    // come out right when the read starts partway through it.
    for (size_t at : {expected.size() - 40, size_t{0}, expected.size() / 2, expected.size() / 3}) {
      Bytes part(40);
      ASSERT_TRUE(view.SeekTo(at).has_value());
      ASSERT_TRUE(view.ReadExact(part).has_value());
      EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + static_cast<std::ptrdiff_t>(at)));
    }
  }
}

TEST(OggWrite, UnlistedFieldsAndRepeatedFieldsSurviveATitleWrite) {
  const Bytes original = SimpleStream(
      FileType::kOpus, {"TITLE=Old", "R128_TRACK_GAIN=-512", "ARTIST=A", "ARTIST=B", "MUSICBRAINZ_TRACKID=xyz"});
  auto file = ReadAs(FileType::kOpus, original);
  ASSERT_TRUE(file.has_value());
  // Starts from the tag as read, not an empty one: saving writes what the tag holds, so fields to
  // be kept have to be in it.
  tags::GenericTag tag = file->tags[0];
  // AddItem has to replace the title that is already there; the last check of the test finds no
  // trace of the old one.
  tag.AddItem(tags::Item::Text(ItemKey::kTitle, "New"));
  const Bytes saved = Save(FileType::kOpus, tag, original);
  const Bytes comment = build::ReadAll(saved, kSerial).packets[1];
  // Searches the raw packet instead of reading the file again, so the field names and values must
  // be written exactly as they were.
  const std::string text(comment.begin(), comment.end());
  for (const char* field : {"R128_TRACK_GAIN=-512", "ARTIST=A", "ARTIST=B", "MUSICBRAINZ_TRACKID=xyz", "TITLE=New"})
    EXPECT_NE(text.find(field), std::string::npos) << field;
  EXPECT_EQ(text.find("TITLE=Old"), std::string::npos);
}

TEST(OggWrite, AStreamOfHeadersOnlyKeepsItsEndOfStreamFlag) {
  uint32_t seq = 0;
  Bytes original = build::Pages({build::OpusHead()}, kSerial, seq, true);
  build::PageFields last;
  last.serial = kSerial;
  last.sequence = seq;
  // The comment header is on the last page of the stream, so the page that carries the end flag is
  // itself rewritten.
  last.flags = kEndOfStream;
  last.body = CommentOf(FileType::kOpus, build::CommentList("v", {}));
  last.lacing = build::Lacing(last.body.size());
  original = Cat({original, build::Page(last)});
  for (size_t title : {size_t{3}, size_t{20000}}) {
    const Bytes saved = Save(FileType::kOpus, Tag({{ItemKey::kTitle, std::string(title, 'e')}}), original);
    const build::Seen seen = build::ReadAll(saved, kSerial);
    // With 20000 letters the comment header spreads over three pages, which makes four with the
    // first. The flag must then be on index 3 alone: on an earlier page it would end the stream
    // too soon.
    for (size_t i = 0; i < seen.pages.size(); ++i)
      EXPECT_EQ((seen.pages[i].flags & kEndOfStream) != 0, i + 1 == seen.pages.size()) << i;
  }
}

}  // namespace
}  // namespace tagforge::formats::ogg
