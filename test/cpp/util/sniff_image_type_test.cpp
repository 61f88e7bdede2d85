// SPDX-License-Identifier: MIT
#include "util/sniff_image_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tagforge::util {
namespace {

using namespace std::string_literals;

// Builds the string from a list of two chars, so the result is exactly two bytes even when one or
// both are zero. The low byte comes first: Le16(20) gives 0x14, 0x00.
std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
// The low half goes first and each half is itself low byte first, so 0x12345678 becomes 78 56 34
// 12.
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v & 0xFFFF)) + Le16(static_cast<uint16_t>(v >> 16)); }
// Each cast keeps only the low eight bits of the shifted value, which is why no masks are needed.
// Be32(24) gives 00 00 00 18.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Grows the string with zero bytes to at least `size` and never shortens it: a string already that
// long comes back unchanged. Rows use it to land exactly on a length limit, such as 52 against 53
// bytes for ELF.
std::string Pad(std::string s, size_t size) {
  s.resize(std::max(s.size(), size), '\0');
  return s;
}
// Overwrites the bytes at offset `at` and keeps everything around them. Any gap before `at` is
// filled with zeros, so Put(""s, 60, "BOOKMOBI") yields 60 zeros and then the eight letters, 68
// bytes in all. Calls can be nested to set several fields of one header.
std::string Put(std::string s, size_t at, const std::string& part) {
  // Must come before the replace, because std::string::replace throws when the position lies past
  // the end of the string.
  s = Pad(std::move(s), at + part.size());
  s.replace(at, part.size(), part);
  return s;
}

// An "ftyp" box of the given major brand and compatible brands, sized to hold
// exactly them unless `declared_size` says otherwise.
std::string Ftyp(const std::string& brand, const std::string& compatible = "",
                 std::optional<uint32_t> declared_size = {}) {
  // The 16 fixed bytes are the size, the "ftyp" tag, the major brand and four zero bytes of minor
  // version, so `brand` has to be four characters. Ftyp("heic", "mif1heic") declares 24. A
  // `declared_size` changes only this number, not the bytes written: with 40 and one compatible
  // brand the box claims 40 bytes while 20 exist.
  uint32_t size = declared_size.value_or(static_cast<uint32_t>(16 + compatible.size()));
  // The s suffix on the zeros matters: as a plain literal they would end at the first NUL and
  // append nothing, moving the compatible brands from offset 16 to 12.
  return Be32(size) + "ftyp" + brand + "\0\0\0\0"s + compatible;
}

// A ZIP local header followed by its data; with `descriptor` the sizes are
// left zero, as streaming writers do.
std::string ZipEntry(const std::string& name, const std::string& data, bool descriptor = false) {
  // With zero sizes a reader can't step over the data by arithmetic. In the streamed Word row the
  // first entry's data starts at 30 + 19 = 49, where a zero size would also place the next header,
  // yet that header is at 65, after 8 bytes of data and the 8 filler bytes "descript".
  uint32_t size = descriptor ? 0 : static_cast<uint32_t>(data.size());
  // The fixed part is 30 bytes, so the name starts at offset 30 and the data right after it; for
  // "mimetype" that is 38. Flag 0x08 announces a trailing descriptor, method 0 means stored, and
  // the CRC is zero in both modes. No central directory is written. The OpenRaster entry comes to
  // 30 + 8 + 16 = 54 bytes, which its rows expect to be judged a plain ZIP until padded to 58.
  return "PK\x03\x04"s + Le16(20) + Le16(descriptor ? 0x08 : 0) + Le16(0) + Le32(0) + Le32(0) +
         Le32(size) + Le32(size) + Le16(static_cast<uint16_t>(name.size())) + Le16(0) + name + data;
}

