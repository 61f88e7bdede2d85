// SPDX-License-Identifier: MIT
#include "io/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace tagforge::io {
namespace {

struct TextCase {
  Error error;
  std::string text;
};

void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.error.Text(), c.text);
}

TEST(ErrorText, FixedTexts) {
  ExpectTexts({
      {Error::UnrecognisedFormat(), "No format could be determined from the provided file"},
      {Error::TooMuchData(), "Attempted to read/write an abnormally large amount of data"},
      {Error::SizeMismatch(), "Encountered an invalid item size, either too big or too small to be valid"},
      {Error::NotAPicture(), "Picture: Encountered invalid data"},
      {Error::UnsupportedPicture(), "Picture: attempted to write an unsupported picture"},
      {Error::UnsupportedTag(), "Attempted to write a tag to a format that does not support it"},
      {Error::FakeTag(), "Reading: Expected a tag, found invalid data"},
      {Error::TextDecoding("bad UTF-16"), "Text decoding: bad UTF-16"},
      {Error::BadTimestamp("month 13"), "Encountered an invalid timestamp: month 13"},
      {Error::BadAtom("Unable to read entire container"), "MP4 Atom: Unable to read entire container"},
      {Error::Formatting(), "an error occurred when formatting an argument"},
  });
  // These have host- or implementation-worded texts; they must still say something.
  EXPECT_FALSE(Error::AtomMismatch().Text().empty());
  EXPECT_FALSE(Error::Memory().Text().empty());
}

TEST(ErrorText, FileDecodingAndEncodingQuoteAndEscapeTheDescription) {
  ExpectTexts({
      {Error::FileEncoding(FileType::kMp4, "Could not find \"moov\" atom in target file"),
       R"(Mp4: "Could not find \"moov\" atom in target file")"},
      {Error::FileDecoding(std::nullopt, "OGG: Expected metadata packet"), R"("OGG: Expected metadata packet")"},
      {Error::FileDecoding(FileType::kFlac, "File missing \"fLaC\" stream marker"),
       R"(Flac: "File missing \"fLaC\" stream marker")"},
      {Error::FileDecoding(FileType::kWav, "File does not contain a valid \"fmt \" chunk"),
       R"(Wav: "File does not contain a valid \"fmt \" chunk")"},
      {Error::FileDecoding(FileType::kApe, "APE tag has an invalid size (< 32)"),
       R"x(Ape: "APE tag has an invalid size (< 32)")x"},
      {Error::FileEncoding(FileType::kWavPack, R"(a \ backslash)"), R"(WavPack: "a \\ backslash")"},
      {Error::FileDecoding(FileType::kMpc, "Expected stream version 7"), R"(Mpc: "Expected stream version 7")"},
      {Error::FileDecoding(FileType::kVorbis, "File missing magic signature"),
       R"(Vorbis: "File missing magic signature")"},
      {Error::FileDecoding(std::nullopt, ""), R"("")"},
  });
  EXPECT_EQ(Error::FileEncoding(FileType::kMp4, "x").kind(), ErrorKind::kFileEncoding);
  EXPECT_EQ(Error::FileDecoding(FileType::kMp4, "x").kind(), ErrorKind::kFileDecoding);
}

TEST(ErrorText, FileTypeNamesInTexts) {
  const std::pair<FileType, const char*> names[] = {
      {FileType::kAac, "Aac"},     {FileType::kAiff, "Aiff"},     {FileType::kApe, "Ape"},
      {FileType::kFlac, "Flac"},   {FileType::kMpeg, "Mpeg"},     {FileType::kMp4, "Mp4"},
      {FileType::kMpc, "Mpc"},     {FileType::kOpus, "Opus"},     {FileType::kVorbis, "Vorbis"},
      {FileType::kSpeex, "Speex"}, {FileType::kWav, "Wav"},       {FileType::kWavPack, "WavPack"},
  };
  for (auto [type, name] : names)
    EXPECT_EQ(Error::FileDecoding(type, "d").Text(), std::string(name) + ": \"d\"");
}

