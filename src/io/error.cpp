// SPDX-License-Identifier: MIT
#include "io/error.h"

#include <cstdio>
#include <cstring>

namespace tagforge::io {
namespace {

constexpr std::string_view kKindTexts[] = {
#define TF_X(name, text) text,
    TF_ERROR_KINDS(TF_X)
#undef TF_X
};

// The two forms of strerror_r, told apart by their result type.
[[maybe_unused]] const char* StrerrorText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* StrerrorText(int status, const char* buf) {
  return status == 0 ? buf : "Unknown error";
}

// `File type: "description"`, with quotes and backslashes escaped inside.
std::string QuotedDescription(const std::string& source, const std::string& description) {
  std::string out;
  if (!source.empty()) {
    out += source;
    out += ": ";
  }
  out += '"';
  for (char c : description) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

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
  Error e(making_new_string ? ErrorKind::kInvalidUtf8New : ErrorKind::kInvalidUtf8Check);
  e.detail_ = host_text;
  return e;
}

Error Error::Io(std::string_view host_text) {
  Error e(ErrorKind::kIo);
  e.detail_ = host_text;
  return e;
}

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
    default:
      return std::string(kKindTexts[static_cast<int>(kind_)]);
  }
}

std::string OsErrorText(int errno_value) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf; the
  // XSI one (musl's) returns a status and always fills it.
  const char* text = StrerrorText(strerror_r(errno_value, buf, sizeof buf), buf);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace tagforge::io
