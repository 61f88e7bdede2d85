// SPDX-License-Identifier: MIT
// Picture records: MIME texts, picture information, the FLAC picture layout
// and base64.
#include "tags/picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "io/byte_writer.h"

namespace tagforge::tags {
namespace {

using namespace std::string_view_literals;

// Opens in binary mode so that no byte is translated on the way in. A file that can't be opened is
// reported by name but doesn't stop the test: the function then returns an empty vector.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/images/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Converts each char to its byte value, so "\xFF" becomes 0xFF whether char is signed or not.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Matching ignores case but nothing else: the trailing space in "image/png " is enough to make it
// kOther. An empty text is kNone, not kOther.
TEST(MimeType, FromTextIgnoresCaseForKnownTextsOnly) {
  struct Case {
    std::string_view text;
    MimeKind kind;
  };
  const Case cases[] = {
      {"image/png", MimeKind::kPng},   {"IMAGE/PNG", MimeKind::kPng},   {"image/jpeg", MimeKind::kJpeg},
      {"image/jpg", MimeKind::kJpeg},  {"IMAGE/JPG", MimeKind::kJpeg},  {"Image/Tiff", MimeKind::kTiff},
      {"image/bmp", MimeKind::kBmp},   {"image/GIF", MimeKind::kGif},   {"", MimeKind::kNone},
      {"image/webp", MimeKind::kOther}, {"image/png ", MimeKind::kOther}, {"image/pjpeg", MimeKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    MimeType m = MimeType::FromText(c.text);
    EXPECT_EQ(m.kind, c.kind);
    // Only an unknown type has to carry its text. For the known kinds the spelling read is given
    // up, and Text() supplies a fixed one.
    if (c.kind == MimeKind::kOther) {
      EXPECT_EQ(m.other, c.text);
    }
  }
}

// "image/jpg" is accepted on reading but comes out as "image/jpeg", while an unknown type keeps
// even its letter case. A MimeType without a kind gives no text at all, which differs from an
// empty one.
TEST(MimeType, TextIsCanonicalForKnownAndUnchangedForOthers) {
  EXPECT_EQ(MimeType::FromText("IMAGE/JPG").Text(), "image/jpeg");
  EXPECT_EQ(MimeType::FromText("Image/PNG").Text(), "image/png");
  EXPECT_EQ(MimeType::FromText("Image/WebP").Text(), "Image/WebP");
  EXPECT_EQ(MimeType{}.Text(), std::nullopt);
}

// The four numbers are width, height, bits per pixel and palette colours. Depth is summed over the
// channels, so RGBA at 8 bits gives 32 and a colour JPEG 24. The indexed PNG has 4 bits per pixel
// and 16 colours. A GIF yields all zeros.
TEST(PictureInformation, FromImageFiles) {
  struct Case {
    const char* file;
    PictureInformation info;
  };
  const Case cases[] = {
      {"cover_rgba_600.png", {600, 600, 32, 0}},
      {"indexed16.png", {64, 48, 4, 16}},
      {"baseline.jpg", {160, 120, 24, 0}},
      {"progressive.jpg", {120, 90, 24, 0}},
      {"cover.gif", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(PictureInformationOf(ReadFixture(c.file)), c.info);
  }
}

// A header that can't be read to its end must give four zeros, never the part that was found. Each
// broken input is compared with a default PictureInformation.
TEST(PictureInformation, CutShortOrUnusableHeadersGiveZero) {
  const auto png = ReadFixture("cover_rgba_600.png");
  const auto jpeg = ReadFixture("baseline.jpg");
  // The marker after SOI is FF DA, the start of a scan. The bytes behind its length are laid out
  // like a frame header of 16x16 pixels with 3 components, so a walk that took the scan for a
  // frame would return numbers instead of zeros.
  std::vector<uint8_t> jpeg_scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x08, 0x00,
                                          0x10, 0x00, 0x10, 0x03, 0x00, 0x00};
  // The APP0 length of 4 covers itself and two bytes, so the next marker is due where 0x12 stands.
  // What follows, C0 and a 16x16 header, would be read as a frame if the missing FF went
  // unnoticed.
  std::vector<uint8_t> jpeg_garbage = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0x12, 0xC0,
                                       0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03};
  // A segment length under 2 (it counts its own two bytes), then what would
  // be a frame header if the walk went on from there.
  auto jpeg_short_length = [](uint8_t length) {
    return std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, length, 0xFF, 0xC0, 0x00,
                                0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03};
  };
  // The 24 bytes of PNG hold the signature (8), the chunk length and name (8), and width and
  // height (8). Both dimensions are there but the bit depth isn't, and the result is still all
  // zeros.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"JPEG segment length 0", jpeg_short_length(0)},
      {"JPEG segment length 1", jpeg_short_length(1)},
      {"seven bytes of PNG", std::vector<uint8_t>(png.begin(), png.begin() + 7)},
      {"PNG cut inside IHDR", std::vector<uint8_t>(png.begin(), png.begin() + 24)},
      {"JPEG cut inside the first segment", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 12)},
      {"JPEG scan before frame header", jpeg_scan_first},
      {"JPEG segment not starting FF", jpeg_garbage},
  };
  for (const auto& [what, data] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(PictureInformationOf(data), PictureInformation{});
  }
}