// An OLE compound file of 512-byte sectors whose first directory sector (the
// one after the header) holds a root entry and one stream called `stream`.
std::string Ole(const std::u16string& stream) {
  // Builds one 128-byte directory entry: the UTF-16 name in the first 64 bytes, its length at
  // offset 64, zeros for the rest. A name must stay within 31 characters plus its terminator, or
  // the length field would no longer sit at 64.
  auto entry = [](const std::u16string& name) {
    std::string e;
    for (char16_t c : name) e += Le16(c);
    e = Pad(e, 64);
    // The length is counted in bytes and includes the terminating NUL, so "WordDocument" with 12
    // characters gives 26.
    e += Le16(static_cast<uint16_t>((name.size() + 1) * 2));
    return Pad(e, 128);
  };
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s;
  // The sector size is stored as a power of two: 9 stands for 512.
  header = Put(header, 30, Le16(9));
  // Sector numbers count from the end of the header, so directory sector 0 begins at byte 512,
  // just where the entries are appended below.
  header = Put(header, 48, Le32(0));
  header = Pad(header, 512);
  // The two entries fill 256 bytes and the padding completes the sector, leaving two zeroed entry
  // slots and a file of 1024 bytes.
  return header + Pad(entry(u"Root Entry") + entry(stream), 512);
}

// Stops just before the document type element, which the rows append as 42 82, a length byte and
// the name: 0x88 for the eight letters of "matroska", 0x84 for the four of "webm".
const std::string kEbmlHead = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04"s;
// Eight bytes whose last four point to offset 8, so whatever a row appends is the start of the
// first directory. The rows vary bytes 8 to 10 to separate plain TIFF from the raw format marked
// by "CR" and 2 there.
const std::string kTiffLe = "II*\x00\x08\x00\x00\x00"s;
// The same header in the opposite byte order, with 42 (the '*') and the offset 8 stored high byte
// first.
const std::string kTiffBe = "MM\x00*\x00\x00\x00\x08"s;

struct Case {
  const char* what;
  // A std::string, so that it can hold NUL bytes. A literal with a NUL inside needs the s suffix,
  // or the sample is cut at that NUL.
  std::string bytes;
  // An empty optional means that no kind may accept the bytes.
  std::optional<std::string> mime;
};

