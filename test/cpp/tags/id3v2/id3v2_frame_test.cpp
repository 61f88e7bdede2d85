// SPDX-License-Identifier: MIT
// The layers around frames: header, extended header, unsynchronisation,
// frame flags, compression, encryption, hostile sizes, merging of tags.
#include <zlib.h>

#include <gtest/gtest.h>

#include "id3v2_builder.h"
#include "tags/id3v2/id3v2_frame.h"

namespace tagforge::tags::id3v2 {
namespace {

using namespace testing;  // NOLINT
using namespace std::string_literals;
using Lines_ = std::vector<std::string>;

// Builds ID3v2 tags byte by byte and checks what the reader makes of the layers around a frame's
// content. Three tables drive parameterised suites: tags that must fail with an exact text,
// layouts that must give certain Lines, and lists of tags merged in order. Separate tests cover
// compression, with streams made by Deflate, and encryption, with opaque bytes. Frames that are
// set aside undecoded are also rendered and parsed again, since they have to survive a save
// unchanged.
Bytes Deflate(const Bytes& data) {
  // compressBound gives the worst case for the buffer; compress2 then overwrites size with the
  // length really used, and the resize below cuts the rest off.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// Encoding 3 is UTF-8, which ID3v2 has only since 2.4, so the 2.2 and 2.3 frames in these tests
// use 0, Latin-1.
Bytes Title24(std::string_view t) { return Frame24("TIT2", Text(3, t)); }

// A tag that parses against expectation gives "ok", so the failed comparison says so without
// touching the missing error.
std::string ErrorText(const io::Result<GenericTag>& r) { return r.has_value() ? "ok" : r.error().Text(); }

TEST(Id3v2Header, ParsesVersionFlagsAndSize) {
  // The s suffix keeps the zero bytes, at which a plain literal would end. Each size byte carries
  // seven bits: 02 01 is 2 * 128 + 1 = 257. Flag 0x10 announces a footer, which adds ten bytes to
  // the total. No body follows, so ParseHeader must do with the header alone.
  auto h = ParseHeader(B("ID3\x04\x00\x10\x00\x00\x02\x01"s));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->major, 4);
  EXPECT_EQ(h->size, 257u);
  EXPECT_TRUE(h->has_footer());
  EXPECT_EQ(h->TotalSize(), 10u + 257u + 10u);
}

// text is the complete error text, prefix included.
struct FailCase {
  const char* name;
  Bytes tag;
  std::string text;
};

class FailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailTest, FailsWithText) { EXPECT_EQ(ErrorText(Parse(GetParam().tag)), GetParam().text); }

// A 2.3 extended header does not count its own four size bytes, so size 6 takes ten bytes; in
// ExtendedHeader23FillsTag that is the entire body and leaves no room for a frame. The 2.4 size
// counts itself and needs at least 6, so 3 is too small.
std::vector<FailCase> FailCases() {
  Bytes frames = Title24("t");
  return {
      {"NotATag", B("ID4\x04\0\0\0\0\0\0"s), "Reading: Expected a tag, found invalid data"},
      {"ShortHeader", B("ID3\x04\0\0\0"s), "Reading: Expected a tag, found invalid data"},
      {"Version5", Tag(5, 0, frames), "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {"Version1", B("ID3\x01\x07\0\0\0\0\0"s), "ID3v2: Found an invalid version (v1.7), expected any major revision in: (2, 3, 4)"},
      {"Compressed22", Tag(2, 0x40, Frame22("TT2", Text(0, "t"))), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {"ExtendedHeader23TooLarge", Tag(3, 0x40, Cat({U32Be(200), Bytes(20, 0)})),
       "ID3v2: Found an extended header with an invalid size"},
      {"ExtendedHeader23FillsTag", Tag(3, 0x40, Cat({U32Be(6), Bytes(6, 0)})),
       "ID3v2: Found an extended header with an invalid size"},
      {"ExtendedHeader24TooSmall", Tag(4, 0x40, Cat({Synchsafe(3), U8(1), U8(0), frames})),
       "ID3v2: Found an extended header with an invalid size"},
      {"ExtendedHeader24Truncated", Tag(4, 0x40, B("\0\0"s)), "ID3v2: Found an extended header with an invalid size"},
      // The declared size runs past the bytes given: 256 MiB claimed by a 1 KB tag.
      {"SizePastEnd", Cat({B("ID3\x04\0\0\x7F\x7F\x7F\x7F"s), Bytes(1014, 0x41)}),
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"EncryptedWithoutLength24", Tag(4, 0, Frame24("TIT2", B("\x80secret"), 0x04)),
       "ID3v2: Encountered an encrypted frame without a data length indicator"},
      {"EncryptedWithoutLength23", Tag(3, 0, Frame23("TIT2", B("\x80secret"), 0x40)),
       "ID3v2: Encountered an encrypted frame without a data length indicator"},
  };
}

INSTANTIATE_TEST_SUITE_P(Id3v2, FailTest, ::testing::ValuesIn(FailCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A single tag that must parse, and the Lines it gives; where reading stops early, these are the
// frames before the stop.
struct LayoutCase {
  const char* name;
  Bytes tag;
  Lines_ expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ReadsFrames) {
  auto tag = Parse(GetParam().tag);
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  EXPECT_EQ(Lines(*tag), GetParam().expected);
}

// Extended headers of both versions say 6, but that means ten bytes in 2.3 and six in 2.4. In the
// unsynchronised rows FF 00 E0 stands for FF E0, "ÿà" in Latin-1; TagUnsync23 declares 3 bytes,
// counted after the 00 is dropped. PlainSize24 declares 129, one encoding byte and 128 letters:
// its last size byte is 0x81, and a synchsafe byte never has the top bit set, so the size must be
// plain.
std::vector<LayoutCase> LayoutCases() {
  // Behind the frame under test it shows that the reader found the right next offset; in front of
  // a broken one, that frames already read are kept.
  Bytes artist = Frame24("TPE1", Text(3, "A"));
  return {
      {"ExtendedHeader23", Tag(3, 0x40, Cat({U32Be(6), Bytes(6, 0), Frame23("TIT2", Text(0, "t"))})), {"Title=t"}},
      {"ExtendedHeader24", Tag(4, 0x40, Cat({Synchsafe(6), U8(1), U8(0), Title24("t")})), {"Title=t"}},
      // 2.3 unsynchronises the whole tag, frame headers included.
      {"TagUnsync23", Tag(3, 0x80, Cat({B("TIT2\0\0\0\x03\0\0"s), U8(0), B("\xFF\x00\xE0"s)})),
       {"Title=\xC3\xBF\xC3\xA0"}},
      {"TagUnsync23EndsInFF", Tag(3, 0x80, Cat({Frame23("TIT2", Text(0, "a")), B("\xFF"s)})), {"Title=a"}},
      // 2.4 unsynchronises frame data only; the size counts the stored bytes.
      {"FrameUnsync24", Tag(4, 0, Frame24("TIT2", B("\0\xFF\x00\xE0"s), 0x02)), {"Title=\xC3\xBF\xC3\xA0"}},
      {"TagFlagUnsync24", Tag(4, 0x80, Cat({Frame24("TIT2", B("\0\xFF\x00\xE0"s)), artist})),
       {"Title=\xC3\xBF\xC3\xA0", "Track artist=A"}},
      {"FrameUnsync24EndsInFF", Tag(4, 0, Frame24("TIT2", B("\0a\xFF"s), 0x02)), {"Title=a\xC3\xBF"}},
      {"DataLengthIndicator", Tag(4, 0, Frame24("TIT2", Cat({Synchsafe(2), Text(0, "t")}), 0x01)), {"Title=t"}},
      {"GroupingByte24", Tag(4, 0, Frame24("TIT2", Cat({U8(7), Text(0, "t")}), 0x40)), {"Title=t"}},
      {"GroupingByte23", Tag(3, 0, Frame23("TIT2", Cat({U8(7), Text(0, "t")}), 0x20)), {"Title=t"}},
      // Frame sizes: 0 skips an empty frame, past the end stops, padding stops.
      {"ZeroSizeFrameSkipped", Tag(4, 0, Cat({B("TIT2\0\0\0\0\0\0"s), artist})), {"Track artist=A"}},
      {"SizePastEndStops", Tag(4, 0, Cat({artist, B("TIT2\0\0\x7F\x7F\0\0abc"s)})), {"Track artist=A"}},
      {"PaddingStops", Tag(4, 0, Cat({artist, Bytes(20, 0), Title24("hidden")})), {"Track artist=A"}},
      {"GarbageIdStops", Tag(4, 0, Cat({artist, B("ti t\0\0\0\2\0\0\3x"s)})), {"Track artist=A"}},
      {"TruncatedFrameHeaderStops", Tag(4, 0, Cat({artist, B("TIT2\0"s)})), {"Track artist=A"}},
      {"TruncatedFrameHeader22Stops", Tag(2, 0, Cat({Frame22("TT2", Text(0, "t")), B("TP"s)})), {"Title=t"}},
      // Some writers put plain sizes into 2.4 frame headers.
      {"PlainSize24", Tag(4, 0, Cat({B("TIT2"), U32Be(129), B("\0\0"s), Text(0, std::string(128, 'x')), artist})),
       {"Title=" + std::string(128, 'x'), "Track artist=A"}},
      {"FooterIgnored", Cat({Tag(4, 0x10, artist), B("3DI\x04\0\x10\0\0\0\x0B"s)}), {"Track artist=A"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Id3v2, LayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Id3v2Compression, InflatesFramesOfBothVersions) {
  Bytes body = Text(0, "Squeezed");
  Bytes z = Deflate(body);
  // Flag 0x80 is compression in 2.3, where the inflated size comes first as a plain big-endian
  // number; here it is 9, the encoding byte and eight letters.
  auto v23 = Parse(Tag(3, 0, Frame23("TIT2", Cat({U32Be(static_cast<uint32_t>(body.size())), z}), 0x80)));
  // Flags 0x09 join compression (0x08) and data length indicator (0x01), so a synchsafe length
  // precedes the stream.
  auto v24 = Parse(Tag(4, 0, Frame24("TIT2", Cat({Synchsafe(static_cast<uint32_t>(body.size())), z}), 0x09)));
  // With 0x08 alone no length is stored, and the frame has to inflate without one.
  auto v24_no_length = Parse(Tag(4, 0, Frame24("TIT2", z, 0x08)));
  for (auto* r : {&v23, &v24, &v24_no_length}) {
    ASSERT_TRUE(r->has_value()) << r->error().Text();
    EXPECT_EQ(Lines(**r), (Lines_{"Title=Squeezed"}));
  }
}

TEST(Id3v2Compression, FailuresAreTheDecompressionError) {
  Bytes big(1 << 20, 'a');  // 1 MiB that deflates to about a kilobyte
  Bytes bomb = Deflate(big);
  // Guards the test itself: the stream must be far smaller than what it expands to.
  ASSERT_LT(bomb.size(), 4096u);
  // Inflates to 9 bytes. Declaring 8 is therefore one too few, while the truncated row declares
  // the right 9 and fails because of its cut stream.
  Bytes z = Deflate(Text(0, "Squeezed"));
  struct Case {
    const char* name;
    Bytes tag;
  } cases[] = {
      {"BombOverDeclaredSize23", Tag(3, 0, Frame23("TIT2", Cat({U32Be(100), bomb}), 0x80))},
      {"BombOverDataLength24", Tag(4, 0, Frame24("TIT2", Cat({Synchsafe(100), bomb}), 0x09))},
      {"OneByteOverDeclared", Tag(3, 0, Frame23("TIT2", Cat({U32Be(8), z}), 0x80))},
      {"Truncated", Tag(3, 0, Frame23("TIT2", Cat({U32Be(9), Bytes(z.begin(), z.end() - 6)}), 0x80))},
      {"NotZlib", Tag(3, 0, Frame23("TIT2", Cat({U32Be(9), B("garbage!")}), 0x80))},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.tag);
    ASSERT_FALSE(r.has_value()) << c.name;
    // rfind with position 0 tests for a prefix; the detail behind it differs with the cause and is
    // left open.
    EXPECT_EQ(r.error().Text().rfind("ID3v2: Failed to decompress frame: ", 0), 0u) << c.name << ": " << r.error().Text();
  }
}

TEST(Id3v2Compression, InflationStopsAtTheLimitWhateverTheStreamHolds) {
  Bytes bomb = Deflate(Bytes(1 << 22, 0));
  // The limit is inclusive: 4 MiB pass at exactly 1 << 22 and fail at one byte less. A limit of 0
  // still admits a stream that holds nothing, so "empty" and "too big" stay distinct.
  auto at_limit = Inflate(bomb, 1 << 22);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->size(), 1u << 22);
  EXPECT_FALSE(Inflate(bomb, (1 << 22) - 1).has_value());
  EXPECT_FALSE(Inflate(bomb, 0).has_value());
  auto empty = Inflate(Deflate({}), 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Past the cap a frame is not decoded but kept whole and written back as
// stored (2.3 in the 2.4 layout), so the file stays readable and its read
// stays small; up to the cap it is decoded as any other.
TEST(Id3v2Compression, AFrameInflatingPastTheCapIsKeptAsStored) {
  Bytes huge = Text(0, std::string(kMaxInflatedFrame, 'a'));  // one byte past the cap
  const Bytes z = Deflate(huge);
  // The 2.4 layout stores lengths synchsafe, so this is the form expected in the kept data even
  // where the 2.3 frame had a plain size.
  const auto size = Synchsafe(static_cast<uint32_t>(huge.size()));
  struct Case {
    const char* name;
    uint8_t major;
    Bytes frame;
    // The frame as set aside, in 2.4 order and flags. Grouped23 shows the change: 0xA0 is
    // compression and grouping with the size before the group byte, while 2.4 puts the group byte
    // 7 first and has flags 0x49, that is 0x40, 0x08 and 0x01.
    RawUnit kept;
  } cases[] = {
      {"Declared23", 3, Frame23("TIT2", Cat({U32Be(static_cast<uint32_t>(huge.size())), z}), 0x80),
       RawUnit{"TIT2", Cat({size, z}), 0x09}},
      {"Grouped23", 3, Frame23("TIT2", Cat({U32Be(static_cast<uint32_t>(huge.size())), U8(7), z}), 0xA0),
       RawUnit{"TIT2", Cat({U8(7), size, z}), 0x49}},
      {"DataLength24", 4, Frame24("TIT2", Cat({size, z}), 0x09), RawUnit{"TIT2", Cat({size, z}), 0x09}},
      {"NoDataLength24", 4, Frame24("TIT2", z, 0x08), RawUnit{"TIT2", z, 0x08}},
  };
  for (const Case& c : cases) {
    // Follows the oversized frame to prove that reading goes on behind it.
    const Bytes album = c.major == 3 ? Frame23("TALB", Text(0, "Al")) : Frame24("TALB", Text(0, "Al"));
    auto tag = Parse(Tag(c.major, 0, Cat({c.frame, album})));
    ASSERT_TRUE(tag.has_value()) << c.name << ": " << tag.error().Text();
    EXPECT_EQ(Lines(*tag), (Lines_{"Album=Al", "aside:TIT2"})) << c.name;
    ASSERT_EQ(tag->set_aside().size(), 1u) << c.name;
    EXPECT_EQ(tag->set_aside()[0], c.kept) << c.name;
    auto out = RenderTag(*tag);
    ASSERT_TRUE(out.has_value()) << c.name;
    const Bytes written = Frame24("TIT2", c.kept.data, static_cast<uint8_t>(c.kept.flags));
    // Looks for the complete frame, header included, anywhere in the output, since its position
    // does not matter.
    EXPECT_NE(std::search(out->begin(), out->end(), written.begin(), written.end()), out->end()) << c.name;
    auto again = Parse(*out);
    ASSERT_TRUE(again.has_value()) << c.name << ": " << again.error().Text();
    EXPECT_EQ(again->set_aside(), tag->set_aside()) << c.name;
  }

  // One letter less makes the frame exactly kMaxInflatedFrame bytes, which is still decoded. The
  // text is one shorter than that because the encoding byte is not part of it.
  huge.pop_back();
  auto at_cap = Parse(Tag(4, 0, Frame24("TIT2", Deflate(huge), 0x08)));
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error().Text();
  ASSERT_EQ(at_cap->items().size(), 1u);
  EXPECT_EQ(at_cap->items()[0].value.text.size(), kMaxInflatedFrame - 1);
}

TEST(Id3v2Encryption, FrameIsKeptAsStoredAndWrittenBack) {
  // Method byte, data length and ciphertext, matching flags 0x05: encryption 0x04 and length 0x01.
  // The length says 5 although six bytes follow, and both are kept as they are.
  Bytes after_header = Cat({U8(0x80), Synchsafe(5), B("cipher")});
  auto tag = Parse(Tag(4, 0, Cat({Title24("t"), Frame24("TPE1", after_header, 0x05)})));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  ASSERT_EQ(tag->set_aside().size(), 1u);
  EXPECT_EQ(tag->set_aside()[0], (RawUnit{"TPE1", after_header, 0x05}));
  auto out = RenderTag(*tag);
  ASSERT_TRUE(out.has_value());
  // The stored bytes and flags must reappear unaltered, because the frame is never decrypted.
  Bytes expected = Frame24("TPE1", after_header, 0x05);
  EXPECT_NE(std::search(out->begin(), out->end(), expected.begin(), expected.end()), out->end());
  auto again = Parse(*out);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  EXPECT_EQ(again->set_aside(), tag->set_aside());
}

TEST(Id3v2Encryption, CompressedEncrypted23BecomesThe24Layout) {
  // 2.3 flags 0xC0 are compression and encryption, with the plain size ahead of the method byte.
  // In 2.4 the method byte comes first, then the synchsafe length, and the flags become 0x0D:
  // 0x08, 0x04 and 0x01. The ciphertext itself is not touched, as it cannot be inflated while
  // encrypted.
  auto tag = Parse(Tag(3, 0, Frame23("TPE1", Cat({U32Be(9), U8(0x80), B("cipher")}), 0xC0)));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  ASSERT_EQ(tag->set_aside().size(), 1u);
  EXPECT_EQ(tag->set_aside()[0], (RawUnit{"TPE1", Cat({U8(0x80), Synchsafe(9), B("cipher")}), 0x0D}));
}

// The tags are listed in the order they are read, and expected describes the one generic tag they
// merge into.
struct MergeCase {
  const char* name;
  std::vector<Bytes> tags;
  Lines_ expected;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, LaterTagsReplaceEquivalentFrames) {
  // Views into the parameter's own byte vectors, which GoogleTest keeps alive for the whole test.
  std::vector<std::span<const uint8_t>> spans(GetParam().tags.begin(), GetParam().tags.end());
  auto tag = ParseTags(spans);
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  EXPECT_EQ(Lines(*tag), GetParam().expected);
}

// An APIC frame with Latin-1 encoding, an empty MIME type and an empty description, both just a
// terminator; Lines prints each as "-".
Bytes Pic(uint8_t type, std::string_view data) { return Frame24("APIC", Cat({U8(0), B("\0"s), U8(type), B("\0"s), B(data)})); }

// A later frame takes the place of its equivalent and a new one goes to the end. What counts as
// equivalent depends on the frame: language and description for COMM, description for TXXX,
// picture type for APIC, owner for PRIV and UFID. Text is compared decoded, so ARTISTS in UTF-16
// matches ARTISTS in UTF-8. Two equal titles in the first tag are both displaced by one later
// title, but two pictures of type 0 within the same later tag do not displace each other.
std::vector<MergeCase> MergeCases() {
  return {
      {"TextInPlace",
       {Tag(4, 0, Cat({Title24("First"), Frame24("TPE1", Text(3, "A"))})),
        Tag(4, 0, Cat({Title24("Second"), Frame24("TCON", Text(3, "Folk"))}))},
       {"Title=Second", "Track artist=A", "Genre=Folk"}},
      {"AcrossVersions",
       {Tag(3, 0, Frame23("TIT2", Text(0, "Old"))), Tag(2, 0, Frame22("TT2", Text(0, "New")))},
       {"Title=New"}},
      {"CommentsByLanguageAndDescription",
       {Tag(4, 0, Cat({Frame24("COMM", Text(3, "engd\0one"s)), Frame24("COMM", Text(3, "eng\0plain"s))})),
        Tag(4, 0, Cat({Frame24("COMM", Text(0, "engd\0two"s)), Frame24("COMM", Text(3, "deud\0three"s))}))},
       {"Comment[eng|d]=two", "Comment[eng|]=plain", "Comment[deu|d]=three"}},
      {"UserTextByDescription",
       {Tag(4, 0, Cat({Frame24("TXXX", Text(3, "ARTISTS\0A"s)), Frame24("TXXX", Text(3, "BARCODE\0" "123"s))})),
        Tag(4, 0, Frame24("TXXX", Text(1, "\xFF\xFE" "A\0R\0T\0I\0S\0T\0S\0\0\0" "\xFF\xFE" "B\0"s)))},
       {"Track artists=B", "Barcode=123"}},
      {"PicturesByType",
       {Tag(4, 0, Cat({Pic(3, "front1"), Pic(4, "back")})), Tag(4, 0, Cat({Pic(3, "front2"), Pic(0, "other")}))},
       {"pic:3/-/-/6", "pic:4/-/-/4", "pic:0/-/-/5"}},
      {"DuplicatesOfFirstTagCollapse",
       {Tag(4, 0, Cat({Title24("a"), Frame24("TPE1", Text(3, "A")), Title24("b")})), Tag(4, 0, Title24("c"))},
       {"Title=c", "Track artist=A"}},
      {"SameLaterTagKeepsBothEquivalents",
       {Tag(4, 0, Title24("a")), Tag(4, 0, Cat({Pic(0, "x"), Pic(0, "y")}))},
       {"Title=a", "pic:0/-/-/1", "pic:0/-/-/1"}},
      {"OwnersTellApart",
       {Tag(4, 0, Cat({Frame24("PRIV", B("one\0a"s)), Frame24("UFID", B("http://musicbrainz.org\0id1"s))})),
        Tag(4, 0, Cat({Frame24("PRIV", B("two\0b"s)), Frame24("UFID", B("http://musicbrainz.org\0id2"s))}))},
       {"MusicBrainz recording id=id2", "aside:PRIV", "aside:PRIV"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Id3v2, MergeTest, ::testing::ValuesIn(MergeCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The first tag is fine and still nothing is returned: an error in a later tag discards what was
// read before it.
TEST(Id3v2Merge, LaterTagFailureFailsTheRead) {
  Bytes good = Tag(4, 0, Title24("a"));
  Bytes bad = Tag(5, 0, Title24("b"));
  auto r = ParseTags({std::span<const uint8_t>(good), std::span<const uint8_t>(bad)});
  EXPECT_FALSE(r.has_value());
}

}  // namespace
}  // namespace tagforge::tags::id3v2