TEST(PictureInformation, JpegSegmentsBeforeTheFrameHeaderAreSkipped) {
  // SOI, an APP0 of 6 bytes, then SOF2: 12-bit precision, 1 component.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 1,    2,    3,    4,
                               0xFF, 0xC2, 0x00, 0x0B, 0x0C, 0x01, 0x02, 0x03, 0x04, 0x01};
  // A frame header stores height before width, so 0x0102 is the height and 0x0304 the width.
  // Different values make a swap visible. Depth is precision times components: 12 * 1 = 12.
  EXPECT_EQ(PictureInformationOf(jpeg), (PictureInformation{0x0304, 0x0102, 12, 0}));
}

// Hand-built layout: the order and width of every field.
TEST(FlacPicture, RenderLayout) {
  // The MIME text is written in its canonical form, so "image/jpg" takes 10 bytes, not 9. The
  // description length counts UTF-8 bytes: two characters, three bytes.
  Picture p;
  p.type_code = picture_type::kCoverBack;
  p.mime = MimeType::FromText("image/jpg");
  p.description = "d\xC3\xA9";
  p.data = {9, 8, 7};
  io::ByteWriter w;
  w.WriteU32Be(4);
  w.WriteU32Be(10);
  w.WriteText("image/jpeg");
  w.WriteU32Be(3);
  w.WriteText("d\xC3\xA9");
  w.WriteZeros(16);  // three bytes are no image: no information
  w.WriteU32Be(3);
  w.WriteBytes(p.data);
  EXPECT_EQ(RenderFlacPicture(p), w.bytes());

  Picture bare;  // no MIME type, no description
  bare.data = ReadFixture("indexed16.png");
  auto block = RenderFlacPicture(bare);
  // This has to be an ASSERT, because the next line takes iterators 32 bytes into the block.
  ASSERT_GE(block.size(), 32u);
  const std::vector<uint8_t> head(block.begin(), block.begin() + 32);
  // Eight big-endian words: type 0, MIME length 0, description length 0, then 64x48 at 4 bits with
  // 16 colours, and the data length. The last word is the size of indexed16.png, so replacing that
  // fixture changes the expected value.
  const std::vector<uint8_t> expected_head = {0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 64,
                                              0, 0, 0, 48, 0, 0, 0, 4,  0, 0, 0, 16, 0, 0, 0, 175};
  EXPECT_EQ(head, expected_head);
}

TEST(FlacPicture, RoundTrip) {
  Picture with_all;
  with_all.type_code = picture_type::kCoverFront;
  with_all.mime = MimeType::FromText("image/webp");
  with_all.description = "front";
  with_all.data = ReadFixture("baseline.jpg");
  Picture undefined_type;
  // No picture type has the number 200, yet it fits in a byte and must come back unchanged.
  // ParseLeniencies shows what becomes of a code that doesn't fit.
  undefined_type.type_code = 200;
  undefined_type.data = {1, 2, 3, 4};
  Picture empty_data;
  empty_data.mime = MimeType::FromText("image/png");
  for (const Picture& p : {with_all, undefined_type, empty_data}) {
    const std::vector<uint8_t> rendered = RenderFlacPicture(p);
    // Saving refuses a picture too large for its block by this size alone.
    EXPECT_EQ(FlacPictureSize(p), rendered.size());
    auto parsed = ParseFlacPicture(rendered);
    ASSERT_TRUE(parsed.has_value());
    // Fields left unset must come back unset: a missing MIME type or description is stored as
    // length 0 and read as absent, not as an empty text.
    EXPECT_EQ(*parsed, p);
  }
}

