// SPDX-License-Identifier: MIT
// The error value of the core: one kind from a fixed list, the values that its
// text template needs, and Text(), which composes the caller-visible text.
// Templates live once, in error.cpp; values travel with the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/file_type.h"

namespace tagforge::io {

// clang-format off
#define TF_ERROR_KINDS(X)                                                         \
  X(kUnrecognisedFormat, "No format could be determined from the provided file") \
  X(kTooMuchData, "Attempted to read/write an abnormally large amount of data")  \
  X(kSizeMismatch, "Encountered an invalid item size, either too big or too small to be valid") \
  X(kFileDecoding, "")                                                            \
  X(kFileEncoding, "")                                                            \
  X(kNotAPicture, "Picture: Encountered invalid data")                            \
  X(kUnsupportedPicture, "Picture: attempted to write an unsupported picture")    \
  X(kUnsupportedTag, "Attempted to write a tag to a format that does not support it") \
  X(kFakeTag, "Reading: Expected a tag, found invalid data")                     \
  X(kTextDecoding, "Text decoding: ")                                             \
  X(kBadTimestamp, "Encountered an invalid timestamp: ")                          \
  X(kId3v2, "ID3v2: ")                                                            \
  X(kBadAtom, "MP4 Atom: ")                                                       \
  X(kAtomMismatch, "MP4 Atom: Attempted to merge atoms with different identifiers") \
  X(kOggPage, "")                                                                 \
  X(kInvalidUtf8New, "")                                                          \
  X(kInvalidUtf8Check, "")                                                        \
  X(kIo, "")                                                                      \
  X(kFormatting, "an error occurred when formatting an argument")                 \
  X(kMemory, "memory allocation failed")

#define TF_ID3V2_ERRORS(X)                                                        \
  X(kBadVersion)            /* a = major, b = minor */                            \
  X(kCompressedV22)                                                               \
  X(kBadExtendedHeaderSize)                                                       \
  X(kBadFrameId)            /* detail = identifier bytes */                       \
  X(kUnsupportedFrameId)    /* detail = generic key name */                       \
  X(kFrameTooShort)                                                               \
  X(kEmptyFrame)            /* detail = identifier */                             \
  X(kEncryptedWithoutLength)                                                      \
  X(kBadUnsynchronisation)                                                        \
  X(kV22TextEncoding)                                                             \
  X(kBadPictureFormat)      /* detail = format text */                            \
  X(kBadSyncLyrics)                                                               \
  X(kUfidWithoutOwner)                                                            \
  X(kBadRva2Channel)                                                              \
  X(kBadTimestampFormat)                                                          \
  X(kDecompression)         /* detail = decompressor's message */                \
  X(kBadEncryptionMethod)   /* a = symbol */                                      \
  X(kInvalidFrameOnWrite)   /* detail = identifier, detail2 = value */           \
  X(kBadLanguage)           /* detail = the three bytes */

#define TF_OGG_PAGE_ERRORS(X)                                                     \
  X(kBadVersion, "Invalid stream structure version (Should always be 0)")        \
  X(kNoSegments, "Page has a segment count < 1")                                  \
  X(kMissingMagic, "Page is missing a magic signature")                           \
  X(kTooMuchData, "Too much data was provided")                                   \
  X(kTooLittleData, "Too little data is available for the expected read")        \
  X(kIo, "")  /* detail = the input/output text */
// clang-format on

enum class ErrorKind : uint8_t {
#define TF_X(name, text) name,
  TF_ERROR_KINDS(TF_X)
#undef TF_X
};

enum class Id3v2ErrorKind : uint8_t {
#define TF_X(name) name,
  TF_ID3V2_ERRORS(TF_X)
#undef TF_X
};

enum class OggPageErrorKind : uint8_t {
#define TF_X(name, text) name,
  TF_OGG_PAGE_ERRORS(TF_X)
#undef TF_X
};

/// One error of the core. Build it with the named constructors; read its
/// caller-visible text with Text().
class Error {
 public:
  static Error UnrecognisedFormat() { return Error(ErrorKind::kUnrecognisedFormat); }
  static Error TooMuchData() { return Error(ErrorKind::kTooMuchData); }
  static Error SizeMismatch() { return Error(ErrorKind::kSizeMismatch); }
  /// `description` is a fixed text; Text() quotes and escapes it.
  static Error FileDecoding(std::optional<FileType> type, std::string_view description);
  static Error FileEncoding(std::optional<FileType> type, std::string_view description);
  static Error NotAPicture() { return Error(ErrorKind::kNotAPicture); }
  static Error UnsupportedPicture() { return Error(ErrorKind::kUnsupportedPicture); }
  static Error UnsupportedTag() { return Error(ErrorKind::kUnsupportedTag); }
  static Error FakeTag() { return Error(ErrorKind::kFakeTag); }
  static Error TextDecoding(std::string_view message);
  static Error BadTimestamp(std::string_view message);
  static Error BadAtom(std::string_view message);
  static Error AtomMismatch() { return Error(ErrorKind::kAtomMismatch); }
  static Error Id3v2(Id3v2ErrorKind kind, std::string_view detail = {},
                     std::string_view detail2 = {}, uint32_t a = 0, uint32_t b = 0);
  static Error OggPage(OggPageErrorKind kind, std::string_view io_text = {});
  /// Host text for invalid UTF-8 ("invalid utf-8 sequence of ...").
  static Error InvalidUtf8(bool making_new_string, std::string_view host_text);
  /// An input/output error with a host text such as
  /// "No such file or directory (os error 2)" or "failed to fill whole buffer".
  static Error Io(std::string_view host_text);
  /// An input/output error from an errno value.
  static Error FromErrno(int errno_value);
  static Error Formatting() { return Error(ErrorKind::kFormatting); }
  static Error Memory() { return Error(ErrorKind::kMemory); }

  ErrorKind kind() const { return kind_; }
  std::optional<FileType> file_type() const { return file_type_; }
  Id3v2ErrorKind id3v2_kind() const { return id3v2_kind_; }
  OggPageErrorKind ogg_kind() const { return ogg_kind_; }
  const std::string& detail() const { return detail_; }

  /// The complete text of the error, composed from its template and values.
  std::string Text() const;

  bool operator==(const Error& other) const { return Text() == other.Text() && kind_ == other.kind_; }

 private:
  explicit Error(ErrorKind kind) : kind_(kind) {}

  ErrorKind kind_;
  std::optional<FileType> file_type_;
  Id3v2ErrorKind id3v2_kind_ = Id3v2ErrorKind::kBadVersion;
  OggPageErrorKind ogg_kind_ = OggPageErrorKind::kBadVersion;
  std::string detail_;
  std::string detail2_;
  uint32_t a_ = 0;
  uint32_t b_ = 0;
};

/// The host's description of an errno value followed by " (os error N)".
std::string OsErrorText(int errno_value);

/// The fixed input/output texts of the host.
inline constexpr std::string_view kFailedToFillWholeBuffer = "failed to fill whole buffer";
inline constexpr std::string_view kFailedToWriteWholeBuffer = "failed to write whole buffer";
inline constexpr std::string_view kInvalidSeek = "invalid seek to a negative or overflowing position";
inline constexpr std::string_view kUnexpectedNul = "file name contained an unexpected NUL byte";
/// Fixed texts of saving into a file.
inline constexpr std::string_view kFileChanged = "the file was changed by another writer during the save";
inline constexpr std::string_view kExiting = "the process is exiting";
inline constexpr std::string_view kPlanOutOfOrder = "the save moves data in an order that cannot be done in place";

}  // namespace tagforge::io
