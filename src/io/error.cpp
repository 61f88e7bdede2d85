// SPDX-License-Identifier: MIT
#include "io/error.h"

#include "io/errno_text.h"

namespace tagforge::io {
namespace {

// Indexed by the numeric value of ErrorKind. Enum and table expand the same TF_ERROR_KINDS list,
// so they stay in step when a kind is added or moved.
constexpr std::string_view kKindTexts[] = {
#define TF_X(name, text) text,
    TF_ERROR_KINDS(TF_X)
#undef TF_X
};

// `File type: "description"`, with quotes and backslashes escaped inside.
std::string QuotedDescription(const std::string& source, const std::string& description) {
  std::string out;
  if (!source.empty()) {
    out += source;
    out += ": ";
  }
  out += '"';
  for (char c : description) {
    // Comparing single bytes is enough for UTF-8, whose multi-byte sequences never contain these
    // two ASCII values. Source Mp4 with description a"b becomes Mp4: "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// Both views are copied into the error, so the caller's text need not outlive it. The description
// is kept raw; escaping happens in Text().
Error Error::FileDecoding(std::string_view source, std::string_view description) {
  Error e(ErrorKind::kFileDecoding);
  e.source_ = source;
  e.detail_ = description;
  return e;
}

Error Error::FileEncoding(std::string_view source, std::string_view description) {
  Error e(ErrorKind::kFileEncoding);
  e.source_ = source;
  e.detail_ = description;
  return e;
}

Error Error::Format(std::string_view text) {
  Error e(ErrorKind::kFormat);
  e.detail_ = text;
  return e;
}

Error Error::InvalidUtf8(bool making_new_string, std::string_view host_text) {
  // The two kinds give the same text, but operator== still tells them apart.
  Error e(making_new_string ? ErrorKind::kInvalidUtf8New : ErrorKind::kInvalidUtf8Check);
  e.detail_ = host_text;
  return e;
}

Error Error::Io(std::string_view host_text) {
  Error e(ErrorKind::kIo);
  e.detail_ = host_text;
  return e;
}

// The errno value is turned into text at once and not kept in the error.
Error Error::FromErrno(int errno_value) { return Io(OsErrorText(errno_value)); }

std::string Error::Text() const {
  switch (kind_) {
    case ErrorKind::kFileDecoding:
    case ErrorKind::kFileEncoding:
      return QuotedDescription(source_, detail_);
    case ErrorKind::kFormat:
    case ErrorKind::kInvalidUtf8New:
    case ErrorKind::kInvalidUtf8Check:
    case ErrorKind::kIo:
      return detail_;
    // Kinds with a fixed text. A new kind listed with an empty text needs its own case above, or
    // it would yield an empty string here.
    default:
      return std::string(kKindTexts[static_cast<int>(kind_)]);
  }
}

std::string OsErrorText(int errno_value) {
  if (const ErrnoText* known = FindErrnoText(errno_value))
    return std::string(known->text) + " (os error " + std::to_string(known->number) + ")";
  // A value no call here reports: in glibc's words, with this system's number.
  const std::string number = std::to_string(errno_value);
  return "Unknown error " + number + " (os error " + number + ")";
}

}  // namespace tagforge::io