// Builds a layout field by field so each test can break one of them.
std::vector<uint8_t> Layout(uint32_t type, std::string_view mime, std::string_view description,
                            uint32_t data_length, std::string_view data) {
  io::ByteWriter w;
  w.WriteU32Be(type);
  w.WriteU32Be(static_cast<uint32_t>(mime.size()));
  w.WriteText(mime);
  w.WriteU32Be(static_cast<uint32_t>(description.size()));
  w.WriteText(description);
  // Stand for width, height, depth and colours. They bear no relation to the data, and the parser
  // accepts them as they are.
  w.WriteU32Be(1);
  w.WriteU32Be(2);
  w.WriteU32Be(3);
  w.WriteU32Be(4);
  // Passed separately from the data, so a test can claim more bytes than follow (a failure) or
  // fewer (the rest is ignored).
  w.WriteU32Be(data_length);
  w.WriteText(data);
  return std::move(w).Take();
}

TEST(FlacPicture, ParseFailures) {
  auto bad_mime_length = Layout(3, "", "", 0, "");
  // Lengths are big-endian, so byte 7 is the lowest of the MIME length at offsets 4 to 7. It now
  // says 255 in a block of 32 bytes.
  bad_mime_length[7] = 0xFF;  // MIME length reaches past the block
  auto bad_description_length = Layout(3, "image/png", "", 0, "");
  // Skips the type (4), the MIME length (4) and "image/png" (9), then goes to the lowest byte of
  // the description length. That length becomes 64 while only 20 bytes follow it.
  bad_description_length[4 + 4 + 9 + 3] = 0x40;
  auto cut_data_length = Layout(3, "image/png", "x", 0, "");
  // Two bytes of the data length go, leaving 40 of 42. The block is still above the 32-byte
  // minimum, so the failure has to come from reading that field and not from a check of the total
  // size.
  cut_data_length.pop_back();
  cut_data_length.pop_back();
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"31 bytes", std::vector<uint8_t>(31, 0)},
      {"MIME length past the end", bad_mime_length},
      {"description length past the end", bad_description_length},
      {"data length past the end", Layout(3, "image/png", "", 5, "abcd")},
      {"MIME text not UTF-8", Layout(3, "image/\xFF", "", 0, "")},
      {"cut inside the data length", cut_data_length},
  };
  for (const auto& [what, block] : cases) {
    SCOPED_TRACE(what);
    auto parsed = ParseFlacPicture(block);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), io::ErrorKind::kNotAPicture);
  }
}

TEST(FlacPicture, ParseLeniencies) {
  // 32 bytes exactly: every length 0.
  auto minimal = ParseFlacPicture(std::vector<uint8_t>(32, 0));
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(minimal->mime.kind, MimeKind::kNone);
  EXPECT_EQ(minimal->description, std::nullopt);
  EXPECT_TRUE(minimal->data.empty());

  // A description that is not UTF-8 gives none but keeps the picture; bytes
  // after the data are ignored.
  auto odd = ParseFlacPicture(Layout(7, "IMAGE/JPG", "\xC3", 2, "abXYZ"));
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->type_code, 7);
  EXPECT_EQ(odd->mime.kind, MimeKind::kJpeg);
  EXPECT_EQ(odd->description, std::nullopt);
  EXPECT_EQ(odd->data, Bytes("ab"));

  // A type code no picture type carries keeps the picture as "other".
  auto big_type = ParseFlacPicture(Layout(0x103, "", "", 1, "a"));
  ASSERT_TRUE(big_type.has_value());
  EXPECT_EQ(big_type->type_code, picture_type::kOther);
}

TEST(Base64, StandardVectors) {
  // The last pair reaches the two symbols of the alphabet: the bits of FB FF split into 62, 63 and
  // 60, which are "+", "/" and "8".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (auto [plain, encoded] : cases) {
    SCOPED_TRACE(std::string(encoded));
    EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
    EXPECT_EQ(Base64Decode(encoded), Bytes(plain));
  }
}

