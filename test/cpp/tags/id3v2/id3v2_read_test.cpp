// SPDX-License-Identifier: MIT
// Frames to generic items: the conversions of each frame kind, for every
// version, and what is set aside.
#include <gtest/gtest.h>

#include "id3v2_builder.h"

namespace tagforge::tags::id3v2 {
namespace {

using namespace testing;  // NOLINT
using Lines_ = std::vector<std::string>;

// One row of the table behind ConvertTest: a tag as bytes and what reading it must give. The
// expected lines use the notation of Lines: a tilde marks a locator value, "other:" a key without
// a listed name, "aside:" a frame kept raw, and square brackets hold the language and description
// of a comment or lyrics.
struct ConvertCase {
  // Becomes part of the gtest test name, so it must be unique in the table and made of letters and
  // digits; gtest rejects blanks and duplicates.
  const char* name;
  Bytes tag;
  // Compared in order. Items come before set-aside frames even when the raw frame stood first in
  // the tag: CommentITunesDataSetAside stores its kept comment last, yet expects it first.
  Lines_ expected;
};

// The text goes in as raw bytes under the encoding byte, with no conversion, so a case can store a
// lone 0xE9 as Latin-1 or broken UTF-8 on purpose. Text holding NULs needs the s suffix, because a
// plain literal would end at its first NUL.
Bytes T24(std::string_view id, std::string_view text, uint8_t enc = 3) { return Frame24(id, Text(enc, text)); }
// Flags of 0 mean no unsynchronisation, extended header or footer, so the frames follow the tag
// header directly, in the order given.
Bytes Tag24(std::initializer_list<Bytes> frames) { return Tag(4, 0, Cat(frames)); }
// Takes frames built by Frame23: version 2.3 stores frame sizes as plain integers, 2.4 as
// synchsafe ones, so the two builders must not be mixed.
Bytes Tag23(std::initializer_list<Bytes> frames) { return Tag(3, 0, Cat(frames)); }
using namespace std::string_literals;

// Take care with octal escapes when adding rows: they take up to three digits. "1\0002" is 1, NUL,
// 2, and "\0000017" is NUL followed by 0017. Where a digit follows a short \0, the literal is
// split, as in "\0" "12+AB", since \012 would be a line feed.
std::vector<ConvertCase> Cases() {
  // Values that do not parse are kept, not dropped. 4294967296 is one more than 32 bits hold, so
  // the track text stays whole. In 2.3, TDAT is day then month: 1999, 0305 and 1230 give
  // 1999-05-03T12:30. With TDAT "35" there is no day to hang the time on, so the date is just 1999
  // and both other frames survive as items of their own. Among genres, 17 and +8 are looked up as
  // numbers, while 192 and 0017 stay text.
  return {
      // Number pairs.
      {"TrackPairTrimmed", Tag24({T24("TRCK", " 7 / 9 ")}), {"Track number=7", "Track total=9"}},
      {"TrackNumberOnly", Tag24({T24("TRCK", "9")}), {"Track number=9"}},
      {"TrackUnparseableKeptWhole", Tag24({T24("TRCK", "7/x")}), {"Track number=7/x"}},
      {"TrackEmptyKeptWhole", Tag24({T24("TRCK", "")}), {"Track number="}},
      {"TrackOver32Bits", Tag24({T24("TRCK", "4294967296")}), {"Track number=4294967296"}},
      {"DiscSplitAtNul", Tag24({T24("TPOS", "1\0002"s)}), {"Disc number=1", "Disc total=2"}},
      {"DiscPlusSign", Tag24({T24("TPOS", "+1/+2")}), {"Disc number=+1", "Disc total=+2"}},
      // Genres.
      // A text after a reference refines it: one genre, the text.
      {"GenreReferenceAndName", Tag24({T24("TCON", "(17)Rock")}), {"Genre=Rock"}},
      {"GenreReferenceRefined", Tag24({T24("TCON", "(17)Rocking")}), {"Genre=Rocking"}},
      {"GenreRefinesLastReference", Tag24({T24("TCON", "(17)(8)Smooth")}), {"Genre=Rock", "Genre=Smooth"}},
      {"GenreNone", Tag24({T24("TCON", "(255)\000255"s)}), {}},
      {"GenreNumbers",
       Tag24({T24("TCON", "17\000170\000192\000RX\000CR\0000017\000+8"s)}),
       {"Genre=Rock", "Genre=Leftfield", "Genre=192", "Genre=Remix", "Genre=Cover", "Genre=0017", "Genre=Jazz"}},
      {"GenreTerminated", Tag24({T24("TCON", "Folk\0"s)}), {"Genre=Folk"}},
      // Each NUL-separated part is read alike, so values joined by a save read back.
      {"GenreReferencesInEveryPart", Tag24({T24("TCON", "(17)Rock\0(8)\0()x"s)}),
       {"Genre=Rock", "Genre=Jazz", "Genre=x"}},
      // User-defined frames.
      {"TxxxFourByteDescriptionSetAside", Tag24({T24("TXXX", "ABCD\0value"s)}), {"aside:TXXX"}},
      {"TxxxFourByteDescriptionOfTheTable", Tag24({T24("TXXX", "asin\0B0"s)}), {"ASIN=B0"}},
      {"TxxxEmptyDescriptionSetAside", Tag24({T24("TXXX", "\0value"s)}), {"aside:TXXX"}},
      {"TxxxArtistsSplit", Tag24({T24("TXXX", "ARTISTS\0A\0B"s)}), {"Track artists=A", "Track artists=B"}},
      {"TxxxDescriptionIgnoresCase", Tag24({T24("TXXX", "musicbrainz album id\0id"s)}),
       {"MusicBrainz release id=id"}},
      {"TxxxUnlistedDescription", Tag24({T24("TXXX", "Mood Board\0x"s)}), {"other:Mood Board=x"}},
      {"TxxxUtf16Description", Tag24({Frame24("TXXX", Cat({U8(1), B("\xFF\xFE" "A\0R\0T\0I\0S\0T\0S\0\0\0"s),
                                                             B("\xFF\xFE" "X\0"s)}))}),
       {"Track artists=X"}},
      {"WxxxLocator", Tag24({T24("WXXX", "Homepage\0http://a.example"s)}), {"other:Homepage=~http://a.example"}},
      // Comments and lyrics keep language and description.
      {"CommentSplit", Tag24({T24("COMM", "engnote\0A\0B"s)}), {"Comment[eng|note]=A", "Comment[eng|note]=B"}},
      {"CommentUtf16EmptyDescriptionWithoutBom",
       Tag24({Frame24("COMM", Cat({U8(1), B("eng\0\0"s), B("\xFF\xFEH\0i\0"s)}))}), {"Comment[eng|]=Hi"}},
      {"Lyrics", Tag24({T24("USLT", "deu\0La la"s)}), {"Lyrics[deu|]=La la"}},
      // Players' machine data in comments stays out of the items.
      {"CommentITunesDataSetAside",
       Tag24({T24("COMM", "engiTunNORM\0 0000021A 00000221"s), T24("COMM", "engiTunes_CDDB_IDs\0" "12+AB"s),
              T24("COMM", "engitunes\0person"s)}),
       {"Comment[eng|itunes]=person", "aside:COMM", "aside:COMM"}},
      // Dates.
      {"DatePadded", Tag24({T24("TDRC", "2019-4-2")}), {"Recording date=2019-04-02"}},
      {"DateSeveralStamps", Tag24({T24("TDRC", "2019\0" "2020-1"s)}),
       {"Recording date=2019", "Recording date=2020-01"}},
      {"DateOneOfSeveralBad", Tag24({T24("TDRC", "2019\0soon"s)}), {"aside:TDRC"}},
      {"DateFull", Tag24({T24("TDRL", "2019-04-12T10:20:30")}), {"Release date=2019-04-12T10:20:30"}},
      {"DateBlankBeforeTime", Tag24({T24("TDRC", "2019-04-12 10:20")}), {"Recording date=2019-04-12T10:20"}},
      {"DateMonthOutOfRange", Tag24({T24("TDRC", "2019-13")}), {"aside:TDRC"}},
      {"DateYearTooLarge", Tag24({T24("TDOR", "12345")}), {"aside:TDOR"}},
      {"DateNotAStamp", Tag24({T24("TDRC", "spring")}), {"aside:TDRC"}},
      {"YearDateTime23", Tag23({Frame23("TYER", Text(0, "1999")), Frame23("TDAT", Text(0, "0305")),
                                Frame23("TIME", Text(0, "1230"))}),
       {"Recording date=1999-05-03T12:30"}},
      {"YearWithUnusableDate23", Tag23({Frame23("TYER", Text(0, "1999")), Frame23("TDAT", Text(0, "35")),
                                        Frame23("TIME", Text(0, "1230"))}),
       {"Recording date=1999", "other:TDAT=35", "other:TIME=1230"}},
      {"OriginalYear23", Tag23({Frame23("TORY", Text(0, "1970"))}), {"Original release date=1970"}},
      // Identifiers and credits: items; what has no item is set aside.
      {"UfidMusicBrainz", Tag24({Frame24("UFID", B("http://musicbrainz.org\0abc-123"s))}),
       {"MusicBrainz recording id=abc-123"}},
      {"UfidOtherOwner", Tag24({Frame24("UFID", B("http://example.org\0abc"s))}), {"aside:UFID"}},
      // Bytes that a text would not write back the same.
      {"UfidMusicBrainzNotAscii", Tag24({Frame24("UFID", B("http://musicbrainz.org\0\xE9\x01"s))}), {"aside:UFID"}},
      {"InvolvedPeople", Tag24({T24("TIPL", "producer\0P\0lighting\0L\0mix\0M"s)}),
       {"Producer=P", "Mix engineer=M", "aside:TIPL"}},
      {"InvolvedPeople23", Tag23({Frame23("IPLS", Text(0, "arranger\0Arr\0DJ-mix\0D\0engineer\0E"s))}),
       {"Arranger=Arr", "DJ mixer=D", "Engineer=E"}},
      {"InvolvedPeople22", Tag(2, 0, Frame22("IPL", Text(1, "\xFF\xFEp\0r\0o\0d\0u\0c\0e\0r\0\0\0\xFF\xFEP\0"s))),
       {"Producer=P"}},
      // Role words are matched as taggers write them.
      {"InvolvedPeopleRoleCase", Tag24({T24("TIPL", "Producer\0P"s)}), {"aside:TIPL"}},
      {"MusicianCredits", Tag24({T24("TMCL", "guitar\0G\0\0Solo\0keys (synth)\0K\0lone"s)}),
       {"Performer=G (guitar)", "Performer=Solo", "Performer=K (keys (synth))", "aside:TMCL"}},
      // Other text and URL frames.
      {"SharedIdentifierReadsLaterKey", Tag24({T24("TEXT", "Words"), T24("TPUB", "Pub")}),
       {"Lyricist=Words", "Label=Pub"}},
      {"UnlistedTextFrame", Tag24({T24("TZZZ", "z")}), {"other:TZZZ=z"}},
      {"UrlFrame", Tag24({Frame24("WOAR", B("http://artist.example"))}), {"Track artist URL=~http://artist.example"}},
      {"TextOnlyEncodingByte", Tag24({Frame24("TIT2", U8(3))}), {"Title="}},
      {"TextValuesSplit", Tag24({T24("TPE1", "A\0\0B\0"s)}), {"Track artist=A", "Track artist=", "Track artist=B"}},
      {"SetAsideKinds", Tag24({Frame24("PRIV", B("owner\0data"s)), Frame24("POPM", B("a@b\0\x80"s)),
                               T24("TMCL", "\xC3("s)}),
       {"aside:PRIV", "aside:POPM", "aside:TMCL"}},
      // Encodings.
      {"Latin1", Tag24({T24("TIT2", "Caf\xE9", 0)}), {"Title=Caf\xC3\xA9"}},
      {"Utf16LittleEndianBom", Tag24({Frame24("TIT2", Cat({U8(1), B("\xFF\xFE\xE9\0"s)}))}), {"Title=\xC3\xA9"}},
      {"Utf16BigEndianBom", Tag24({Frame24("TIT2", Cat({U8(1), B("\xFE\xFF\0\xE9"s)}))}), {"Title=\xC3\xA9"}},
      {"Utf16BomPerString",
       Tag24({Frame24("TPE1", Cat({U8(1), B("\xFF\xFE" "A\0\0\0" "\xFE\xFF\0B"s)}))}),
       {"Track artist=A", "Track artist=B"}},
      {"Utf16Surrogates", Tag24({Frame24("TIT2", Cat({U8(2), B("\xD8\x3D\xDE\x00"s)}))}), {"Title=\xF0\x9F\x98\x80"}},
      {"Utf16UnpairedSurrogateSetAside", Tag24({Frame24("TIT2", Cat({U8(2), B("\xD8\x3D\0A"s)}))}), {"aside:TIT2"}},
      {"InvalidUtf8SetAside", Tag24({T24("TIT2", "\xC3(")}), {"aside:TIT2"}},
      {"UnknownEncodingSetAside", Tag24({T24("TIT2", "x", 7)}), {"aside:TIT2"}},
      // Damaged frames are kept raw.
      {"CommentTooShort", Tag24({Frame24("COMM", B("\3en"))}), {"aside:COMM"}},
      {"PictureWithoutMimeEnd", Tag24({Frame24("APIC", B("\3image/png"))}), {"aside:APIC"}},
      // Version 2.2 identifiers.
      {"Version22",
       Tag(2, 0, Cat({Frame22("TT2", Text(0, "Old")), Frame22("TP1", Text(1, "\xFF\xFEM\0"s)),
                      Frame22("TYE", Text(0, "2001")), Frame22("TRK", Text(0, "2/8")), Frame22("TCO", Text(0, "(8)")),
                      Frame22("COM", Text(0, "engd\0c"s)), Frame22("TXX", Text(0, "ARTISTS\0X"s)),
                      Frame22("ZZZ", Text(0, "dropped"))})),
       {"Title=Old", "Track artist=M", "Recording date=2001", "Track number=2", "Track total=8", "Genre=Jazz",
        "Comment[eng|d]=c", "Track artists=X"}},
  };
}

// Needs no state of its own; each row runs as a separate test, so one failing conversion does not
// hide the others.
class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, GivesItems) {
  auto tag = Parse(GetParam().tag);
  // Stops the test before the dereference below; the error text is only evaluated when parsing
  // failed.
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  // Whole lists are compared, so an extra item or an unexpected set-aside frame fails as well as a
  // lost one. GenreNone relies on this by expecting an empty list.
  EXPECT_EQ(Lines(*tag), GetParam().expected);
}

// ValuesIn copies the rows, so the temporary vector may go away. The lambda puts the row name in
// place of gtest's running index.
INSTANTIATE_TEST_SUITE_P(Id3v2, ConvertTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A frame kept raw must hold its body after the frame flags have been undone, not the bytes as
// stored.
TEST(Id3v2Read, SetAsideKeepsBodyAsDecoded) {
  // Eleven bytes: the encoding byte, ABCD, a NUL and value. A four-character description that the
  // table does not list is what gets this frame set aside.
  Bytes body = Text(0, "ABCD\0value"s);
  // With flag 0x01 the stored body starts with a four-byte synchsafe length, here 11, making 15
  // bytes in the frame.
  auto tag = Parse(Tag(4, 0, Frame24("TXXX", Cat({Synchsafe(static_cast<uint32_t>(body.size())), body}),
                                     /*data length indicator*/ 0x01)));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  // Must hold before element 0 is read below.
  ASSERT_EQ(tag->set_aside().size(), 1u);
  // The kept body is the 11 bytes without the length in front, and the last member is 0 although
  // the frame was built with 0x01.
  EXPECT_EQ(tag->set_aside()[0], (RawUnit{"TXXX", body, 0}));
}

// Picture lines read type, MIME type, description and data size, with a dash for an empty text.
TEST(Id3v2Read, Pictures) {
  // Eight signature bytes and four dots, hence the size of 12 expected below.
  Bytes png = B("\x89PNG\r\n\x1a\n....");
  // The MIME type ends at a single NUL whatever the encoding byte says, but a UTF-16 description
  // ends at two: after the byte order mark come F as two bytes, then the terminator. That literal
  // is split because \xFE would otherwise swallow the F as a hex digit.
  auto tag = Parse(Tag24({
      Frame24("APIC", Cat({U8(3), B("image/jpg\0"s), U8(4), B("Back\0"s), B("jpegdata")})),
      Frame24("APIC", Cat({U8(1), B("image/png\0"s), U8(3), B("\xFF\xFE" "F\0\0\0"s), png})),
      Frame24("APIC", Cat({U8(0), B("\0"s), U8(200), B("\0"s), B("x")})),
  }));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  // image/jpg is normalised to image/jpeg, while the type code 200 is passed through unchanged and
  // an empty MIME type does not cost the picture.
  EXPECT_EQ(Lines(*tag), (Lines_{"pic:4/image/jpeg/Back/8", "pic:3/image/png/F/12", "pic:200/-/-/1"}));
  // The line above shows only a length, so the bytes are compared here too.
  EXPECT_EQ(tag->pictures()[1].data, png);
}

// Version 2.2 stores a three-letter format with no terminator where later versions have a MIME
// type, so the type byte sits at a fixed offset of 4 in the body.
TEST(Id3v2Read, Version22Picture) {
  Bytes data = B("\x89PNG\r\n\x1a\nrest");
  auto tag = Parse(Tag(2, 0, Cat({Frame22("PIC", Cat({U8(0), B("PNG"), U8(3), B("cover\0"s), data})),
                                  Frame22("PIC", Cat({U8(0), B("JPG"), U8(0), B("\0"s), B("j")})),
                                  Frame22("PIC", Cat({U8(0), B("BMP"), U8(0), B("\0"s), B("b")}))})));
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  // PNG and JPG are turned into MIME types; BMP is kept as the three letters stored. The sizes 12,
  // 1 and 1 show that the data starts right after the NUL of the description, even when that is
  // empty.
  EXPECT_EQ(Lines(*tag), (Lines_{"pic:3/image/png/cover/12", "pic:0/image/jpeg/-/1", "pic:0/BMP/-/1"}));
  EXPECT_EQ(tag->pictures()[0].data, data);
}

}  // namespace
}  // namespace tagforge::tags::id3v2
