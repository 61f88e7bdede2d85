// SPDX-License-Identifier: MIT
#include "io/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "io/errno_text.h"

namespace tagforge::io {
namespace {

// An error and the exact text it must give. The cases are passed in braced lists, from which a
// vector copies its elements, so Error has to stay copyable.
struct TextCase {
  Error error;
  std::string text;
};

// EXPECT and not ASSERT, so one wrong text does not hide those after it. A failure is reported at
// this line, not at the caller's; the two texts it prints tell which case it was.
void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.error.Text(), c.text);
}

TEST(ErrorText, FixedTexts) {
  ExpectTexts({
      {Error::UnrecognisedFormat(), "No format could be determined from the provided file"},
      {Error::TooMuchData(), "Attempted to read/write an abnormally large amount of data"},
      {Error::SizeMismatch(), "Encountered an invalid item size, either too big or too small to be valid"},
      {Error::NotAPicture(), "Picture: Encountered invalid data"},
      {Error::UnsupportedTag(), "Attempted to write a tag to a format that does not support it"},
      {Error::FakeTag(), "Reading: Expected a tag, found invalid data"},
  });
  // The allocator failure has an implementation-worded text; it must still say something.
  EXPECT_FALSE(Error::Memory().Text().empty());
}

// The text is the format's name, a colon and the description in quotes, with each quote and
// backslash inside escaped. An empty name drops the colon too, while an empty description still
// leaves its pair of quotes.
TEST(ErrorText, FileDecodingAndEncodingQuoteAndEscapeTheDescription) {
  // The APE text needs the R"x( delimiter: it contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  ExpectTexts({
      {Error::FileEncoding("Mp4", "Could not find \"moov\" atom in target file"),
       R"(Mp4: "Could not find \"moov\" atom in target file")"},
      {Error::FileDecoding("", "OGG: Expected metadata packet"), R"("OGG: Expected metadata packet")"},
      {Error::FileDecoding("Flac", "File missing \"fLaC\" stream marker"),
       R"(Flac: "File missing \"fLaC\" stream marker")"},
      {Error::FileDecoding("Wav", "File does not contain a valid \"fmt \" chunk"),
       R"(Wav: "File does not contain a valid \"fmt \" chunk")"},
      {Error::FileDecoding("Ape", "APE tag has an invalid size (< 32)"),
       R"x(Ape: "APE tag has an invalid size (< 32)")x"},
      {Error::FileEncoding("WavPack", R"(a \ backslash)"), R"(WavPack: "a \\ backslash")"},
      {Error::FileDecoding("Mpc", "Expected stream version 7"), R"(Mpc: "Expected stream version 7")"},
      {Error::FileDecoding("Vorbis", "File missing magic signature"),
       R"(Vorbis: "File missing magic signature")"},
      {Error::FileDecoding("", ""), R"("")"},
  });
  // Both kinds compose their text in the same way, so only kind() tells a failed write from a
  // failed read.
  EXPECT_EQ(Error::FileEncoding("Mp4", "x").kind(), ErrorKind::kFileEncoding);
  EXPECT_EQ(Error::FileDecoding("Mp4", "x").kind(), ErrorKind::kFileDecoding);
}

// Unlike the texts above, these come out as given, with no quotes added around them.
TEST(ErrorText, TextsComposedByTheirFormat) {
  ExpectTexts({
      {Error::Format("ID3v2: Encountered a compressed ID3v2.2 tag"), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {Error::Format("Page has a segment count < 1"), "Page has a segment count < 1"},
  });
}

// FromErrno adds the number in parentheses behind the system's words; the numbers expected here
// are Linux's. Io and InvalidUtf8 pass their text on without quotes or a prefix.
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
  // The flag picks the kind and leaves the text alone, so the texts above could not show a mix-up
  // of the two.
  EXPECT_EQ(Error::InvalidUtf8(true, "x").kind(), ErrorKind::kInvalidUtf8New);
  EXPECT_EQ(Error::InvalidUtf8(false, "x").kind(), ErrorKind::kInvalidUtf8Check);
  EXPECT_EQ(Error::FromErrno(ENOENT).kind(), ErrorKind::kIo);
}

// The table stands in for the C library's words, so that messages do not
// change with it; glibc's are the reference, under Linux's numbers.
TEST(ErrnoTexts, SayWhatGlibcSays) {
#if defined(__linux__) && defined(__GLIBC__)
  // The value is what the symbol means on the platform built for, the number is Linux's; on Linux
  // the two must be equal.
  for (const ErrnoText& entry : ErrnoTexts()) {
    EXPECT_EQ(entry.value, entry.number) << entry.text;
    // strerror may reuse its buffer on the next call, so its words are copied into a string before
    // they are compared. They are also in the language of the current locale, so this holds as
    // long as the tests run in the default "C" locale.
    EXPECT_EQ(std::string(std::strerror(entry.value)), entry.text) << entry.number;
  }
#else
  GTEST_SKIP() << "glibc's texts are the reference";
#endif
}

// Where two symbols share a value (EAGAIN and EWOULDBLOCK), the first
// entry answers for both, so both must say the same.
TEST(ErrnoTexts, SymbolsOfOneValueAgreeAndUnknownValuesKeepTheirNumber) {
  // Fields are compared and not addresses: looking up the second of two symbols with one value
  // returns the first entry, which is fine as long as number and text are the same.
  for (const ErrnoText& entry : ErrnoTexts()) {
    const ErrnoText* found = FindErrnoText(entry.value);
    // ASSERT, since the next lines read through the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, entry.number) << entry.text;
    EXPECT_EQ(found->text, entry.text) << entry.number;
  }
  // No entry has a negative value, so -7 stands for a number the table lacks: the lookup gives
  // null, and OsErrorText falls back to a text that still carries the number.
  EXPECT_EQ(FindErrnoText(-7), nullptr);
  EXPECT_EQ(OsErrorText(-7), "Unknown error -7 (os error -7)");
  EXPECT_EQ(OsErrorText(EISDIR), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tagforge::io
