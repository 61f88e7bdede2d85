// SPDX-License-Identifier: MIT
// The error value of the core: one kind from a fixed list, the values that its
// text template needs, and Text(), which composes the caller-visible text.
// Templates live once, in error.cpp; values travel with the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace tagforge::io {

// clang-format off
#define TF_ERROR_KINDS(X)                                                         \
  X(kUnrecognisedFormat, "No format could be determined from the provided file") \
  X(kTooMuchData, "Attempted to read/write an abnormally large amount of data")  \
  X(kSizeMismatch, "Encountered an invalid item size, either too big or too small to be valid") \
  X(kFileDecoding, "")                                                            \
  X(kFileEncoding, "")                                                            \
  X(kNotAPicture, "Picture: Encountered invalid data")                            \
  X(kUnsupportedTag, "Attempted to write a tag to a format that does not support it") \
  X(kFakeTag, "Reading: Expected a tag, found invalid data")                     \
  X(kFormat, "")                                                                  \
  X(kInvalidUtf8New, "")                                                          \
  X(kInvalidUtf8Check, "")                                                        \
  X(kIo, "")                                                                      \
  X(kMemory, "memory allocation failed")

// clang-format on

enum class ErrorKind : uint8_t {
#define TF_X(name, text) name,
  TF_ERROR_KINDS(TF_X)
#undef TF_X
};

/// One error of the core. Build it with the named constructors; read its
/// caller-visible text with Text().
class Error {
 public:
  static Error UnrecognisedFormat() { return Error(ErrorKind::kUnrecognisedFormat); }
  static Error TooMuchData() { return Error(ErrorKind::kTooMuchData); }
  static Error SizeMismatch() { return Error(ErrorKind::kSizeMismatch); }
  /// `description` is a fixed text; Text() quotes and escapes it. `source`
  /// names what was decoded (a file type's name such as "Mp4"), or is empty.
  static Error FileDecoding(std::string_view source, std::string_view description);
  static Error FileEncoding(std::string_view source, std::string_view description);
  static Error NotAPicture() { return Error(ErrorKind::kNotAPicture); }
  static Error UnsupportedTag() { return Error(ErrorKind::kUnsupportedTag); }
  static Error FakeTag() { return Error(ErrorKind::kFakeTag); }
  /// An error whose whole text a tag format or container composes itself
  /// ("ID3v2: ...", "MP4 Atom: ...", an Ogg page's fault).
  static Error Format(std::string_view text);
  /// Host text for invalid UTF-8 ("invalid utf-8 sequence of ...").
  static Error InvalidUtf8(bool making_new_string, std::string_view host_text);
  /// An input/output error with a host text such as
  /// "No such file or directory (os error 2)" or "failed to fill whole buffer".
  static Error Io(std::string_view host_text);
  /// An input/output error from an errno value.
  static Error FromErrno(int errno_value);
  static Error Memory() { return Error(ErrorKind::kMemory); }

  ErrorKind kind() const { return kind_; }
  /// The name in front of a decoding or encoding error's text, or empty.
  const std::string& source() const { return source_; }
  const std::string& detail() const { return detail_; }

  /// The complete text of the error, composed from its template and values.
  std::string Text() const;

  bool operator==(const Error& other) const { return Text() == other.Text() && kind_ == other.kind_; }

 private:
  explicit Error(ErrorKind kind) : kind_(kind) {}

  ErrorKind kind_;
  std::string source_;
  std::string detail_;
};

/// The description of an errno value followed by " (os error N)", the same
/// on every system (io/errno_text.h).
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
/// A lock on the file stayed with another process for longer than a call
/// waits (io/lock_wait.h).
inline constexpr std::string_view kFileLocked = "the file stayed locked by another process";
/// Not a failure: the call gave its thread back while a lock was busy and
/// runs again later (io/lock_wait.h). It never reaches a caller.
inline constexpr std::string_view kGaveWay = "the call gave way to a lock held elsewhere";

}  // namespace tagforge::io
