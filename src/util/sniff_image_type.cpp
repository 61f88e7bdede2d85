// SPDX-License-Identifier: MIT
// The content-kind table. Order matters: the first row that accepts the bytes
// wins, so rows for containers that others build on (ZIP, OLE, RIFF, ftyp)
// come after the rows for the more specific kinds that share their signature.
#include "util/sniff_image_type.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "io/endian.h"

namespace tagforge::util {
namespace {

using Bytes = std::span<const uint8_t>;
using namespace std::string_view_literals;

// Literals below spell bytes; a hex escape is closed with "" where a hex digit
// follows it, so that "\x00" "asm" is not read as "\x00a" "sm".
bool At(Bytes b, size_t offset, std::string_view sig) {
  // The first test keeps the subtraction in the second from wrapping, and neither adds offset and
  // length, which could overflow. With 10 bytes, offset 8 and a 4-byte signature, 4 > 2 gives
  // false. Rules may therefore probe offsets beyond short input without a size check of their own.
  if (offset > b.size() || sig.size() > b.size() - offset) return false;
  // The cast matters where char is signed: '\xFF' would promote to -1 and never equal the byte
  // value 255.
  for (size_t i = 0; i < sig.size(); ++i)
    if (b[offset + i] != static_cast<uint8_t>(sig[i])) return false;
  return true;
}
bool Starts(Bytes b, std::string_view sig) { return At(b, 0, sig); }
// An offset past the end is simply no match, which lets the loops in IsShellScript and
// IsEbmlDocType run up to the end of the data.
bool Byte(Bytes b, size_t offset, uint8_t value) { return offset < b.size() && b[offset] == value; }

// Little-endian and big-endian headers. The sv suffix keeps the NUL as part of the signature;
// without it the view would end before "\x00" and compare fewer bytes.
bool IsTiffHeader(Bytes b) { return Starts(b, "II*\x00"sv) || Starts(b, "MM\x00*"sv); }
bool IsCanonRaw(Bytes b) {
  // Eleven bytes make b[10] readable. A CR2 file is also a valid TIFF header, so this row has to
  // stand before the TIFF row.
  return b.size() >= 11 && IsTiffHeader(b) && At(b, 8, "CR") && b[10] == 0x02;
}

bool IsJavaClass(Bytes b) {
  // Offset 4 holds a 16-bit minor and then a 16-bit major version. Version 52.0 reads as 52 in
  // both loads and is accepted. The second load is needed because minor 1 with major 0 reads as
  // 65536 in the first but as 0 in the second.
  return b.size() >= 8 && Starts(b, "\xCA\xFE\xBA\xBE"sv) && io::LoadU32Be(b.data() + 4) >= 45 &&
         io::LoadU16Be(b.data() + 6) >= 45;
}
bool IsMachO(Bytes b) {
  if (b.size() < 4) return false;
  // The magic number occurs in both byte orders, and its low byte is CE for 32-bit or CF for
  // 64-bit files. Here that byte comes last; in the next test it comes first.
  if (Starts(b, "\xFE\xED\xFA"sv) && (b[3] == 0xCE || b[3] == 0xCF)) return true;
  if ((b[0] == 0xCE || b[0] == 0xCF) && At(b, 1, "\xFA\xED\xFE"sv)) return true;
  // A universal binary shares the Java class magic; a small count of
  // architectures (where a class file has its version) tells them apart.
  return b.size() >= 8 && Starts(b, "\xCA\xFE\xBA\xBE"sv) && io::LoadU32Be(b.data() + 4) < 45;
}

// An ISO base media "ftyp" box that lies whole within the data.
bool HasWholeFtyp(Bytes b) {
  // The first four bytes are the box's own size, big-endian. A box declaring 32 bytes is refused
  // when only 31 are at hand. The 16-byte minimum covers size, type, major brand and minor
  // version, so it also makes the later loads from the start valid.
  return b.size() >= 16 && At(b, 4, "ftyp") && b.size() >= io::LoadU32Be(b.data());
}
// One of the four-byte words from offset 16 to the end of the ftyp box.
bool FtypListsBrand(Bytes b, std::string_view brand) {
  // The load needs at least four bytes, which callers ensure by testing HasWholeFtyp first. A box
  // of 24 bytes has its compatible brands checked at 16 and 20; a box of 16 lists none, so the
  // loop does not run.
  size_t end = io::LoadU32Be(b.data());
  for (size_t at = 16; at + 4 <= end && at + 4 <= b.size(); at += 4)
    if (At(b, at, brand)) return true;
  return false;
}
bool IsHeif(Bytes b) {
  if (!HasWholeFtyp(b)) return false;
  if (At(b, 8, "heic") || At(b, 8, "heix")) return true;
  // "mif1" and "msf1" name only the general image or sequence structure, so the HEVC brand must
  // also appear among the compatible ones.
  return (At(b, 8, "mif1") || At(b, 8, "msf1")) && FtypListsBrand(b, "heic");
}
bool IsAvif(Bytes b) {
  if (!HasWholeFtyp(b)) return false;
  // A listed AVIF brand is enough here, whatever the major brand. A "mif1" file that lists both
  // "heic" and "avif" is still reported as HEIF, because that row comes first.
  return At(b, 8, "avif") || At(b, 8, "avis") || FtypListsBrand(b, "avif") ||
         FtypListsBrand(b, "avis");
}
// A major brand of an "ftyp" box at the start, without the whole-box demand
// of the image rows: video files are rarely handed over whole.
bool FtypBrandIsOneOf(Bytes b, std::initializer_list<std::string_view> brands) {
  // Twelve bytes hold the size, the type and the major brand. Compatible brands are not consulted,
  // so a file is placed by its major brand alone.
  if (b.size() < 12 || !At(b, 4, "ftyp")) return false;
  for (std::string_view brand : brands)
    if (At(b, 8, brand)) return true;
  return false;
}

bool IsZipLocalHeader(Bytes b) { return Starts(b, "PK\x03\x04"sv); }
bool IsZipWithMimetype(Bytes b, std::string_view mimetype, size_t min_size) {
  // A local header has 30 fixed bytes and then the entry name. "mimetype" takes 8, so the entry's
  // data starts at 38 when it is stored uncompressed and has no extra field. For EPUB the type
  // text is 20 bytes long, hence 38 + 20 = 58 as the minimum size.
  return b.size() >= min_size && IsZipLocalHeader(b) && At(b, 30, "mimetype") && At(b, 38, mimetype);
}
// Whether a ZIP archive holds an entry whose name starts with `prefix`, by its
// local headers. An entry whose size follows its data cannot be stepped over,
// so the walk resumes at the next local header signature.
bool ZipHasEntryPrefixed(Bytes b, std::string_view prefix) {
  if (!IsZipLocalHeader(b)) return false;
  size_t at = 0;
  // The cap bounds the work on archives with many entries. Requiring 30 bytes at each position
  // makes the fixed header fields readable and keeps name_at within the data, on which the
  // subtraction below relies.
  for (int entries = 0; entries < 256 && at + 30 <= b.size() && At(b, at, "PK\x03\x04"sv);
       ++entries) {
    uint16_t flags = io::LoadU16Le(b.data() + at + 6);
    uint32_t packed = io::LoadU32Le(b.data() + at + 18);
    size_t name_len = io::LoadU16Le(b.data() + at + 26);
    size_t extra_len = io::LoadU16Le(b.data() + at + 28);
    size_t name_at = at + 30;
    if (name_len > b.size() - name_at) return false;
    // The name is compared before the entry's data is measured, so an archive cut off inside the
    // matching entry is still recognised.
    if (name_len >= prefix.size() && At(b, name_at, prefix)) return true;
    // With a 19-byte name such as "[Content_Types].xml", no extra field and 400 packed bytes, the
    // data of the entry at 0 starts at 49 and the next header is expected at 449.
    size_t data_at = name_at + name_len + extra_len;
    if (data_at > b.size()) return false;
    // Flag bit 3 says that the sizes follow the data, so the packed size in the header cannot be
    // used. An entry that is really empty takes this path too and finds its successor right at
    // data_at. Searching from data_at, not from the current header, guarantees that the walk moves
    // forward.
    if ((flags & 0x08) != 0 || packed == 0) {
      std::string_view rest(reinterpret_cast<const char*>(b.data()), b.size());
      size_t next = rest.find("PK\x03\x04"sv, data_at);
      if (next == std::string_view::npos) return false;
      at = next;
    } else {
      if (packed > b.size() - data_at) return false;
      // If no local header stands here, as when the central directory begins, the loop condition
      // ends the walk and the answer is false.
      at = data_at + packed;
    }
  }
  return false;
}

// Shared by OleHasStream and the "msi" row. That row accepts every file with this signature, so it
// must stay behind the Word, Excel and PowerPoint rows, which look for their stream names.
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
// Whether an OLE compound file's first directory sector names a stream
// `name` (compared as UTF-16LE, up to its end or a NUL).
bool OleHasStream(Bytes b, std::u16string_view name) {
  // The 512 bytes of the header cover the loads at offsets 30 and 48.
  if (b.size() < 512 || !Starts(b, kOleMagic)) return false;
  uint16_t shift = io::LoadU16Le(b.data() + 30);
  // The sector size is stored as a power of two. The lower bound lets a sector hold at least one
  // 128-byte directory entry, and the upper bound keeps the shift small whatever the file says. A
  // shift of 9 gives 512 bytes, or four entries.
  if (shift < 7 || shift > 16) return false;
  size_t sector = size_t{1} << shift;
  uint32_t first_dir = io::LoadU32Le(b.data() + 48);
  // The highest values are reserved markers such as end of chain, not positions of sectors.
  if (first_dir >= 0xFFFFFFFA) return false;
  // Sector 0 begins behind the header, which takes up the room of one sector, hence the + 1. With
  // 512-byte sectors, directory sector 1 starts at 1024. The number is widened before the addition
  // so that the arithmetic is done in size_t.
  size_t dir_at = (size_t{first_dir} + 1) * sector;
  if (dir_at > b.size()) return false;
  // The sector chain is not followed, so a stream listed in a later directory sector is not found.
  // An entry must lie whole within the data before its fields are loaded.
  for (size_t entry = dir_at; entry + 128 <= b.size() && entry < dir_at + sector; entry += 128) {
    size_t len_bytes = io::LoadU16Le(b.data() + entry + 64);
    // The stored length counts bytes and includes the closing NUL: "Book" needs (4 + 1) * 2 = 10
    // and "Workbook" 18. Comparing lengths first makes the match exact rather than a prefix match.
    if (len_bytes != (name.size() + 1) * 2) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = io::LoadU16Le(b.data() + entry + 2 * i) == name[i];
    if (same) return true;
  }
  return false;
}

// FF FB has version bits 3 and layer bits 1 and is accepted. FF F1 has layer bits 0 and is left
// for the AAC row, so the two sync rules cannot both accept the same bytes.
bool IsMpegAudioFrame(Bytes b) {
  // Frame sync, a version other than the reserved one and a layer other than
  // zero (ADTS frames have layer zero).
  return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 &&
         ((b[1] >> 1) & 3) != 0;
}
// The mask ignores bit 3 (the MPEG version) and bit 0 (whether a CRC is absent) but demands zero
// layer bits. F0, F1, F8 and F9 pass as the second byte, while FB leaves F2 and fails.
bool IsAdts(Bytes b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

// Looks for the element ID 42 82, skips one size byte and compares the text behind it, as in 42 82
// 84 "webm". The size byte itself is not checked. Matroska and WebM share the leading magic, so
// this text is what separates them.
bool IsEbmlDocType(Bytes b, std::string_view doc_type) {
  if (!Starts(b, "\x1A\x45\xDF\xA3"sv)) return false;
  // The DocType element sits in the EBML header, within the first bytes.
  for (size_t at = 4; at < 64 && at < b.size(); ++at)
    if (Byte(b, at, 0x42) && Byte(b, at + 1, 0x82) && At(b, at + 3, doc_type)) return true;
  return false;
}

bool IsEmbeddedOpenType(Bytes b) {
  // Byte 34 holds the format's own magic, and 36 bytes are needed to reach its end. The three
  // patterns below are the version field at offset 8, stored little-endian.
  if (b.size() < 36 || !At(b, 34, "LP")) return false;
  return At(b, 8, "\x00\x00\x01\x00"sv) || At(b, 8, "\x01\x00\x02\x00"sv) ||
         At(b, 8, "\x02\x00\x02\x00"sv);
}

bool IsZstd(Bytes b) {
  if (Starts(b, "\x28\xB5\x2F\xFD"sv)) return true;
  // Skippable frames: 0x184D2A50 to 0x184D2A5F, little-endian.
  return b.size() >= 4 && (b[0] & 0xF0) == 0x50 && At(b, 1, "\x2A\x4D\x18"sv);
}

bool IsCpio(Bytes b) {
  // Three ASCII variants, then the binary one, whose magic is octal 070707, or 0x71C7, in either
  // byte order.
  return Starts(b, "070707") || Starts(b, "070701") || Starts(b, "070702") ||
         Starts(b, "\xC7\x71"sv) || Starts(b, "\x71\xC7"sv);
}

bool IsAsciiSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Returns the size of the data when it is all blank or empty. At and AtIgnoringAsciiCase then find
// no room for their text and answer false.
size_t SkipLeadingSpace(Bytes b) {
  size_t at = 0;
  while (at < b.size() && IsAsciiSpace(b[at])) ++at;
  return at;
}
// Only the input is folded, so `upper` must be given in upper case; a lower-case letter in it
// could never match. Bytes outside a to z are compared as they are.
bool AtIgnoringAsciiCase(Bytes b, size_t offset, std::string_view upper) {
  if (offset > b.size() || upper.size() > b.size() - offset) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    uint8_t c = b[offset + i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c != static_cast<uint8_t>(upper[i])) return false;
  }
  return true;
}
bool IsHtml(Bytes b) {
  // The order of the openers does not affect the result. "<BODY>" fails at "<B" because an O
  // follows, and the loop goes on to "<BODY".
  static constexpr std::array<std::string_view, 17> kOpeners = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  size_t at = SkipLeadingSpace(b);
  for (std::string_view opener : kOpeners) {
    // The opener must end the tag name: "<B" is not "<BUTTON".
    size_t end = at + opener.size();
    // For "  <html>" the opener starts at 2 and ends at 7, where '>' completes the match. The rule
    // holds for the comment opener as well: "<!-- x" is accepted and "<!--x" is not.
    if (AtIgnoringAsciiCase(b, at, opener) && (Byte(b, end, ' ') || Byte(b, end, '>')))
      return true;
  }
  return false;
}
bool IsXml(Bytes b) { return At(b, SkipLeadingSpace(b), "<?xml"); }
bool IsShellScript(Bytes b) {
  // Spaces may stand before the interpreter, but its path must be absolute: "#! /bin/sh" passes
  // and "#!AMR" does not.
  if (!Starts(b, "#!")) return false;
  size_t at = 2;
  while (Byte(b, at, ' ')) ++at;
  return Byte(b, at, '/');
}

// One row of the table. The rule is a plain function pointer, to which a lambda without captures
// converts, so the whole table can be built at compile time.
struct ContentKind {
  std::string_view mime;
  std::string_view extension;  // kept with the row for reference; not used here
  // Called with data of any length, even none, so each rule has to guard its own indexing and
  // loads.
  bool (*accepts)(Bytes);
};

// clang-format off
constexpr std::array<ContentKind, 96> kKinds = {{
  {"application/wasm", "wasm", [](Bytes b) { return Starts(b, "\x00" "asm\x01\x00\x00\x00"sv); }},
  {"application/x-executable", "elf", [](Bytes b) { return b.size() >= 53 && Starts(b, "\x7F" "ELF"sv); }},
  {"application/vnd.microsoft.portable-executable", "exe", [](Bytes b) { return Starts(b, "MZ"); }},
  // Shares the rule of the row above, so it never wins.
  {"application/vnd.microsoft.portable-executable", "dll", [](Bytes b) { return Starts(b, "MZ"); }},
  {"application/java", "class", IsJavaClass},
  {"application/x-llvm", "bc", [](Bytes b) { return Starts(b, "BC"); }},
  {"application/x-mach-binary", "mach", IsMachO},
  {"application/vnd.android.dex", "dex", [](Bytes b) {
     // Byte 36 begins the header size, which is 0x70, the letter "p", in a DEX file. The 37-byte
     // minimum just reaches it.
     return b.size() >= 37 && Starts(b, "dex\n") && At(b, 36, "p"); }},
  {"application/vnd.android.dey", "dey", [](Bytes b) {
     // The DEX file is embedded at offset 40, so its header size byte is found at 40 + 36 = 76.
     return b.size() >= 101 && Starts(b, "dey\n") && At(b, 40, "dex\n") && At(b, 76, "p"); }},
  {"application/x-x509-ca-cert", "der", [](Bytes b) { return b.size() >= 3 && Starts(b, "\x30\x82"sv); }},
  {"application/x-executable", "obj", [](Bytes b) {
     return b.size() >= 3 && (Starts(b, "\x00\x02"sv) || Starts(b, "L\x01"sv) || Starts(b, "d\x86"sv)); }},
  {"application/x-x509-ca-cert", "pem", [](Bytes b) { return b.size() >= 12 && Starts(b, "-----BEGIN "); }},
  {"application/epub+zip", "epub", [](Bytes b) { return IsZipWithMimetype(b, "application/epub+zip", 58); }},
  {"application/x-mobipocket-ebook", "mobi", [](Bytes b) { return b.size() >= 68 && At(b, 60, "BOOKMOBI"); }},
  {"image/jpeg", "jpg", [](Bytes b) { return Starts(b, "\xFF\xD8\xFF"sv); }},
  {"image/jp2", "jp2", [](Bytes b) { return Starts(b, "\x00\x00\x00\x0C" "jP  \x0D\x0A\x87\x0A\x00"sv); }},
  {"image/png", "png", [](Bytes b) { return Starts(b, "\x89PNG"sv); }},
  {"image/gif", "gif", [](Bytes b) { return Starts(b, "GIF"); }},
  {"image/webp", "webp", [](Bytes b) { return At(b, 8, "WEBP"); }},
  {"image/x-canon-cr2", "cr2", IsCanonRaw},
  {"image/tiff", "tif", [](Bytes b) {
     // Ten bytes make b[8] and b[9] readable; At cannot be used for them because the test is for
     // inequality.
     return b.size() >= 10 && IsTiffHeader(b) && b[8] != 'C' && b[9] != 'R' && !IsCanonRaw(b); }},
  {"image/bmp", "bmp", [](Bytes b) { return Starts(b, "BM"); }},
  {"image/vnd.ms-photo", "jxr", [](Bytes b) { return Starts(b, "II\xBC"sv); }},
  {"image/vnd.adobe.photoshop", "psd", [](Bytes b) { return Starts(b, "8BPS"); }},
  {"image/vnd.microsoft.icon", "ico", [](Bytes b) { return Starts(b, "\x00\x00\x01\x00"sv); }},
  {"image/heif", "heif", IsHeif},
  {"image/avif", "avif", IsAvif},
  {"image/jxl", "jxl", [](Bytes b) {
     // Two forms: the bare codestream and the boxed container. Each minimum is one byte more than
     // its signature, so a signature with nothing behind it is not accepted.
     return (b.size() >= 3 && Starts(b, "\xFF\x0A"sv)) ||
            (b.size() >= 13 && Starts(b, "\x00\x00\x00\x0C" "JXL \x0D\x0A\x87\x0A"sv)); }},
  {"image/openraster", "ora", [](Bytes b) { return IsZipWithMimetype(b, "image/openraster", 58); }},
  {"image/vnd.djvu", "djvu", [](Bytes b) { return b.size() >= 15 && Starts(b, "AT&TFORM") && At(b, 12, "DJV"); }},
  {"video/mp4", "mp4", [](Bytes b) {
     // Brands are four bytes and padded with spaces, so the space in "F4V " is part of the
     // comparison.
     return FtypBrandIsOneOf(b, {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1",
                                 "mmp4", "dash", "MSNV", "F4V ", "F4P ", "3gp4", "3gp5", "3gp6"}); }},
  {"video/x-m4v", "m4v", [](Bytes b) { return FtypBrandIsOneOf(b, {"M4V ", "M4VH", "M4VP"}); }},
  {"video/x-matroska", "mkv", [](Bytes b) { return IsEbmlDocType(b, "matroska"); }},
  {"video/webm", "webm", [](Bytes b) { return IsEbmlDocType(b, "webm"); }},
  {"video/quicktime", "mov", [](Bytes b) {
     // Besides the QuickTime brand, files that open directly with a "moov", "mdat" or "wide" atom
     // are accepted; an atom's type follows its 4-byte size.
     return FtypBrandIsOneOf(b, {"qt  "}) ||
            (b.size() >= 8 && (At(b, 4, "moov") || At(b, 4, "mdat") || At(b, 4, "wide"))); }},
  {"video/x-msvideo", "avi", [](Bytes b) { return Starts(b, "RIFF") && At(b, 8, "AVI "); }},
  {"video/x-ms-wmv", "wmv", [](Bytes b) {
     // This identifier opens every ASF file, so audio-only WMA files get this video type too.
     return Starts(b, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv); }},
  {"video/mpeg", "mpg", [](Bytes b) { return Starts(b, "\x00\x00\x01\xBA"sv) || Starts(b, "\x00\x00\x01\xB3"sv); }},
  {"video/x-flv", "flv", [](Bytes b) { return Starts(b, "FLV\x01"sv); }},
  {"audio/midi", "midi", [](Bytes b) { return Starts(b, "MThd"); }},
  {"audio/mpeg", "mp3", [](Bytes b) { return Starts(b, "ID3") || IsMpegAudioFrame(b); }},
  {"audio/m4a", "m4a", [](Bytes b) { return FtypBrandIsOneOf(b, {"M4A ", "M4B ", "M4P "}); }},
  {"audio/opus", "opus", [](Bytes b) { return Starts(b, "OggS") && At(b, 28, "OpusHead"); }},
  {"audio/ogg", "ogg", [](Bytes b) { return Starts(b, "OggS"); }},
  {"audio/x-flac", "flac", [](Bytes b) { return Starts(b, "fLaC"); }},
  {"audio/x-wav", "wav", [](Bytes b) { return Starts(b, "RIFF") && At(b, 8, "WAVE"); }},
  {"audio/amr", "amr", [](Bytes b) { return Starts(b, "#!AMR"); }},
  {"audio/aac", "aac", [](Bytes b) { return IsAdts(b) || Starts(b, "ADIF"); }},
  {"audio/x-aiff", "aiff", [](Bytes b) { return Starts(b, "FORM") && (At(b, 8, "AIFF") || At(b, 8, "AIFC")); }},
  {"audio/x-dsf", "dsf", [](Bytes b) { return Starts(b, "DSD "); }},
  {"audio/x-ape", "ape", [](Bytes b) { return Starts(b, "MAC "); }},
  {"application/font-woff", "woff", [](Bytes b) { return Starts(b, "wOFF"); }},
  {"application/font-woff", "woff2", [](Bytes b) { return Starts(b, "wOF2"); }},
  {"application/font-sfnt", "ttf", [](Bytes b) { return Starts(b, "\x00\x01\x00\x00\x00"sv); }},
  {"application/font-sfnt", "otf", [](Bytes b) { return Starts(b, "OTTO\x00"sv); }},
  {"application/msword", "doc", [](Bytes b) {
     return Starts(b, "\xDB\xA5\x2D\x00"sv) || OleHasStream(b, u"WordDocument"); }},
  {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx",
   [](Bytes b) { return ZipHasEntryPrefixed(b, "word/"); }},
  {"application/vnd.ms-excel", "xls", [](Bytes b) {
     // Older workbooks name the stream "Book" and later ones "Workbook", and because the match is
     // exact both have to be asked for.
     return OleHasStream(b, u"Workbook") || OleHasStream(b, u"Book"); }},
  {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx",
   [](Bytes b) { return ZipHasEntryPrefixed(b, "xl/"); }},
  {"application/vnd.ms-powerpoint", "ppt", [](Bytes b) { return OleHasStream(b, u"PowerPoint Document"); }},
  {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
   [](Bytes b) { return ZipHasEntryPrefixed(b, "ppt/"); }},
  {"application/vnd.oasis.opendocument.text", "odt", [](Bytes b) {
     // A minimum of 0 adds no demand, since At already checks that the type text fits.
     return IsZipWithMimetype(b, "application/vnd.oasis.opendocument.text", 0); }},
  {"application/vnd.oasis.opendocument.spreadsheet", "ods", [](Bytes b) {
     return IsZipWithMimetype(b, "application/vnd.oasis.opendocument.spreadsheet", 0); }},
  {"application/vnd.oasis.opendocument.presentation", "odp", [](Bytes b) {
     return IsZipWithMimetype(b, "application/vnd.oasis.opendocument.presentation", 0); }},
  // Shares the rule of the first EPUB row, so it never wins.
  {"application/epub+zip", "epub", [](Bytes b) { return IsZipWithMimetype(b, "application/epub+zip", 58); }},
  {"application/zip", "zip", [](Bytes b) {
     // A local header, the end record that opens an empty archive, and the marker of a spanned
     // one. This is the fallback for ZIP files, so any more specific kind built on ZIP needs its
     // row above it.
     return Starts(b, "PK\x03\x04"sv) || Starts(b, "PK\x05\x06"sv) || Starts(b, "PK\x07\x08"sv); }},
  {"application/x-tar", "tar", [](Bytes b) { return At(b, 257, "ustar"); }},
  {"application/x-par2", "par2", [](Bytes b) { return Starts(b, "PAR2\x00PKT"sv); }},
  {"application/vnd.rar", "rar", [](Bytes b) {
     // The shorter signature belongs to the older archive format and the longer one to RAR 5.
     return Starts(b, "Rar!\x1A\x07\x00"sv) || Starts(b, "Rar!\x1A\x07\x01\x00"sv); }},
  {"application/gzip", "gz", [](Bytes b) { return Starts(b, "\x1F\x8B\x08"sv); }},
  {"application/x-bzip2", "bz2", [](Bytes b) { return Starts(b, "BZh"); }},
  {"application/vnd.bzip3", "bz3", [](Bytes b) { return Starts(b, "BZ3v1"); }},
  {"application/x-7z-compressed", "7z", [](Bytes b) { return Starts(b, "7z\xBC\xAF\x27\x1C"sv); }},
  {"application/x-xz", "xz", [](Bytes b) { return Starts(b, "\xFD" "7zXZ\x00"sv); }},
  {"application/pdf", "pdf", [](Bytes b) { return Starts(b, "%PDF"); }},
  {"application/x-shockwave-flash", "swf", [](Bytes b) {
     return Starts(b, "FWS") || Starts(b, "CWS") || Starts(b, "ZWS"); }},
  {"application/rtf", "rtf", [](Bytes b) { return Starts(b, "{\\rtf"); }},
  {"application/octet-stream", "eot", IsEmbeddedOpenType},
  {"application/postscript", "ps", [](Bytes b) { return Starts(b, "%!"); }},
  {"application/vnd.sqlite3", "sqlite", [](Bytes b) { return Starts(b, "SQLite format 3\x00"sv); }},
  {"application/x-nintendo-nes-rom", "nes", [](Bytes b) { return Starts(b, "NES\x1A"sv); }},
  {"application/x-google-chrome-extension", "crx", [](Bytes b) { return Starts(b, "Cr24"); }},
  {"application/vnd.ms-cab-compressed", "cab", [](Bytes b) { return Starts(b, "MSCF") || Starts(b, "ISc("); }},
  {"application/vnd.debian.binary-package", "deb", [](Bytes b) { return Starts(b, "!<arch>\ndebian-binary"); }},
  {"application/x-unix-archive", "ar", [](Bytes b) { return Starts(b, "!<arch>\n"); }},
  {"application/x-compress", "Z", [](Bytes b) { return Starts(b, "\x1F\x9D"sv) || Starts(b, "\x1F\xA0"sv); }},
  {"application/x-lzip", "lz", [](Bytes b) { return Starts(b, "LZIP"); }},
  {"application/x-rpm", "rpm", [](Bytes b) { return Starts(b, "\xED\xAB\xEE\xDB"sv); }},
  {"application/dicom", "dcm", [](Bytes b) { return At(b, 128, "DICM"); }},
  {"application/zstd", "zst", IsZstd},
  {"application/x-lz4", "lz4", [](Bytes b) { return Starts(b, "\x04\x22\x4D\x18"sv); }},
  {"application/x-ole-storage", "msi", [](Bytes b) { return Starts(b, kOleMagic); }},
  {"application/x-cpio", "cpio", IsCpio},
  {"text/html", "html", IsHtml},
  {"text/xml", "xml", IsXml},
  {"text/x-shellscript", "sh", IsShellScript},
}};
// clang-format on

static_assert(std::ranges::all_of(kKinds, [](const ContentKind& k) { return k.accepts != nullptr && !k.mime.empty(); }),
              "every row has a MIME text and a rule");

}  // namespace

// Walks the table from the top and stops at the first match, so a new row must stand before any
// broader rule that would accept the same bytes: an Ogg file with "OpusHead" at 28 is Opus only
// because that row precedes plain Ogg. Empty input matches no row. The returned text is a string
// literal, so it stays valid after `bytes` is gone.
std::optional<std::string_view> SniffImageType(std::span<const uint8_t> bytes) {
  for (const ContentKind& kind : kKinds)
    if (kind.accepts(bytes)) return kind.mime;
  return std::nullopt;
}

}  // namespace tagforge::util