// Two parts encoded as one text: the groups of three that straddle them,
// and either part shorter than a group or empty.
TEST(Base64, TwoPartsEncodeAsTheirJoinedBytes) {
  const std::string all = "picture block head, then the picture";
  // With 2 bytes in the first part and 4 in the second, the first group takes two bytes from one
  // and one from the other. Lengths 0 to 7 move that seam through more than two groups.
  for (size_t first = 0; first <= 7; ++first) {
    for (size_t second : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, all.size() - first}) {
      SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(second));
      const std::vector<uint8_t> a = Bytes(all.substr(0, first));
      const std::vector<uint8_t> b = Bytes(all.substr(first, second));
      // The caller provides the whole room before the call, 8 characters for 5 bytes for example.
      // "?" is outside the base64 alphabet, so a place left unwritten shows up in the comparison.
      std::string text(static_cast<size_t>(Base64Length(a.size() + b.size())), '?');
      Base64EncodeInto(a, b, text.data());
      EXPECT_EQ(text, Base64Encode(Bytes(all.substr(0, first + second))));
    }
  }
}

// Padding may be left out completely, but if present it must be exact: "Zg" and "Zg==" decode,
// "Zg=" and "Zg===" don't. A lone "Z" holds only 6 bits, too few for a byte. Whitespace and the
// URL-safe "-" and "_" are refused as well.
TEST(Base64, DecodeAcceptsMissingPaddingAndRefusesBadInput) {
  EXPECT_EQ(Base64Decode("Zg"), Bytes("f"));
  EXPECT_EQ(Base64Decode("Zm8"), Bytes("fo"));
  for (std::string_view bad : {"Z", "Zg=", "Zg===", "Z===", "Zm9v!", "Zg==Zg==", "Zm 9v", "Zm9v\n", "-_8=", "===="}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_EQ(Base64Decode(bad), std::nullopt);
  }
}

TEST(Base64, RoundTripOfEveryByteValueAtEveryLength) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(255 - i);
  // 254, 255 and 256 leave remainders of 2, 0 and 1 when divided by 3, so long inputs meet each
  // form of padding, as the short ones do.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{254}, size_t{255}, size_t{256}}) {
    std::vector<uint8_t> data(all.data(), all.data() + n);
    EXPECT_EQ(Base64Decode(Base64Encode(data)), data) << n;
  }
}

TEST(Base64, LongTextsDecodeAtEveryLengthAndRefuseAStrayCharacterAnywhere) {
  // Long texts go thirty-two or sixteen characters at a time: every length
  // up to a few blocks, and a bad character in each place of a block, first
  // and last block included.
  std::vector<uint8_t> data(300);
  // 151 is odd, so the values don't repeat within 256 bytes, and 300 bytes contain every value.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
  // 120 bytes encode to 160 characters, which is five blocks of thirty-two.
  for (size_t n = 0; n <= 120; ++n) {
    std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(Base64Decode(Base64Encode(part)), part) << n;
  }
  // 300 is a multiple of 3, so the text is 400 characters without padding, and every position
  // below replaces a real character.
  const std::string text = Base64Encode(data);
  // "@", "[", "`" and "{" are the direct neighbours of the two letter ranges and "." comes just
  // before "/", which catches range checks that are off by one. The values from 0x80 up may be
  // negative as char.
  for (char bad : {'=', ' ', '-', '_', '\0', '\x80', '\xFF', '.', '@', '[', '`', '{'}) {
    for (size_t at : {size_t{0}, size_t{5}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, size_t{200},
                      text.size() - 30, text.size() - 1}) {
      if (bad == '=' && at == text.size() - 1) continue;  // padding there is no fault
      std::string broken = text;
      broken[at] = bad;
      EXPECT_EQ(Base64Decode(broken), std::nullopt) << int(bad) << " at " << at;
    }
  }
}