// Several rows come in pairs that differ by one condition, such as dex data of 37 and 36 bytes, to
// pin both sides of a rule. Others pin precedence: bytes starting with "MZ" and holding "WEBP" at
// offset 8 must come out as the executable.
std::vector<Case> Cases() {
  // Puts "mimetype" at offset 30 and the appended type at 38, as in a real entry, but leaves the
  // header's name length zero. The ODF rows therefore expect a match that doesn't depend on that
  // field.
  const std::string odf = "PK\x03\x04"s + std::string(26, '\0') + "mimetype";
  // Some literals are split, as in "\x7F" "ELF", because a hex escape takes in every hex digit
  // that follows; unsplit, the E would become part of the escape.
  return {
      // The kinds tried before and among the images.
      {"empty", "", std::nullopt},
      {"wasm", "\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
      {"ELF", Pad("\x7F" "ELF\x02\x01\x01"s, 53), "application/x-executable"},
      {"ELF header cut short", Pad("\x7F" "ELF\x02\x01\x01"s, 52), std::nullopt},
      {"MZ", "MZ", "application/vnd.microsoft.portable-executable"},
      {"eight bytes of an earlier kind before WEBP", "MZ\x90\x00\x03\x00\x00\x00WEBP"s,
       "application/vnd.microsoft.portable-executable"},
      {"Java class", "\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s, "application/java"},
      {"universal binary", "\xCA\xFE\xBA\xBE\x00\x00\x00\x02"s, "application/x-mach-binary"},
      {"CAFEBABE neither class nor universal", "\xCA\xFE\xBA\xBE\x00\x2D\x00\x00"s, std::nullopt},
      {"LLVM bitcode", "BC\xC0\xDE"s, "application/x-llvm"},
      {"Mach-O 64", "\xFE\xED\xFA\xCF"s, "application/x-mach-binary"},
      {"Mach-O reversed", "\xCE\xFA\xED\xFE"s, "application/x-mach-binary"},
      {"dex", Put("dex\n035\0"s, 36, "p"), "application/vnd.android.dex"},
      {"dex cut before its header size", Pad("dex\n035\0"s, 36), std::nullopt},
      {"dey", Put(Put(Pad("dey\n036\0"s, 101), 40, "dex\n"), 76, "p"), "application/vnd.android.dey"},
      {"DER certificate", "\x30\x82\x03"s, "application/x-x509-ca-cert"},
      {"DER prefix alone", "\x30\x82"s, std::nullopt},
      {"COFF object", "d\x86\x03"s, "application/x-executable"},
      {"PEM", "-----BEGIN CERTIFICATE-----", "application/x-x509-ca-cert"},
      {"EPUB", ZipEntry("mimetype", "application/epub+zip"), "application/epub+zip"},
      {"MOBI", Put(""s, 60, "BOOKMOBI"), "application/x-mobipocket-ebook"},
      {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"two JPEG bytes", "\xFF\xD8"s, std::nullopt},
      {"JPEG 2000", "\x00\x00\x00\x0C" "jP  \x0D\x0A\x87\x0A\x00"s, "image/jp2"},
      {"PNG", "\x89PNG\r\n\x1A\n"s, "image/png"},
      {"GIF", "GIF89a\x01\x00"s, "image/gif"},
      {"RIFF WEBP", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"any eight bytes then WEBP", "abcdefghWEBP", "image/webp"},
      {"Canon raw", Put(kTiffLe, 8, "CR\x02"s), "image/x-canon-cr2"},
      {"TIFF little-endian", kTiffLe + "\x05\x00"s, "image/tiff"},
      {"TIFF big-endian", kTiffBe + "\x00\x05"s, "image/tiff"},
      {"TIFF with entry count byte C", kTiffLe + "C\x00"s, std::nullopt},
      {"TIFF with R at 9 only", kTiffLe + "\x05R"s, std::nullopt},
      {"TIFF CR without raw version", kTiffLe + "CR\x03"s, std::nullopt},
      {"TIFF header alone", kTiffLe, std::nullopt},
      {"BMP", "BM", "image/bmp"},
      {"JPEG XR", "II\xBC\x01"s, "image/vnd.ms-photo"},
      {"Photoshop", "8BPS\x00\x01"s, "image/vnd.adobe.photoshop"},
      {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/vnd.microsoft.icon"},
      {"HEIF by brand", Ftyp("heic", "mif1heic"), "image/heif"},
      {"HEIF by compatible brand", Ftyp("mif1", "mif1heic"), "image/heif"},
      {"HEIF box larger than the data", Ftyp("heic", "mif1", 40), std::nullopt},
      {"heic past the end of the box", Ftyp("mif1", "mif1", 20) + "heic", std::nullopt},
      {"AVIF by brand", Ftyp("avif", "mif1"), "image/avif"},
      {"AVIF by compatible brand", Ftyp("mif1", "miafavis"), "image/avif"},
      {"JPEG XL codestream", "\xFF\x0A\xFA"s, "image/jxl"},
      {"JPEG XL container", "\x00\x00\x00\x0C" "JXL \x0D\x0A\x87\x0A\x00"s, "image/jxl"},
      {"OpenRaster", Pad(ZipEntry("mimetype", "image/openraster"), 58), "image/openraster"},
      {"OpenRaster cut short", ZipEntry("mimetype", "image/openraster"), "application/zip"},
      {"DjVu", "AT&TFORM\x00\x00\x10\x00" "DJVM"s, "image/vnd.djvu"},

      // The later kinds: each must be reachable past the rows above.
      {"MP4", Ftyp("isom", "isomiso2avc1mp41"), "video/mp4"},
      {"M4V", Ftyp("M4V ", "M4V M4A mp42isom"), "video/x-m4v"},
      {"Matroska", kEbmlHead + "\x42\x82\x88matroska"s, "video/x-matroska"},
      {"WebM", kEbmlHead + "\x42\x82\x84webm"s, "video/webm"},
      {"QuickTime", Ftyp("qt  ", "qt  "), "video/quicktime"},
      {"QuickTime without ftyp", "\x00\x00\x00\x08wide"s, "video/quicktime"},
      {"AVI", "RIFF\x00\x00\x00\x00" "AVI LIST"s, "video/x-msvideo"},
      {"ASF", "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s, "video/x-ms-wmv"},
      {"MPEG program stream", "\x00\x00\x01\xBA\x44"s, "video/mpeg"},
      {"FLV", "FLV\x01\x05"s, "video/x-flv"},
      {"MIDI", "MThd\x00\x00\x00\x06"s, "audio/midi"},
      {"MP3 with ID3", "ID3\x04\x00\x00"s, "audio/mpeg"},
      {"MP3 frame", "\xFF\xFB\x90\x00"s, "audio/mpeg"},
      {"M4A", Ftyp("M4A ", "M4A mp42isom"), "audio/m4a"},
      {"Opus", Put("OggS\x00\x02"s, 28, "OpusHead"), "audio/opus"},
      {"Ogg", Put("OggS\x00\x02"s, 28, "\x01vorbis"s), "audio/ogg"},
      {"FLAC", "fLaC\x00\x00\x00\x22"s, "audio/x-flac"},
      {"WAV", "RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/x-wav"},
      {"AMR", "#!AMR\n", "audio/amr"},
      {"ADTS", "\xFF\xF1\x50\x80"s, "audio/aac"},
      {"AIFF", "FORM\x00\x00\x00\x00" "AIFF"s, "audio/x-aiff"},
      {"AIFC", "FORM\x00\x00\x00\x00" "AIFC"s, "audio/x-aiff"},
      {"DSF", "DSD \x1C\x00"s, "audio/x-dsf"},
      {"Monkey's Audio", "MAC \x96\x0F"s, "audio/x-ape"},
      {"WOFF", "wOFF\x00\x01\x00\x00"s, "application/font-woff"},
      {"WOFF2", "wOF2\x00\x01\x00\x00"s, "application/font-woff"},
      {"TrueType", "\x00\x01\x00\x00\x00\x0A"s, "application/font-sfnt"},
      {"OpenType", "OTTO\x00\x0A"s, "application/font-sfnt"},
      {"Word", Ole(u"WordDocument"), "application/msword"},
      {"Word 2", "\xDB\xA5\x2D\x00"s, "application/msword"},
      {"Word XML", ZipEntry("[Content_Types].xml", "<Types/>") + ZipEntry("word/document.xml", "<w/>"),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"Word XML streamed", ZipEntry("[Content_Types].xml", "<Types/>", true) + "descript" +
                                ZipEntry("word/document.xml", "<w/>", true),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"Excel", Ole(u"Workbook"), "application/vnd.ms-excel"},
      {"Excel XML", ZipEntry("[Content_Types].xml", "<Types/>") + ZipEntry("xl/workbook.xml", "<x/>"),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"PowerPoint", Ole(u"PowerPoint Document"), "application/vnd.ms-powerpoint"},
      {"PowerPoint XML", ZipEntry("[Content_Types].xml", "<Types/>") + ZipEntry("ppt/presentation.xml", "<p/>"),
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"ODF text", odf + "application/vnd.oasis.opendocument.text", "application/vnd.oasis.opendocument.text"},
      {"ODF spreadsheet", odf + "application/vnd.oasis.opendocument.spreadsheet",
       "application/vnd.oasis.opendocument.spreadsheet"},
      {"ODF presentation", odf + "application/vnd.oasis.opendocument.presentation",
       "application/vnd.oasis.opendocument.presentation"},
      {"ZIP", ZipEntry("a.txt", "hello"), "application/zip"},
      {"ZIP with a bad entry name length", "PK\x03\x04"s + std::string(22, '\0') + "\xFF\xFF"s, "application/zip"},
      {"empty ZIP", "PK\x05\x06"s + std::string(18, '\0'), "application/zip"},
      {"tar", Put(Pad("a.txt", 257), 257, "ustar\x00" "00"s), "application/x-tar"},
      {"PAR2", "PAR2\x00PKT"s, "application/x-par2"},
      {"RAR 5", "Rar!\x1A\x07\x01\x00"s, "application/vnd.rar"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/gzip"},
      {"bzip2", "BZh91AY", "application/x-bzip2"},
      {"bzip3", "BZ3v1", "application/vnd.bzip3"},
      {"7z", "7z\xBC\xAF\x27\x1C"s, "application/x-7z-compressed"},
      {"xz", "\xFD" "7zXZ\x00"s, "application/x-xz"},
      {"PDF", "%PDF-1.7", "application/pdf"},
      {"SWF", "CWS\x0A", "application/x-shockwave-flash"},
      {"RTF", "{\\rtf1\\ansi", "application/rtf"},
      {"Embedded OpenType", Put(Put("\x40\x00\x00\x00"s, 8, "\x01\x00\x02\x00"s), 34, "LP"),
       "application/octet-stream"},
      {"PostScript", "%!PS-Adobe-3.0", "application/postscript"},
      {"SQLite", "SQLite format 3\x00\x10\x00"s, "application/vnd.sqlite3"},
      {"NES", "NES\x1A\x02"s, "application/x-nintendo-nes-rom"},
      {"CRX", "Cr24\x03\x00"s, "application/x-google-chrome-extension"},
      {"CAB", "MSCF\x00\x00\x00\x00"s, "application/vnd.ms-cab-compressed"},
      {"Debian package", "!<arch>\ndebian-binary   ", "application/vnd.debian.binary-package"},
      {"ar", "!<arch>\nfoo.o/          ", "application/x-unix-archive"},
      {"compress", "\x1F\x9D\x90"s, "application/x-compress"},
      {"lzip", "LZIP\x01", "application/x-lzip"},
      {"RPM", "\xED\xAB\xEE\xDB\x03\x00"s, "application/x-rpm"},
      {"DICOM", Put(""s, 128, "DICM"), "application/dicom"},
      {"zstd", "\x28\xB5\x2F\xFD\x04"s, "application/zstd"},
      {"zstd skippable frame", "\x5A\x2A\x4D\x18"s, "application/zstd"},
      {"LZ4", "\x04\x22\x4D\x18"s, "application/x-lz4"},
      {"OLE storage", Ole(u"SummaryInformation"), "application/x-ole-storage"},
      {"cpio", "070701000000", "application/x-cpio"},
      {"HTML", "\n  <!doctype html><html>", "text/html"},
      {"HTML paragraph", "<p>hello</p>", "text/html"},
      {"tag that only starts like <B", "<button>", std::nullopt},
      {"XML", "<?xml version=\"1.0\"?>", "text/xml"},
      {"shell script", "#!/bin/sh\necho", "text/x-shellscript"},
      {"shell script with a blank", "#! /usr/bin/env sh", "text/x-shellscript"},
      {"plain text", "hello world", std::nullopt},
  };
}

TEST(SniffImageType, FirstAcceptingKindGivesTheMimeText) {
  for (const Case& c : Cases()) {
    // All rows share one EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    // An exactly sized heap copy, so reading past the end shows under the
    // address sanitizer.
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto mime = SniffImageType(bytes);
    // The result is tested before it is dereferenced, and copied into an optional string so that
    // "no match" and the text compare in one step. EXPECT rather than ASSERT lets the remaining
    // rows run after a failure.
    EXPECT_EQ(mime ? std::optional<std::string>(*mime) : std::nullopt, c.mime);
  }
}

// Results are dropped because a cut sample may rightly be another kind or none. The test can fail
// only through a crash or a sanitizer report, so it shows most when run under the address
// sanitizer.
TEST(SniffImageType, EveryPrefixIsJudgedWithinItsOwnBytes) {
  // Rules demand lengths and walk headers and directories; each cut of each
  // sample must be judged without looking past the cut.
  for (const Case& c : Cases()) {
    // Starts at the empty input and stops one short of the full sample, which the test above
    // covers.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      // A new vector for each cut, since shrinking a single one would keep its capacity and a read
      // past the cut would land in memory the vector still owns.
      std::vector<uint8_t> prefix(c.bytes.begin(), c.bytes.begin() + static_cast<long>(n));
      (void)SniffImageType(prefix);
    }
  }
}

}  // namespace
}  // namespace tagforge::util
