// SPDX-License-Identifier: MIT
// Hostile inputs, container by container: sizes that wrap 32 or 64 bits,
// lengths past the end, zero sizes and files cut at the end of each header.
// Every row must fail to load with the fixed reading text and nothing else
// (the sanitizer build turns any stray access into a failure too).
//
// A container that learns to read adds a function that builds its rows and
// one line in kContainers; the shared builders below make most rows one line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ogg_builders.h"
#include "support/riff_bytes.h"
#include "support/byte_builders.h"
#include "support/mp4_builders.h"
#include "io/byte_writer.h"
#include "formats/formats.h"
#include "util/operations.h"

namespace tagforge::util {
namespace {

using testing::BeChunk;
using testing::Cat;
using testing::ChunkOf;
using testing::Form;
using testing::LeChunk;
using testing::MacHeader;
using testing::Riff;
using testing::WavPackBlock;
using testing::Text;
using testing::Zeros;
using Bytes = testing::Bytes;

// One input file and its label. `what` is handed to SCOPED_TRACE, so a failing row is told apart
// by this text alone. `bytes` is the complete file image, not a fragment to be wrapped later.
struct Row {
  std::string what;
  Bytes bytes;
};
using Rows = std::vector<Row>;

// ---------------------------------------------------------------------------
// Builders shared by the containers.

Bytes U32Le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// `bytes` with four bytes at `at` replaced by `value`, little-endian.
Bytes WithU32Le(Bytes bytes, size_t at, uint32_t value) {
  // `at` + 4 must not exceed the size, since std::copy writes without a bounds check. `bytes`
  // comes in by value, so the caller's stream (`mac` in ApeRows) stays intact and can be patched
  // again for the next row.
  Bytes v = U32Le(value);
  std::copy(v.begin(), v.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The first `n` bytes.
Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

// An ID3v2 header with the given raw size bytes (not necessarily synchsafe).
Bytes Id3v2Header(uint8_t major, uint8_t flags, std::array<uint8_t, 4> size) {
  // Ten bytes: marker, major version, revision 0, flags, size. A synchsafe size has 7 bits per
  // byte, so {0x7F, 0x7F, 0x7F, 0x7F} claims 2^28 - 1 bytes, while 0xFF sets the high bits that
  // the format keeps clear.
  return Cat({Text("ID3"), {major, 0, flags}, {size[0], size[1], size[2], size[3]}});
}

// One APE text item, with its declared value size free to lie.
Bytes ApeItem(std::string_view key, std::string_view value, uint32_t declared_size) {
  // The order is value size, item flags, key, a zero byte, value. Only the size field follows
  // `declared_size`; the value is written as given. ApeItem("Title", "x", 1) takes 4 + 4 + 5 + 1 +
  // 1 = 15 bytes.
  return Cat({U32Le(declared_size), U32Le(0), Text(key), {0}, Text(value)});
}

// An APE footer (or header, with the header flags) with the fields as given.
Bytes ApeFrame(uint32_t size, uint32_t count, uint32_t flags) {
  // A frame is 8 + 4 + 4 + 4 + 4 + 8 = 32 bytes, with 2000 as the tag version. The sums with 32 in
  // EndApeRows rely on this length.
  return Cat({Text("APETAGEX"), U32Le(2000), U32Le(size), U32Le(count), U32Le(flags), Zeros(8)});
}

// Bit 31 says that the tag has a header, and bit 29 that this frame is that header. The footer's
// value below therefore differs in bit 29 alone.
constexpr uint32_t kApeHeaderFlags = 0xA0000000u;
constexpr uint32_t kApeFooterFlags = 0x80000000u;

// Rows for the leading ID3v2 tags of a container whose stream `body` follows
// them; `body` alone must read.
Rows LeadingId3v2Rows(const Bytes& body) {
  // A well-formed tag to stand in front of a bad one, so that the second tag's size gets checked
  // and not just the first's. The two rows that are a bare header leave `body` out on purpose: its
  // bytes would supply the one missing byte, or the ten of the missing footer. Flag 0x40 means
  // compression in version 2.2 but an extended header in 2.3 and 2.4.
  const Bytes good = testing::Id3v24Title("lead");
  return {
      {"ID3v2 claiming 256 MiB", Cat({Id3v2Header(4, 0, {0x7F, 0x7F, 0x7F, 0x7F}), body})},
      {"ID3v2 size bytes all 0xFF", Cat({Id3v2Header(3, 0, {0xFF, 0xFF, 0xFF, 0xFF}), body})},
      {"ID3v2 size one past the end", Cat({Id3v2Header(4, 0, {0, 0, 0, 1})})},
      {"ID3v2.4 footer flag with no room for the footer", Cat({Id3v2Header(4, 0x10, {0, 0, 0, 0})})},
      {"second ID3v2 claiming 256 MiB", Cat({good, Id3v2Header(4, 0, {0x7F, 0x7F, 0x7F, 0x7F}), body})},
      {"ID3v2 of version 5", Cat({testing::Id3v2Tag(5, Zeros(20)), body})},
      {"compressed ID3v2.2", Cat({testing::Id3v2Tag(2, Zeros(20), 0x40), body})},
      {"ID3v2.3 extended header of 4 GiB",
       Cat({testing::Id3v2Tag(3, Cat({{0xFF, 0xFF, 0xFF, 0xFF}, Zeros(20)}), 0x40), body})},
      {"ID3v2.4 extended header larger than the tag",
       Cat({testing::Id3v2Tag(4, Cat({{0x7F, 0x7F, 0x7F, 0x7F}, Zeros(20)}), 0x40), body})},
  };
}

// Rows for an APE tag at the end of a container whose stream is `body`.
Rows EndApeRows(const Bytes& body) {
  // An honest item of 15 bytes. The damaged items passed to `tag` below are 15 bytes long too
  // ("Titlexy" without a terminator is 4 + 4 + 7), so `size` stays true for them and the item is
  // the only thing wrong.
  const Bytes item = ApeItem("Title", "x", 1);
  // An APE tag's size counts the items and the footer but not the header: 15 + 32 = 47 here.
  const uint32_t size = static_cast<uint32_t>(item.size() + 32);
  // The header keeps the true `size` whatever the footer claims, while `count` goes into both
  // frames so that the two agree on it.
  auto tag = [&](uint32_t footer_size, uint32_t count, const Bytes& items) {
    return Cat({body, ApeFrame(size, count, kApeHeaderFlags), items, ApeFrame(footer_size, count, kApeFooterFlags)});
  };
  // 0xFFFFFFE0 + 32 is exactly 2^32, which is 0 in 32-bit arithmetic. The size reaching before the
  // start is one more than stream, item and footer hold together. In "one past its region" the
  // second value byte would be the 'A' of the footer's marker: it exists in the file, so a check
  // against the file's end alone would let it through.
  return {
      {"APE footer size 0", tag(0, 1, item)},
      {"APE footer size 31", tag(31, 1, item)},
      {"APE footer size 0xFFFFFFFF", tag(0xFFFFFFFFu, 1, item)},
      {"APE footer size that reaches 2^32 with the header", tag(0xFFFFFFE0u, 1, item)},
      {"APE footer size reaching before the start of the stream",
       Cat({body, item, ApeFrame(static_cast<uint32_t>(body.size() + item.size() + 32 + 1), 1, 0)})},
      {"APE item count 0xFFFFFFFF", tag(size, 0xFFFFFFFFu, item)},
      {"APE item count 1 in a tag of no items", Cat({body, ApeFrame(32, 1, 0)})},
      {"APE item value size 0xFFFFFFFF", tag(size, 1, ApeItem("Title", "x", 0xFFFFFFFFu))},
      {"APE item value size 0xFFFFFFF0", tag(size, 1, ApeItem("Title", "x", 0xFFFFFFF0u))},
      {"APE item value one past its region", tag(size, 1, ApeItem("Title", "x", 2))},
      {"APE item key without its terminator", tag(size, 1, Cat({U32Le(1), U32Le(0), Text("Titlexy")}))},
  };
}

// Rows cutting `whole` after each of `cuts` bytes.
Rows CutRows(const char* what, const Bytes& whole, std::initializer_list<std::pair<const char*, size_t>> cuts) {
  // Each cut must lie within `whole`, because Cut builds its copy from iterators without checking.
  // The cuts are offsets from the start of `whole`, including any tag placed in front of the
  // stream.
  Rows out;
  for (const auto& [where, n] : cuts) out.push_back({std::string(what) + " cut " + where, Cut(whole, n)});
  return out;
}

// `more` is the function's own copy, so moving the rows out of it leaves nothing of the caller's
// half empty.
void Append(Rows& to, Rows more) {
  for (Row& r : more) to.push_back(std::move(r));
}

// ---------------------------------------------------------------------------
// Streams of each container, as small as reading accepts.

Bytes Sv7Stream() { return testing::Sv7Header(0x17); }

// "MPCK", a packet before the stream header, the stream header, the end.
Bytes Sv8Stream(const Bytes& first_packet = Cat({Text("RG"), {4, 1}})) {
  // An SV8 packet size counts the key and the size byte as well as the payload: 2 + 1 + 9 = 12
  // here, 4 for the default "RG" packet with one byte, 3 for the empty "SE". The top three bits of
  // 0x60 are the sample rate index, 3; the row with 0xE0 in its place makes it 7.
  Bytes sh = Cat({Text("SH"), {12, 0, 0, 0, 0, 8, 0x40, 0x00, 0x60, 0x00}});
  return Cat({Text("MPCK"), first_packet, sh, Text("SE"), {3}});
}


// PCM, one channel, 0x1F40 = 8000 Hz, 0x3E80 = 16000 bytes per second, 2 bytes per frame, 16 bits.
// The fields agree with each other (8000 * 2 = 16000), so a row built on them fails for its own
// damage.
Bytes WavFmt() { return LeChunk("fmt ", Cat({{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0}})); }
Bytes WavStream(const Bytes& more = {}) {
  // `more` goes between fmt and data, so a reader walking the chunks in order meets the damaged
  // chunk before the audio. The 16 data bytes are 8 frames, 1 ms at 8000 Hz.
  return Riff(Cat({WavFmt(), more, LeChunk("data", Zeros(16))}));
}
// One channel, 8 frames, 16 bits, then the rate as an 80-bit float. Exponent 0x400B - 0x3FFF = 12
// and mantissa 0xFA / 0x80 = 1.953125 give 1.953125 * 4096 = 8000 Hz. The seven zeros finish the
// mantissa and bring the body to 18 bytes.
Bytes AiffComm() { return BeChunk("COMM", Cat({{0, 1, 0, 0, 0, 8, 0, 16, 0x40, 0x0B, 0xFA}, Zeros(7)})); }
Bytes AiffStream(const Bytes& more = {}) {
  // SSND starts with 8 bytes of offset and block size, so 24 bytes leave 16 of audio: the 8 frames
  // of 2 bytes that COMM declares.
  return Form(Cat({AiffComm(), more, BeChunk("SSND", Zeros(24))}));
}

// ---------------------------------------------------------------------------
// The rows of each container.

Rows MpegRows() {
  const Bytes frames = testing::MpegFrames(4);
  const Bytes id3 = testing::Id3v24Title("lead");
  Rows rows = LeadingId3v2Rows(frames);
  Append(rows, EndApeRows(frames));
  // In the frame rows a single field is bad. 0xE3 0x08 is layer III with bit rate index 0, the
  // free rate; 0xE1 0x18 has a usable index but layer bits 00, which are reserved. The zeros that
  // follow hold no other sync for a search to settle on.
  Append(rows, {
      {"leading APE header size 0xFFFFFFFF", Cat({id3, ApeFrame(0xFFFFFFFFu, 0, kApeHeaderFlags), frames})},
      {"leading APE header size 0", Cat({id3, ApeFrame(0, 0, kApeHeaderFlags), frames})},
      {"frames of the free bit rate", Cat({id3, Bytes{0xFF, 0xE3, 0x08, 0xC4}, Zeros(200)})},
      {"frames of a reserved layer", Cat({id3, Bytes{0xFF, 0xE1, 0x18, 0xC4}, Zeros(200)})},
      {"nothing but a frame sync", Bytes{0xFF, 0xFB}},
  });
  // Offsets into the frames have to be shifted by the tag in front. The ID3v2 header is 10 bytes,
  // so 9 stops one short of it and 15 falls in the first frame's header; `tag_end` + 3 leaves
  // three of the four MPEG header bytes.
  const size_t tag_end = id3.size();
  Append(rows, CutRows("MPEG", Cat({id3, frames}),
                       {{"inside the ID3v2 header", 9},
                        {"after the ID3v2 header", 10},
                        {"inside the first ID3v2 frame header", 15},
                        {"after the ID3v2 tag", tag_end},
                        {"inside the first frame header", tag_end + 3}}));
  return rows;
}

Rows AacRows() {
  const Bytes frames = testing::AdtsFrames(4);
  const Bytes id3 = testing::Id3v24Title("lead");
  Rows rows = LeadingId3v2Rows(frames);
  // Every frame gets the length, or the search would just find the next one.
  auto with_length = [&](uint32_t length) {
    // A fresh copy per call, so that one row's length does not carry over into the next.
    Bytes f = frames;
    for (size_t at = 0; at < f.size(); at += testing::kAdtsFrameSize) {
      // The 13-bit frame length is spread over three bytes: 2 bits in byte 3, 8 in byte 4, 3 in
      // byte 5. The masks keep the neighbouring fields as they were. For length 6 the parts are 0,
      // 0 and 6 << 5 = 0xC0, one less than the 7-byte header.
      f[at + 3] = static_cast<uint8_t>((f[at + 3] & 0xFC) | ((length >> 11) & 3));
      f[at + 4] = static_cast<uint8_t>(length >> 3);
      f[at + 5] = static_cast<uint8_t>((f[at + 5] & 0x1F) | ((length & 7) << 5));
    }
    return Cat({id3, f});
  };
  // 0x74 is 01 1101 00 in binary, which makes the sampling index 13, a reserved value. The frame
  // length in the same header is 32 and fits in the 47 bytes given, so the index is what has to
  // stop the read.
  Append(rows, {
      {"ADTS frame length 0", with_length(0)},
      {"ADTS frame length shorter than its header", with_length(6)},
      {"ADTS with a reserved sampling index", Cat({id3, Bytes{0xFF, 0xF1, 0x74, 0x40, 0x04, 0x1F, 0xFC}, Zeros(40)})},
  });
  // An ADTS header without a checksum takes 7 bytes, so the last cut, `tag_end` + 6, leaves it one
  // byte short.
  const size_t tag_end = id3.size();
  Append(rows, CutRows("ADTS", Cat({id3, frames}),
                       {{"inside the ID3v2 header", 9},
                        {"after the ID3v2 header", 10},
                        {"after the ID3v2 tag", tag_end},
                        {"inside the first frame header", tag_end + 6}}));
  return rows;
}

Rows ApeRows() {
  const Bytes mac = MacHeader();
  Rows rows = LeadingId3v2Rows(mac);
  Append(rows, EndApeRows(mac));
  // The header follows the 52-byte descriptor, so the two sizes get added: 52 + 0xFFFFFFCC is
  // 2^32, or 0 in 32 bits. The patched fields are counted from the header's start at 52: blocks
  // per frame at 4, sample rate at 20, the last four of its 24 bytes.
  Append(rows, {
      {"descriptor size 0xFFFFFFFF", MacHeader(1, 0xFFFFFFFFu)},
      {"descriptor size 0", MacHeader(1, 0)},
      {"header size 0", MacHeader(1, 52, 0)},
      {"header size 0xFFFFFFFF", MacHeader(1, 52, 0xFFFFFFFFu)},
      {"header size that wraps 32 bits with the descriptor", MacHeader(1, 52, 0xFFFFFFCCu)},
      {"header size past the end", MacHeader(1, 52, 1000)},
      {"no blocks per frame", WithU32Le(mac, 52 + 4, 0)},
      {"sample rate 0", WithU32Le(mac, 52 + 20, 0)},
  });
  Append(rows, CutRows("Monkey's Audio", mac,
                       {{"inside the marker", 3},
                        {"after the version", 6},
                        {"inside the descriptor sizes", 12},
                        {"at the end of the descriptor", 52},
                        {"inside the header", 60},
                        {"one byte before the end of the header", 52 + 24 - 1}}));
  return rows;
}

Rows MpcRows() {
  const Bytes sv7 = Sv7Stream();
  const Bytes sv8 = Sv8Stream();
  // Leading tags are tried before SV8 alone, but trailing APE tags after both stream versions,
  // because SV7 and SV8 are laid out differently and the tag's size is measured against what comes
  // before it.
  Rows rows = LeadingId3v2Rows(sv8);
  Append(rows, EndApeRows(sv8));
  Append(rows, EndApeRows(sv7));
  // Packet sizes are 7 bits per byte; nine bytes reach 63 bits.
  const Bytes huge63 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // Ten groups of 7 bits: a 1 followed by nine zero groups, 1 << 63 = 2^63. That is one more than
  // `huge63`, whose nine groups of ones make 2^63 - 1, and no longer fits a signed 64-bit integer.
  const Bytes past64 = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
  // A packet cannot be smaller than its key and size byte, 3 bytes, so sizes 0 and 2 are
  // impossible; a walk that stepped by 0 would stay on the same packet. The key row uses 's' and
  // 0x01, where real keys are capital letters. 0x16 carries version 6 in its low four bits, where
  // SV7 has 7.
  Append(rows, {
      {"SV8 packet size of 2^63 before the stream header", Sv8Stream(Cat({Text("RG"), huge63}))},
      {"SV8 packet size past 64 bits", Sv8Stream(Cat({Text("RG"), past64}))},
      {"SV8 packet size 0", Sv8Stream(Cat({Text("RG"), {0}}))},
      {"SV8 packet size smaller than its header", Sv8Stream(Cat({Text("RG"), {2}}))},
      {"SV8 stream header of 2^63 bytes", Cat({Text("MPCKSH"), huge63, Zeros(16)})},
      {"SV8 stream header one byte past the end", Cut(Cat({Text("MPCK"), Text("SH"), {12, 0, 0, 0, 0, 8, 0x40}}), 13)},
      {"SV8 packet key of other bytes", Cat({Text("MPCK"), Text("s\x01"), {3}})},
      {"SV8 stream header with a reserved sample rate",
       Cat({Text("MPCK"), Text("SH"), {12, 0, 0, 0, 0, 8, 0x40, 0x00, 0xE0, 0x00}})},
      {"SV7 of version 6", Cat({Text("MP+"), {0x16}, Zeros(60)})},
  });
  Append(rows, CutRows("SV7", sv7, {{"after the marker", 3}, {"inside the header", 16}, {"one byte short", 27}}));
  // The stream header starts at 8, after the 4-byte marker and the 4-byte "RG" packet. 4 + 4 + 6
  // thus ends inside its payload, and 6 falls between the "RG" key and its size byte.
  Append(rows, CutRows("SV8", sv8,
                       {{"after the marker", 4},
                        {"after a packet key", 6},
                        {"inside the stream header", 4 + 4 + 6}}));
  return rows;
}

Rows WavPackRows() {
  const Bytes block = WavPackBlock(0x410);
  Rows rows = EndApeRows(block);
  // A WavPack block size leaves out the first 8 bytes, the marker and the size field itself. So
  // 0xFFFFFFF8 + 8 wraps to 0 in 32 bits, and `block.size() - 8` is the honest value, to which one
  // row adds 1.
  Append(rows, {
      {"block size 0", WavPackBlock(0x410, 0)},
      {"block size 0xFFFFFFFF", WavPackBlock(0x410, 0xFFFFFFFFu)},
      {"block size that wraps to 0 with the marker", WavPackBlock(0x410, 0xFFFFFFF8u)},
      {"block one byte longer than the file", WavPackBlock(0x410, static_cast<uint32_t>(block.size() - 8 + 1))},
      {"block of version 0x300", WavPackBlock(0x300)},
  });
  // The block header is 32 bytes long, so 31 leaves it one byte short.
  Append(rows, CutRows("WavPack", block,
                       {{"after the marker", 4}, {"inside the block size", 6}, {"one byte short of the header", 31}}));
  return rows;
}

Rows Mp4Rows() {
  namespace m = testing::mp4;
  // The sound pieces that the rows recombine: a title item, the udta around it, and a track with
  // one chunk offset. `file` below sets the sizes of moov honestly, so a row that damages
  // something inside moov has nothing wrong above it.
  const Bytes ilst = m::Atoms("ilst", {m::TextItem("\xA9nam", {"t"})});
  const Bytes udta = m::Atoms("udta", {m::Meta({m::Hdlr(), ilst})});
  const Bytes trak = m::Trak(m::Stco({36}));
  const Bytes ftyp = m::Ftyp();
  const Bytes mdat = m::Mdat(16);
  auto file = [&](const Bytes& moov_body) { return Cat({ftyp, m::Atom("moov", moov_body), mdat}); };
  // An atom header with a size that lies, and what follows it.
  auto lying = [](uint32_t size, std::string_view type, const Bytes& rest = {}) {
    // `size` is written as given and never compared with `rest`. An honest value would be 8 +
    // `rest.size()`.
    return Cat({m::U32(size), Text(type), rest});
  };
  // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16 bytes.
  // That is why 15 is the largest value below it.
  auto wide = [](uint64_t size, std::string_view type) { return Cat({m::U32(1), Text(type), m::U64(size)}); };
  // 4000 "trak" atoms, each inside the one before.
  Bytes nested = trak;
  // Each round adds an 8-byte header, so the result stays a small file, about 32000 bytes larger
  // than `trak`, with sizes that are all true. The depth is the difficulty: a reader that recursed
  // once per level would go 4000 calls deep.
  for (int i = 0; i < 4000; ++i) nested = m::Atom("trak", nested);
  const Bytes whole = file(Cat({trak, udta}));
  // Some rows miss by a single byte. An ftyp of 11 bytes has three of the four brand bytes, and
  // the track one byte too long reaches out of moov into the mdat behind it, so the file does hold
  // that byte and only the parent's end rules it out. Size 0 means "to the end of the enclosing
  // space", so the "free" atom takes the track with it and moov is left without one.
  Rows rows = {
      // A first byte of 0xFF would be an MPEG frame sync.
      {"ftyp size 0x7FFFFFFF", Cat({lying(0x7FFFFFFFu, "ftyp", Text("M4A ")), m::Atom("moov", trak)})},
      {"ftyp of 11 bytes", Cat({lying(11, "ftyp", Text("M4A")), m::Atom("moov", trak)})},
      {"ftyp brand not UTF-8", Cat({m::Atom("ftyp", Bytes{0xC0, 0x80, 0xFF, 0xFF}), m::Atom("moov", trak)})},
      {"moov size 0xFFFFFFFF", Cat({ftyp, lying(0xFFFFFFFFu, "moov", trak)})},
      {"top-level size 7", Cat({ftyp, lying(7, "free"), m::Atom("moov", trak)})},
      {"top-level size 1 without its 64-bit size", Cat({ftyp, m::Atom("moov", trak), m::U32(1), Text("mdat")})},
      {"64-bit size 2^64 - 1", Cat({ftyp, wide(~uint64_t{0}, "mdat"), m::Atom("moov", trak)})},
      {"64-bit size 2^63", Cat({ftyp, wide(uint64_t{1} << 63, "mdat"), m::Atom("moov", trak)})},
      {"64-bit size below its header", Cat({ftyp, wide(15, "mdat"), m::Atom("moov", trak)})},
      {"no moov", Cat({ftyp, mdat})},
      {"moov without a track", file(udta)},
      {"track nested past its parent", file(Cat({lying(uint32_t(trak.size() + 1), "trak"), Bytes(trak.begin() + 8, trak.end())}))},
      {"ilst child past the ilst",
       file(Cat({trak, m::Atoms("udta", {m::Meta({m::Hdlr(), m::Atom("ilst", lying(100, "\xA9nam", Zeros(8)))})})}))},
      {"data past its item atom",
       file(Cat({trak, m::Atoms("udta", {m::Meta({m::Hdlr(), m::Atoms("ilst", {m::Atom("\xA9nam", lying(64, "data", Zeros(8)))})})})}))},
      {"stco count 0xFFFFFFFF", file(m::Trak(m::Atom("stco", Cat({m::U32(0), m::U32(0xFFFFFFFFu), m::U32(36)}))))},
      {"stco count one past the atom", file(m::Trak(m::Atom("stco", Cat({m::U32(0), m::U32(2), m::U32(36)}))))},
      {"stco without its count", file(m::Trak(m::Atom("stco", m::U32(0))))},
      {"size 0 inside moov swallowing the track", file(Cat({lying(0, "free"), trak}))},
      {"4000 nested tracks and no sample table", file(nested)},
  };
  // The last cut skips the 8-byte moov header and keeps 40 bytes of the track; moov then claims
  // more than the file has.
  Append(rows, CutRows("MP4", whole,
                       {{"inside the ftyp header", 6},
                        {"inside the brand", 10},
                        {"after the ftyp", ftyp.size()},
                        {"inside the moov header", ftyp.size() + 4},
                        {"inside the track", ftyp.size() + 8 + 40}}));
  return rows;
}

// Chunk rows shared by WAV and AIFF: `make` builds the container around the
// chunks given, `chunk` a chunk of the container's byte order.
Rows ChunkRows(Bytes (*make)(const Bytes&), bool big_endian) {
  // `size` is the declared size and is independent of `body`, so honest rows must pass the real
  // length themselves, such as 10 + 20 = 30 for the version 5 tag. `make` is a plain function
  // pointer, so a lambda given for it must not capture anything.
  auto chunk = [&](std::string_view id, const Bytes& body, uint32_t size) {
    return ChunkOf(id, body, big_endian, size);
  };
  const Bytes id3 = testing::Id3v24Title("chunk");
  // 0xFFFFFFF8 + 8 wraps to 0, which would leave a 32-bit walk standing on the same chunk. In "one
  // past the end" the junk chunk is intact: the byte cut off belongs to the data or SSND chunk
  // that `make` puts last.
  return {
      {"chunk size 0xFFFFFFFF", make(chunk("junk", Zeros(8), 0xFFFFFFFFu))},
      {"chunk size that wraps 32 bits with its header", make(chunk("junk", Zeros(8), 0xFFFFFFF8u))},
      {"chunk size one past the end", Cut(make(chunk("junk", Zeros(8), 8)), make(chunk("junk", Zeros(8), 8)).size() - 1)},
      {"ID3 chunk whose tag claims 256 MiB", make(chunk("ID3 ", Cat({Id3v2Header(4, 0, {0x7F, 0x7F, 0x7F, 0x7F}), Zeros(6)}), 16))},
      {"ID3 chunk whose tag claims one byte more than the chunk",
       make(chunk("id3 ", Cut(id3, id3.size() - 1), static_cast<uint32_t>(id3.size() - 1)))},
      {"ID3 chunk of version 5", make(chunk("ID3 ", testing::Id3v2Tag(5, Zeros(20)), 30))},
      {"ID3 chunk of no tag", make(chunk("ID3 ", Zeros(12), 12))},
  };
}

Rows WavRows() {
  Rows rows = ChunkRows([](const Bytes& c) { return WavStream(c); }, false);
  const Bytes wav = WavStream();
  // A PCM fmt body needs 16 bytes, hence 15. A LIST body opens with a four-byte list type, so
  // sizes 0 and 3 end before it is complete. The INFO item of size 2 has one byte of text, and
  // what follows it is the data chunk, outside the list.
  Append(rows, {
      {"no fmt chunk", Riff(LeChunk("data", Zeros(16)))},
      {"fmt chunk of 15 bytes", Riff(LeChunk("fmt ", Zeros(15)))},
      {"LIST chunk of size 0", WavStream(LeChunk("LIST", {}))},
      {"LIST chunk of size 3", WavStream(LeChunk("LIST", Text("INF")))},
      {"INFO item size 0xFFFFFFFF", WavStream(LeChunk("LIST", Cat({Text("INFOINAM"), U32Le(0xFFFFFFFFu), Text("x")})))},
      {"INFO item one byte past its list", WavStream(LeChunk("LIST", Cat({Text("INFOINAM"), U32Le(2), Text("x")})))},
      {"data chunk of size 0xFFFFFFFF in a RIFF of its real size",
       Riff(Cat({WavFmt(), ChunkOf("data", Zeros(16), false, 0xFFFFFFFFu)}))},
  });
  // The RIFF header ends at 12 and the fmt header at 20, so the cuts leave 11 of 12 bytes, half of
  // a chunk header, and 10 of the 16 fmt bytes.
  Append(rows, CutRows("WAV", wav, {{"inside the RIFF header", 11}, {"inside the fmt header", 16}, {"inside fmt", 30}}));
  return rows;
}

Rows AiffRows() {
  Rows rows = ChunkRows([](const Bytes& c) { return AiffStream(c); }, true);
  // COMM needs 18 bytes, hence 17. A COMT comment is a 4-byte time, a 2-byte marker, a 2-byte text
  // length and the text; the first COMT row counts two comments but holds one, the second declares
  // 65535 bytes of text and holds 'x'.
  Append(rows, {
      {"no COMM chunk", Form(BeChunk("SSND", Zeros(24)))},
      {"COMM chunk of 17 bytes", Form(Cat({BeChunk("COMM", Zeros(17)), BeChunk("SSND", Zeros(24))}))},
      {"no SSND chunk", Form(AiffComm(), "AIFC")},
      {"COMT count past its chunk", AiffStream(BeChunk("COMT", {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 'x'}))},
      {"COMT text length 0xFFFF", AiffStream(BeChunk("COMT", {0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 'x'}))},
      {"SSND of size 0xFFFFFFFF", Form(Cat({AiffComm(), ChunkOf("SSND", Zeros(8), true, 0xFFFFFFFFu)}))},
  });
  Append(rows, CutRows("AIFF", AiffStream(), {{"inside the FORM header", 11}, {"inside COMM", 30}}));
  return rows;
}

// An Opus stream: identification page, comment page, one audio page; the
// comment header built from `list`.
Bytes OpusStream(const Bytes& list = testing::ogg::CommentList("v", {"TITLE=t"})) {
  namespace ogg = testing::ogg;
  uint32_t seq = 0;
  Bytes out = ogg::Pages({ogg::OpusHead()}, 1, seq, true);
  out = Cat({out, ogg::Pages({Cat({Text("OpusTags"), list})}, 1, seq, false)});
  return Cat({out, ogg::AudioPages(ogg::AudioPackets(1), 1, seq)});
}

Rows OggRows() {
  namespace ogg = testing::ogg;
  const Bytes opus = OpusStream();
  // Where the comment page starts: after the first page's 27 fixed header bytes, its one lacing
  // byte and the packet. The single lacing byte holds as long as the packet is shorter than 255
  // bytes.
  const size_t second = 27 + 1 + ogg::OpusHead().size();
  // Writes a page from its raw fields, so the lacing values need not match the body. A lacing
  // value of 255 says that the packet goes on in the next segment, and flag 1 that the page
  // continues a packet from the one before.
  auto page = [](uint32_t serial, uint32_t seq, Bytes lacing, Bytes body, uint8_t flags = 0) {
    ogg::PageFields p;
    p.serial = serial;
    p.sequence = seq;
    p.lacing = std::move(lacing);
    p.body = std::move(body);
    p.flags = flags;
    return ogg::Page(p);
  };
  uint32_t seq = 0;
  const Bytes first = ogg::Pages({ogg::OpusHead()}, 1, seq, true);
  // Changes a byte of the finished stream, and nothing recomputes the page's checksum afterwards.
  auto with_byte = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  // A comment list whose count, vendor or comment length lies.
  Bytes count_lies = ogg::CommentList("v", {"TITLE=t"});
  // With the vendor "v" the list is laid out as vendor length at 0 to 3, "v" at 4, count at 5 to 8
  // and the first comment's length at 9 to 12. A longer vendor would move these indexes.
  count_lies[5] = count_lies[6] = count_lies[7] = count_lies[8] = 0xFF;
  Bytes vendor_lies = ogg::CommentList("v", {});
  vendor_lies[0] = vendor_lies[1] = vendor_lies[2] = vendor_lies[3] = 0xFF;
  Bytes comment_lies = ogg::CommentList("v", {"TITLE=t"});
  // Byte 12 keeps its 0, so the little-endian length becomes 0x00FFFFFF, 16777215 bytes for a
  // comment of 7.
  comment_lies[9] = comment_lies[10] = comment_lies[11] = 0xFF;
  // The handmade pages carry serial 1 and sequence numbers from 1, continuing the stream that
  // `first` opens. In the header that never ends, both pages have nothing but 255 in their lacing,
  // so no segment closes the packet. The foreign page needs 27 + 1 + 255 = 283 bytes and is cut to
  // 100.
  Rows rows = {
      {"comment count 0xFFFFFFFF", OpusStream(count_lies)},
      {"vendor length 0xFFFFFFFF", OpusStream(vendor_lies)},
      {"comment length near 2^32", OpusStream(comment_lies)},
      {"no comment header", Cat({first, page(1, 1, {}, {}), Bytes(40, 0)})},
      {"comment page of no segments", Cat({first, page(1, 1, {}, {})})},
      {"comment page claiming 255 full segments it lacks", Cat({first, page(1, 1, Bytes(255, 255), Zeros(255))})},
      {"comment header that never ends", Cat({first, page(1, 1, Bytes(4, 255), Zeros(4 * 255)),
                                              page(1, 2, Bytes(4, 255), Zeros(4 * 255), 1)})},
      {"comment page checksum wrong", with_byte(opus, second + 30, 0x5A)},
      {"comment page of version 1", with_byte(opus, second + 4, 1)},
      {"identification page of version 1", with_byte(opus, 4, 1)},
      {"comment header of another signature", with_byte(opus, second + 28, 'X')},
      {"a page of another stream claiming more than the file", Cat({first, Cut(page(2, 0, {255}, Zeros(255)), 100)})},
  };
  // Counted back from the end: the audio page is 27 header bytes, one lacing byte and a 100-byte
  // packet. If the test packets change length, this has to follow, or the cut 5 bytes before it no
  // longer falls in the comment header.
  const size_t audio = opus.size() - (27 + 1 + 100);
  Append(rows, CutRows("Opus", opus,
                       {{"inside the first page header", 20},
                        {"inside the identification header", 27 + 1 + 10},
                        {"after the first page", second},
                        {"inside the second page header", second + 10},
                        {"inside the comment header", audio - 5}}));
  return rows;
}

// "fLaC", STREAMINFO, a comment block holding `list`, a last PADDING block
// and a few bytes standing for frames.
Bytes FlacBlock(uint8_t header, const Bytes& content, std::optional<uint32_t> declared = std::nullopt) {
  // The first byte is the last-block flag, 0x80, plus the block type, so 0x81 is a final PADDING
  // block and 0x84 a final comment block. The size is 24 bits, big-endian; bits above those are
  // dropped. Without `declared` the size is the true one.
  const uint32_t size = declared.value_or(static_cast<uint32_t>(content.size()));
  return Cat({{header, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}, content});
}

Bytes CommentList(uint32_t vendor_length, std::string_view vendor, uint32_t count, const Bytes& comments) {
  // The lengths and the count are written as given, so a row can make one lie and keep the rest
  // true. The integers are little-endian here, unlike the sizes of the FLAC blocks around the
  // list.
  return Cat({U32Le(vendor_length), Text(vendor), U32Le(count), comments});
}

// 44.1 kHz stereo 16-bit, no total: a stream whose properties read too.
const Bytes kFlacStreamInfo = FlacBlock(0, [] {
  // The rate takes 20 bits from byte 10: 0x0AC44 = 44100. Then come 3 bits of channels less one
  // (001, so 2) and 5 bits of sample size less one (01111, so 16). The low half of byte 13 belongs
  // to the total sample count, which stays 0, meaning unknown.
  Bytes info = Zeros(34);
  info[10] = 0x0A;
  info[11] = 0xC4;
  info[12] = 0x42;
  info[13] = 0xF0;
  return info;
}());
const Bytes kFlacComments = CommentList(3, "enc", 1, Cat({U32Le(7), Text("TITLE=t")}));

Bytes FlacStream(const Bytes& comment_list = kFlacComments) {
  return Cat({Text("fLaC"), kFlacStreamInfo, FlacBlock(4, comment_list), FlacBlock(0x81, Zeros(8)), Zeros(16)});
}

Rows FlacRows() {
  const Bytes flac = FlacStream();
  const Bytes comments = FlacBlock(4, kFlacComments);
  // Joins blocks after the marker with nothing behind them, so the end of the last block is also
  // the end of the file. FlacStream would put 16 more bytes there, and a block declared one byte
  // too long would still fit.
  auto blocks = [](std::initializer_list<Bytes> b) {
    Bytes out = Text("fLaC");
    for (const Bytes& block : b) out.insert(out.end(), block.begin(), block.end());
    return out;
  };
  Rows rows = LeadingId3v2Rows(flac);
  // A vendor length of 4 for "enc" takes the first byte of the count and leaves three bytes for a
  // four-byte field. A comment length of 8 for "TITLE=t" reaches the header of the PADDING block,
  // so the byte exists but is outside the comment block. Without a block flagged last, the walk
  // arrives at the end of the file still expecting a header.
  Append(rows, {
      {"ID3v2 then no marker", Cat({testing::Id3v24Title("lead"), Text("fLaX"), Bytes(flac.begin() + 4, flac.end())})},
      {"no STREAMINFO block", blocks({FlacBlock(0x84, kFlacComments)})},
      {"STREAMINFO of 17 bytes", blocks({FlacBlock(0x80, Zeros(17))})},
      {"STREAMINFO claiming 2^24 - 1 bytes", blocks({FlacBlock(0x80, Zeros(34), 0xFFFFFF)})},
      {"a block one byte past the end", blocks({kFlacStreamInfo, FlacBlock(0x81, Zeros(8), 9)})},
      {"no block flagged last", blocks({kFlacStreamInfo, comments})},
      {"two comment blocks", blocks({kFlacStreamInfo, comments, FlacBlock(0x84, kFlacComments)})},
      {"vendor length past the block", FlacStream(CommentList(4, "enc", 0, {}))},
      {"vendor length 0xFFFFFFFF", FlacStream(CommentList(0xFFFFFFFFu, "enc", 0, {}))},
      {"comment count 0xFFFFFFFF", FlacStream(CommentList(3, "enc", 0xFFFFFFFFu, Cat({U32Le(7), Text("TITLE=t")})))},
      {"comment count one more than the comments", FlacStream(CommentList(3, "enc", 2, Cat({U32Le(7), Text("TITLE=t")})))},
      {"comment length past the block", FlacStream(CommentList(3, "enc", 1, Cat({U32Le(8), Text("TITLE=t")})))},
      {"comment length 0xFFFFFFFF", FlacStream(CommentList(3, "enc", 1, Cat({U32Le(0xFFFFFFFFu), Text("TITLE=t")})))},
  });
  // 4 + 38 = 42, the marker and the whole STREAMINFO block. The cut at + 9 ends inside the vendor
  // text, after the block header, the vendor length and one letter. The cut after the comment
  // block ends on a block boundary, but no block up to there is flagged last.
  const size_t comments_at = 4 + kFlacStreamInfo.size();
  Append(rows, CutRows("FLAC", flac,
                       {{"inside the marker", 3},
                        {"after the marker", 4},
                        {"inside the STREAMINFO header", 6},
                        {"inside STREAMINFO", 20},
                        {"after STREAMINFO", comments_at},
                        {"inside the comment block", comments_at + 9},
                        {"after the comment block", comments_at + comments.size()}}));
  return rows;
}

// What the two tests below need for a container. The functions run when a test reaches the
// container, so no stream is built before then.
struct Container {
  // Also looked up with formats::FileTypeNamed in the properties test, so it has to be a name
  // known there and not just any label.
  const char* name;
  Rows (*rows)();
  Bytes (*sound)();  ///< a stream of the container that reads, to prove the rows' base is sound
};

const Container kContainers[] = {
    {"Mpeg", MpegRows, [] { return Cat({testing::Id3v24Title("lead"), testing::MpegFrames(4)}); }},
    {"Aac", AacRows, [] { return Cat({testing::Id3v24Title("lead"), testing::AdtsFrames(4)}); }},
    {"Ape", ApeRows, [] { return Cat({MacHeader(), testing::ForeignApeTag({{"Title", "t"}})}); }},
    {"Mpc", MpcRows, [] { return Cat({Sv8Stream(), testing::ForeignApeTag({{"Title", "t"}})}); }},
    {"WavPack", WavPackRows, [] { return Cat({WavPackBlock(0x410), testing::ForeignApeTag({{"Title", "t"}})}); }},
    {"Wav", WavRows, [] { return WavStream(LeChunk("ID3 ", testing::Id3v24Title("t"))); }},
    {"Aiff", AiffRows, [] { return AiffStream(BeChunk("ANNO", Text("t"))); }},
    {"Opus", OggRows, [] { return OpusStream(); }},
    {"Flac", FlacRows, [] { return FlacStream(); }},
    {"Mp4", Mp4Rows, [] { return testing::mp4::MakeFile(testing::mp4::Atoms("udta", {testing::mp4::Meta({testing::mp4::Hdlr()})})).bytes; }},
};

// Turns success into a text as well, so that one string comparison covers both outcomes and a row
// that reads by mistake is reported as "<read>" next to the expected message.
std::string MessageOf(const OpResult<ApiAudioTags>& r) {
  return r.has_value() ? std::string("<read>") : r.error().message;
}

TEST(HostileInput, EveryRowOfEveryContainerFailsWithTheReadingText) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    // Without a sound base a row could fail for a reason of its own making.
    ASSERT_EQ(MessageOf(ReadTagsFromBuffer(util::Bytes(c.sound()))), "<read>");
    for (const Row& row : c.rows()) {
      SCOPED_TRACE(row.what);
      // The inner Bytes copies the row, which is const here, and util::Bytes then takes that copy
      // over. EXPECT rather than ASSERT lets the remaining rows run after one fails.
      EXPECT_EQ(MessageOf(ReadTagsFromBuffer(util::Bytes(Bytes(row.bytes)))), "Failed to read audio file");
    }
  }
}

// The audio properties read fewer structures than the tags (a damaged
// comment block does not stop them), so a row may read; but a row either
// fails with the reading text or gives a record with a rate and channels.
TEST(HostileInput, EveryRowOfEveryContainerGivesPropertiesThatHoldOrTheReadingText) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::optional<formats::FileType> type = formats::FileTypeNamed(c.name);
    ASSERT_TRUE(type.has_value());
    // Containers without properties are skipped after the name lookup, so a misspelt name still
    // fails the test instead of passing unnoticed.
    if (!formats::HasProperties(*type)) continue;
    auto sound = ReadAudioPropertiesFromBuffer(util::Bytes(c.sound()));
    ASSERT_TRUE(sound.has_value()) << sound.error().message << ": " << sound.error().cause.value_or("");
    for (const Row& row : c.rows()) {
      SCOPED_TRACE(row.what);
      auto p = ReadAudioPropertiesFromBuffer(util::Bytes(Bytes(row.bytes)));
      if (!p) {
        EXPECT_EQ(p.error().message, "Failed to read audio file");
        continue;
      }
      EXPECT_GT(p->sample_rate, 0u);
      EXPECT_GT(p->channels, 0u);
      // Zero is allowed for the duration, unlike the rate and the channels: the streams here are
      // tiny, and a length may be unknown, as with the FLAC total of 0.
      EXPECT_GE(p->duration_ms, 0);
    }
  }
}

}  // namespace
}  // namespace tagforge::util