// What decoding the whole text and then parsing it gives.
std::optional<Picture> DecodedThenParsed(std::string_view text) {
  // The plain two-step way serves as the reference for ParseBase64FlacPicture. Bad base64 and a
  // bad block both end as nullopt, since that function doesn't tell them apart either.
  std::optional<std::vector<uint8_t>> bytes = Base64Decode(text);
  if (!bytes) return std::nullopt;
  io::Result<Picture> picture = ParseFlacPicture(*bytes);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

TEST(Base64FlacPicture, SameAsDecodingWholeForEverySplitOfTheGroups) {
  // The image bytes start and end at each place within a group of three
  // bytes, with and without bytes after them and padding; a stray
  // character anywhere, the head, the image or what follows it, refuses it.
  std::string data(101, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 11);
  const std::string longer_than_the_head(4000, 'd');
  // With an empty description the image starts at byte 41 (32 of fixed fields, 9 of MIME text), so
  // lengths 0, 1 and 2 give starts with remainders 2, 0 and 1 modulo 3.
  for (std::string_view description : {""sv, "a"sv, "ab"sv, std::string_view(longer_than_the_head)}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{47}, size_t{100}}) {
      for (std::string_view after : {""sv, "x"sv, "xy"sv}) {
        const std::string body = std::string(data.substr(0, size)) + std::string(after);
        const std::string text =
            Base64Encode(Layout(3, "image/png", description, static_cast<uint32_t>(size), body));
        SCOPED_TRACE(testing::Message() << description.size() << " " << size << " " << after.size());
        const std::optional<Picture> want = DecodedThenParsed(text);
        // Without this check, two refusals would compare equal and the case would pass without
        // having parsed a picture.
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(want->data, Bytes(data.substr(0, size)));
        EXPECT_EQ(ParseBase64FlacPicture(text), want);
        // When the text has no padding, find returns npos and substr takes all of it.
        const std::string unpadded = text.substr(0, text.find('='));
        EXPECT_EQ(ParseBase64FlacPicture(unpadded), want);
        // Short texts are broken at each character in turn. The long ones are sampled in steps of
        // 97, which is 1 modulo 4, so the stray character still moves through every place in a
        // group of four.
        for (size_t at = 0; at < unpadded.size(); at += description.size() > 100 ? 97 : 1) {
          std::string broken = unpadded;
          broken[at] = '.';
          EXPECT_EQ(ParseBase64FlacPicture(broken), std::nullopt) << "stray character at " << at;
        }
      }
    }
  }
}

TEST(Base64FlacPicture, RefusesWhatIsNoBase64OrNoPicture) {
  // The block is 43 bytes, one more than a multiple of 3, so the text ends in "==". Dropping the
  // last character leaves half the padding, which is refused although no padding at all would be
  // accepted.
  const std::string text = Base64Encode(Layout(3, "image/png", "", 2, "ab"));
  for (const std::string& bad : {text.substr(0, text.size() - 1), text + "A", text + "====",
                                 Base64Encode(Layout(3, "image/png", "", 5, "ab")),
                                 Base64Encode(std::vector<uint8_t>(31, 0)), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DecodedThenParsed(bad), std::nullopt);
    EXPECT_EQ(ParseBase64FlacPicture(bad), std::nullopt);
  }
}

TEST(CoverArtMime, FromLeadingBytes) {
  // The sv suffix matters: several entries contain NUL bytes, where a view made from a plain
  // literal would end. Unknown signatures give no value rather than kOther, and "II*" needs the
  // zero after it to count as TIFF.
  const std::pair<std::string_view, std::optional<MimeKind>> cases[] = {
      {"BM\x36\x0E\0\0\0\0"sv, MimeKind::kBmp},
      {"GIF87a\x01\x00"sv, MimeKind::kGif},
      {"GIF89a\x01\x00"sv, MimeKind::kGif},
      {"GIF88a\x01\x00"sv, std::nullopt},
      {"\x89PNG\r\n\x1A\n"sv, MimeKind::kPng},
      {"\xFF\xD8\xFF\xE0\0\x10JF"sv, MimeKind::kJpeg},
      {"II*\0\x08\0\0\0"sv, MimeKind::kTiff},
      {"MM\0*\0\0\0\x08"sv, MimeKind::kTiff},
      {"II*\x01\x08\0\0\0"sv, std::nullopt},
      {"\xFF\xD8\xFF"sv, std::nullopt},  // under 8 bytes
      {"RIFF\0\0\0\0WEBP"sv, std::nullopt},
  };
  for (auto [data, kind] : cases) {
    SCOPED_TRACE(std::string(data));
    auto mime = CoverArtMimeOf(Bytes(data));
    ASSERT_EQ(mime.has_value(), kind.has_value());
    if (mime) {
      EXPECT_EQ(mime->kind, *kind);
    }
  }
}

}  // namespace
}  // namespace tagforge::tags