TEST(ErrorText, Id3v2Texts) {
  using K = Id3v2ErrorKind;
  ExpectTexts({
      {Error::Id3v2(K::kBadVersion, {}, {}, 5, 1),
       "ID3v2: Found an invalid version (v5.1), expected any major revision in: (2, 3, 4)"},
      {Error::Id3v2(K::kCompressedV22), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {Error::Id3v2(K::kBadExtendedHeaderSize), "ID3v2: Found an extended header with an invalid size"},
      {Error::Id3v2(K::kBadFrameId, std::string("T\x00\xabZ", 4)), "ID3v2: Failed to parse a frame ID: 0x5400AB5A"},
      {Error::Id3v2(K::kUnsupportedFrameId, "AlbumTitle"), "ID3v2: Unsupported frame ID for item key AlbumTitle"},
      {Error::Id3v2(K::kFrameTooShort), "ID3v2: Frame isn't long enough to extract the necessary information"},
      {Error::Id3v2(K::kEmptyFrame, "TIT2"), "ID3v2: Frame `TIT2` is empty"},
      {Error::Id3v2(K::kEncryptedWithoutLength),
       "ID3v2: Encountered an encrypted frame without a data length indicator"},
      {Error::Id3v2(K::kBadUnsynchronisation), "ID3v2: Encountered an invalid unsynchronisation"},
      {Error::Id3v2(K::kV22TextEncoding), "ID3v2: ID3v2.2 only supports Latin-1 and UTF-16 encodings"},
      {Error::Id3v2(K::kBadPictureFormat, "JP"), "ID3v2: Picture: Found unexpected format \"JP\""},
      {Error::Id3v2(K::kBadSyncLyrics), "ID3v2: Encountered invalid data in SYLT frame"},
      {Error::Id3v2(K::kUfidWithoutOwner), "ID3v2: Missing owner in UFID frame"},
      {Error::Id3v2(K::kBadRva2Channel), "ID3v2: Encountered invalid channel type in RVA2 frame"},
      {Error::Id3v2(K::kBadTimestampFormat),
       "ID3v2: Encountered an invalid timestamp format in a synchronized frame"},
      {Error::Id3v2(K::kDecompression, "invalid stored block lengths"),
       "ID3v2: Failed to decompress frame: invalid stored block lengths"},
      {Error::Id3v2(K::kBadEncryptionMethod, {}, {}, 200),
       "ID3v2: Attempted to write an encrypted frame with an invalid method symbol (200)"},
      {Error::Id3v2(K::kInvalidFrameOnWrite, "TXXX", "abc"),
       "ID3v2: Attempted to write an invalid frame. ID: \"TXXX\", Value: \"abc\""},
      {Error::Id3v2(K::kBadLanguage, "eng"), "ID3v2: Invalid frame language found: eng (expected 3 ascii characters)"},
  });
  // Unprintable language bytes must not reach the text raw.
  std::string with_control = Error::Id3v2(K::kBadLanguage, std::string("e\x01\x00", 3)).Text();
  EXPECT_EQ(with_control.find('\x01'), std::string::npos) << with_control;
  EXPECT_EQ(with_control.find('\0'), std::string::npos) << with_control;
  EXPECT_EQ(with_control.rfind("ID3v2: Invalid frame language found: e", 0), 0u) << with_control;
}

TEST(ErrorText, OggPageTexts) {
  using K = OggPageErrorKind;
  ExpectTexts({
      {Error::OggPage(K::kBadVersion), "Invalid stream structure version (Should always be 0)"},
      {Error::OggPage(K::kNoSegments), "Page has a segment count < 1"},
      {Error::OggPage(K::kMissingMagic), "Page is missing a magic signature"},
      {Error::OggPage(K::kTooMuchData), "Too much data was provided"},
      {Error::OggPage(K::kTooLittleData), "Too little data is available for the expected read"},
      // An input/output failure shows only the inner text.
      {Error::OggPage(K::kIo, "failed to fill whole buffer"), "failed to fill whole buffer"},
  });
}

TEST(ErrorText, HostTextsPassUnchanged) {
  ExpectTexts({
      {Error::FromErrno(ENOENT), "No such file or directory (os error 2)"},
      {Error::FromErrno(EACCES), "Permission denied (os error 13)"},
      {Error::FromErrno(ENOSPC), "No space left on device (os error 28)"},
      {Error::Io("failed to write whole buffer"), "failed to write whole buffer"},
      {Error::InvalidUtf8(true, "invalid utf-8 sequence of 1 bytes from index 3"),
       "invalid utf-8 sequence of 1 bytes from index 3"},
      {Error::InvalidUtf8(false, "incomplete utf-8 byte sequence from index 0"),
       "incomplete utf-8 byte sequence from index 0"},
  });
  EXPECT_EQ(Error::InvalidUtf8(true, "x").kind(), ErrorKind::kInvalidUtf8New);
  EXPECT_EQ(Error::InvalidUtf8(false, "x").kind(), ErrorKind::kInvalidUtf8Check);
  EXPECT_EQ(Error::FromErrno(ENOENT).kind(), ErrorKind::kIo);
}

}  // namespace
}  // namespace tagforge::io
