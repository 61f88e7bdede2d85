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

constexpr std::string_view kOggTexts[] = {
#define TF_X(name, text) text,
    TF_OGG_PAGE_ERRORS(TF_X)
#undef TF_X
};

// `File type: "description"`, with quotes and backslashes escaped inside.
std::string QuotedDescription(std::optional<FileType> type, const std::string& description) {
  std::string out;
  if (type) {
    out += FileTypeName(*type);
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

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

// Printable ASCII stays; anything else becomes an escape, as a debugging
// rendering of raw bytes would show it.
std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  char buf[5];
  for (unsigned char c : bytes) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\' || c == '\'' || c == '"') { out += '\\'; out += static_cast<char>(c); }
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else { std::snprintf(buf, sizeof buf, "\\x%02x", c); out += buf; }
  }
  return out;
}

std::string Id3v2Text(Id3v2ErrorKind kind, const std::string& d, const std::string& d2,
                      uint32_t a, uint32_t b) {
  switch (kind) {
    case Id3v2ErrorKind::kBadVersion:
      return "Found an invalid version (v" + std::to_string(a) + "." + std::to_string(b) +
             "), expected any major revision in: (2, 3, 4)";
    case Id3v2ErrorKind::kCompressedV22: return "Encountered a compressed ID3v2.2 tag";
    case Id3v2ErrorKind::kBadExtendedHeaderSize: return "Found an extended header with an invalid size";
    case Id3v2ErrorKind::kBadFrameId: return "Failed to parse a frame ID: 0x" + Hex(d);
    case Id3v2ErrorKind::kUnsupportedFrameId: return "Unsupported frame ID for item key " + d;
    case Id3v2ErrorKind::kFrameTooShort: return "Frame isn't long enough to extract the necessary information";
    case Id3v2ErrorKind::kEmptyFrame: return "Frame `" + d + "` is empty";
    case Id3v2ErrorKind::kEncryptedWithoutLength:
      return "Encountered an encrypted frame without a data length indicator";
    case Id3v2ErrorKind::kBadUnsynchronisation: return "Encountered an invalid unsynchronisation";
    case Id3v2ErrorKind::kV22TextEncoding: return "ID3v2.2 only supports Latin-1 and UTF-16 encodings";
    case Id3v2ErrorKind::kBadPictureFormat: return "Picture: Found unexpected format \"" + d + "\"";
    case Id3v2ErrorKind::kBadSyncLyrics: return "Encountered invalid data in SYLT frame";
    case Id3v2ErrorKind::kUfidWithoutOwner: return "Missing owner in UFID frame";
    case Id3v2ErrorKind::kBadRva2Channel: return "Encountered invalid channel type in RVA2 frame";
    case Id3v2ErrorKind::kBadTimestampFormat:
      return "Encountered an invalid timestamp format in a synchronized frame";
    case Id3v2ErrorKind::kDecompression: return "Failed to decompress frame: " + d;
    case Id3v2ErrorKind::kBadEncryptionMethod:
      return "Attempted to write an encrypted frame with an invalid method symbol (" +
             std::to_string(a) + ")";
    case Id3v2ErrorKind::kInvalidFrameOnWrite:
      return "Attempted to write an invalid frame. ID: \"" + d + "\", Value: \"" + d2 + "\"";
    case Id3v2ErrorKind::kBadLanguage:
      return "Invalid frame language found: " + EscapeBytes(d) + " (expected 3 ascii characters)";
  }
  return {};
}

}  // namespace

Error Error::FileDecoding(std::optional<FileType> type, std::string_view description) {
  Error e(ErrorKind::kFileDecoding);
  e.file_type_ = type;
  e.detail_ = description;
  return e;
}

Error Error::FileEncoding(std::optional<FileType> type, std::string_view description) {
  Error e(ErrorKind::kFileEncoding);
  e.file_type_ = type;
  e.detail_ = description;
  return e;
}

Error Error::TextDecoding(std::string_view message) {
  Error e(ErrorKind::kTextDecoding);
  e.detail_ = message;
  return e;
}

Error Error::BadTimestamp(std::string_view message) {
  Error e(ErrorKind::kBadTimestamp);
  e.detail_ = message;
  return e;
}

Error Error::BadAtom(std::string_view message) {
  Error e(ErrorKind::kBadAtom);
  e.detail_ = message;
  return e;
}

Error Error::Id3v2(Id3v2ErrorKind kind, std::string_view detail, std::string_view detail2,
                   uint32_t a, uint32_t b) {
  Error e(ErrorKind::kId3v2);
  e.id3v2_kind_ = kind;
  e.detail_ = detail;
  e.detail2_ = detail2;
  e.a_ = a;
  e.b_ = b;
  return e;
}

Error Error::OggPage(OggPageErrorKind kind, std::string_view io_text) {
  Error e(ErrorKind::kOggPage);
  e.ogg_kind_ = kind;
  e.detail_ = io_text;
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
      return QuotedDescription(file_type_, detail_);
    case ErrorKind::kTextDecoding:
    case ErrorKind::kBadTimestamp:
    case ErrorKind::kBadAtom:
      return std::string(kKindTexts[static_cast<int>(kind_)]) + detail_;
    case ErrorKind::kId3v2:
      return "ID3v2: " + Id3v2Text(id3v2_kind_, detail_, detail2_, a_, b_);
    case ErrorKind::kOggPage:
      if (ogg_kind_ == OggPageErrorKind::kIo) return detail_;
      return std::string(kOggTexts[static_cast<int>(ogg_kind_)]);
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
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace tagforge::io
