// SPDX-License-Identifier: MIT
#include "io/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace tagforge::io {
namespace {

// Pairs an error, already built by one of the factory functions, with the exact text it must give.
struct TextCase {
  Error error;
  std::string text;
};

// The check is non-fatal, so one wrong text does not hide the cases after it. A failure prints
// both texts, which tells the cases apart.
void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.error.Text(), c.text);
}

// Except for BadAtom, which puts "MP4 Atom: " before its argument, these factories take no
// description and the whole text is fixed. The texts are compared to the letter, so any rewording
// has to be made here too.
TEST(ErrorText, FixedTexts) {
  ExpectTexts({
      {Error::UnrecognisedFormat(), "No format could be determined from the provided file"},
      {Error::TooMuchData(), "Attempted to read/write an abnormally large amount of data"},
      {Error::SizeMismatch(), "Encountered an invalid item size, either too big or too small to be valid"},
      {Error::NotAPicture(), "Picture: Encountered invalid data"},
      {Error::UnsupportedTag(), "Attempted to write a tag to a format that does not support it"},
      {Error::FakeTag(), "Reading: Expected a tag, found invalid data"},
      {Error::BadAtom("Unable to read entire container"), "MP4 Atom: Unable to read entire container"},
  });
  // The allocator failure has an implementation-worded text; it must still say something.
  EXPECT_FALSE(Error::Memory().Text().empty());
}

TEST(ErrorText, FileDecodingAndEncodingQuoteAndEscapeTheDescription) {
  // The APE case needs the R"x(...)x" form: its text contains a closing parenthesis followed by a
  // quote, which would end a plain R"(...)" literal early.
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
  // Encoding and decoding errors are worded alike, so for the same type and description only
  // kind() tells them apart.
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
  // The names are checked through the prefix of a decoding error: kAac with the description d must
  // give Aac: "d".
  for (auto [type, name] : names)
    EXPECT_EQ(Error::FileDecoding(type, "d").Text(), std::string(name) + ": \"d\"");
}

// Neither description is put in quotes here. Id3v2 adds its prefix, while OggPage hands its
// description on as it is.
TEST(ErrorText, TextsComposedByTheirFormat) {
  ExpectTexts({
      {Error::Id3v2("Encountered a compressed ID3v2.2 tag"), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {Error::OggPage("Page has a segment count < 1"), "Page has a segment count < 1"},
  });
}

// FromErrno joins the system's message and the error number, so ENOENT gives the message followed
// by (os error 2). Io and InvalidUtf8 add nothing to the text they are given.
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
  // The flag of InvalidUtf8 selects the kind and leaves no trace in the text.
  EXPECT_EQ(Error::InvalidUtf8(true, "x").kind(), ErrorKind::kInvalidUtf8New);
  EXPECT_EQ(Error::InvalidUtf8(false, "x").kind(), ErrorKind::kInvalidUtf8Check);
  EXPECT_EQ(Error::FromErrno(ENOENT).kind(), ErrorKind::kIo);
}

}  // namespace
}  // namespace tagforge::io
