// SPDX-License-Identifier: MIT
// Picture records: MIME texts, picture information from JPEG and PNG
// headers, the FLAC picture layout in both directions and base64.
#include "tags/picture.h"

#include <algorithm>
#include <array>

#include "io/buffer_pool.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/cpu_features.h"
#include "io/text.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TF_BASE64_SSSE3 1
#endif

namespace tagforge::tags {
namespace {

struct KnownMime {
  MimeKind kind;
  std::string_view text;
};

// "image/jpg" reads as JPEG but is never written: Text() gives the first
// row of a kind.
constexpr std::array<KnownMime, 6> kKnownMimes = {{
    {MimeKind::kPng, "image/png"},
    {MimeKind::kJpeg, "image/jpeg"},
    {MimeKind::kJpeg, "image/jpg"},
    {MimeKind::kTiff, "image/tiff"},
    {MimeKind::kBmp, "image/bmp"},
    {MimeKind::kGif, "image/gif"},
}};

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> prefix) {
  if (data.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (data[i] != prefix[i]) return false;
  return true;
}

bool StartsWith(std::span<const uint8_t> data, std::string_view prefix) {
  return StartsWith(data, std::span(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size()));
}

PictureInformation JpegInformation(std::span<const uint8_t> data) {
  io::ByteReader r(data);
  r.Skip(2);  // FF D8
  while (r.Has(4)) {
    size_t at = r.Offset();
    if (r.ReadU8() != 0xFF) return {};
    uint8_t marker = r.ReadU8();
    if (marker == 0xDA) return {};  // scan data reached before a frame header
    if (marker == 0xC0 || marker == 0xC2) {
      r.Seek(at);
      auto sof = r.ReadBytes(10);
      if (sof.size() < 10) return {};
      PictureInformation info;
      info.height = static_cast<uint32_t>(sof[5]) << 8 | sof[6];
      info.width = static_cast<uint32_t>(sof[7]) << 8 | sof[8];
      info.color_depth = static_cast<uint32_t>(sof[4]) * sof[9];
      return info;
    }
    uint16_t length = r.ReadU16Be();
    // The length counts its own two bytes, so a smaller one is no segment:
    // the walk stops rather than read on from a place no segment marks.
    if (length < 2 || !r.Skip(length - 2u)) return {};
  }
  return {};
}

PictureInformation PngInformation(std::span<const uint8_t> data) {
  io::ByteReader r(data);
  r.Skip(kPngSignature.size());
  uint32_t ihdr_length = r.ReadU32Be();
  if (!r.PeekMatches("IHDR") || ihdr_length < 13) return {};
  r.Skip(4);
  io::ByteReader ihdr = r.Sub(ihdr_length);
  r.Skip(4);  // CRC
  PictureInformation info;
  info.width = ihdr.ReadU32Be();
  info.height = ihdr.ReadU32Be();
  uint32_t bit_depth = ihdr.ReadU8();
  uint8_t colour_type = ihdr.ReadU8();
  if (!ihdr.ok()) return {};
  switch (colour_type) {
    case 0: info.color_depth = bit_depth; break;
    case 2: info.color_depth = 3 * bit_depth; break;
    case 3: info.color_depth = bit_depth; break;
    case 4: info.color_depth = 2 * bit_depth; break;
    case 6: info.color_depth = 4 * bit_depth; break;
    default: break;
  }
  if (colour_type != 3) return info;
  // The palette comes after IHDR and before the image data; ancillary chunks
  // may stand between.
  while (r.Has(8)) {
    uint32_t length = r.ReadU32Be();
    auto type = r.ReadBytes(4);
    if (StartsWith(type, "PLTE")) {
      info.num_colors = length / 3;
      break;
    }
    if (StartsWith(type, "IDAT") || StartsWith(type, "IEND")) break;
    if (!r.Skip(length) || !r.Skip(4)) break;
  }
  return info;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character, or -1.
constexpr std::array<int8_t, 256> MakeBase64Values() {
  std::array<int8_t, 256> values{};
  for (int8_t& v : values) v = -1;
  for (size_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> kBase64Values = MakeBase64Values();

// The value of a character already moved to its place among the 24 bits of
// a group of four, for each place; bit 31 marks a character that is none.
constexpr uint32_t kNotBase64 = 0x80000000u;
constexpr std::array<std::array<uint32_t, 256>, 4> MakeBase64Places() {
  std::array<std::array<uint32_t, 256>, 4> places{};
  for (size_t place = 0; place < 4; ++place)
    for (size_t c = 0; c < 256; ++c)
      places[place][c] = kBase64Values[c] < 0 ? kNotBase64
                                              : static_cast<uint32_t>(kBase64Values[c]) << (18 - 6 * place);
  return places;
}
constexpr std::array<std::array<uint32_t, 256>, 4> kBase64Places = MakeBase64Places();

#ifdef TF_BASE64_SSSE3
// Sixteen characters to twelve bytes at a time: the character classes come
// from two nibble tables (a class bit in both marks a character that is no
// base64), the values from adding an offset per class, and two multiply-adds
// pack four 6-bit values into three bytes. Stops at the first group that
// holds anything else, which the caller then decodes one by one; returns
// how many characters it took.
__attribute__((target("ssse3"))) size_t DecodeBase64Blocks(const uint8_t* in, size_t n, uint8_t* out,
                                                         size_t out_room) {
  const __m128i lut_lo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                       0x1B, 0x1B, 0x1A);
  const __m128i lut_hi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                       0x10, 0x10, 0x10);
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask_2f = _mm_set1_epi8(0x2F);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t done = 0;
  // Each step stores 16 bytes of which 12 count.
  while (n - done >= 16 && out_room >= 16) {
    __m128i str = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(str, 4), mask_2f);
    const __m128i lo_nibbles = _mm_and_si128(str, mask_2f);
    const __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    const __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0) break;
    const __m128i eq_2f = _mm_cmpeq_epi8(str, mask_2f);
    str = _mm_add_epi8(str, _mm_shuffle_epi8(lut_roll, _mm_add_epi8(eq_2f, hi_nibbles)));
    const __m128i merged = _mm_maddubs_epi16(str, _mm_set1_epi32(0x01400140));
    const __m128i packed = _mm_shuffle_epi8(_mm_madd_epi16(merged, _mm_set1_epi32(0x00011000)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    out += 12;
    out_room -= 12;
    done += 16;
  }
  return done;
}

// The same thirty-two characters at a time: each 128-bit lane as above, and
// the two lanes' twelve bytes then moved together.
__attribute__((target("avx2"))) size_t DecodeBase64Blocks32(const uint8_t* in, size_t n, uint8_t* out,
                                                          size_t out_room) {
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                            -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                        10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t done = 0;
  // Each step stores 32 bytes of which 24 count.
  while (n - done >= 32 && out_room >= 32) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(str, mask_2f);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i eq_2f = _mm256_cmpeq_epi8(str, mask_2f);
    str = _mm256_add_epi8(str, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles)));
    const __m256i merged = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
    const __m256i packed = _mm256_shuffle_epi8(_mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000)), pack);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(packed, lanes));
    out += 24;
    out_room -= 24;
    done += 32;
  }
  return done;
}
#endif

}  // namespace

MimeType MimeType::FromText(std::string_view text) {
  if (text.empty()) return {};
  // Every known text is ASCII, and no non-ASCII character lower-cases to an
  // ASCII letter that they contain, so an ASCII comparison decides.
  for (const KnownMime& m : kKnownMimes)
    if (io::EqualsIgnoreAsciiCase(text, m.text)) return {m.kind, {}};
  return {MimeKind::kOther, std::string(text)};
}

std::optional<std::string> MimeType::Text() const {
  if (kind == MimeKind::kNone) return std::nullopt;
  if (kind == MimeKind::kOther) return other;
  for (const KnownMime& m : kKnownMimes)
    if (m.kind == kind) return std::string(m.text);
  return std::nullopt;
}

PictureInformation PictureInformationOf(std::span<const uint8_t> data) {
  if (data.size() < 8) return {};
  if (data[0] == 0xFF && data[1] == 0xD8) return JpegInformation(data);
  if (StartsWith(data, kPngSignature)) return PngInformation(data);
  return {};
}

uint64_t FlacPictureSize(const Picture& picture) {
  const uint64_t mime = picture.mime.Text().value_or("").size();
  const uint64_t description = picture.description ? picture.description->size() : 0;
  return 32 + mime + description + picture.data.size();
}

namespace {

std::vector<uint8_t> RenderFlacPictureWith(const Picture& picture, bool with_data) {
  std::string mime = picture.mime.Text().value_or("");
  std::string_view description = picture.description ? std::string_view(*picture.description) : "";
  PictureInformation info = PictureInformationOf(picture.data);
  // Sized up front: a large picture is not copied as the buffer grows.
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(FlacPictureSize(picture) - (with_data ? 0 : picture.data.size())));
  io::ByteWriter w(std::move(out));
  w.WriteU32Be(picture.type_code);
  w.WriteU32Be(static_cast<uint32_t>(mime.size()));
  w.WriteText(mime);
  w.WriteU32Be(static_cast<uint32_t>(description.size()));
  w.WriteText(description);
  w.WriteU32Be(info.width);
  w.WriteU32Be(info.height);
  w.WriteU32Be(info.color_depth);
  w.WriteU32Be(info.num_colors);
  w.WriteU32Be(static_cast<uint32_t>(picture.data.size()));
  if (with_data) w.WriteBytes(picture.data);
  return std::move(w).Take();
}

}  // namespace

std::vector<uint8_t> RenderFlacPicture(const Picture& picture) { return RenderFlacPictureWith(picture, true); }

std::vector<uint8_t> RenderFlacPictureHead(const Picture& picture) { return RenderFlacPictureWith(picture, false); }

io::Result<FlacPictureFields> ParseFlacPictureFields(std::span<const uint8_t> head, uint64_t block_size) {
  if (block_size < 32) return io::Error::NotAPicture();
  // Lengths are checked against the whole block; bytes against the head.
  io::ByteReader r(head);
  FlacPictureFields out;
  Picture& picture = out.picture;
  uint64_t left = block_size;
  auto take = [&](uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  };
  auto truncated = [&] { return io::Error::Io(io::kFailedToFillWholeBuffer); };

  take(8);
  uint32_t type = r.ReadU32Be();
  // The record keeps one byte of type; a code no picture type can carry
  // keeps the picture as "other" rather than losing its data.
  picture.type_code = type <= 0xFF ? static_cast<uint8_t>(type) : picture_type::kOther;

  uint32_t mime_length = r.ReadU32Be();
  if (!take(mime_length)) return io::Error::NotAPicture();
  auto mime_bytes = r.ReadBytes(mime_length);
  if (!r.ok()) return truncated();
  if (!io::ValidateUtf8(mime_bytes).has_value()) return io::Error::NotAPicture();
  picture.mime = MimeType::FromText(
      std::string_view(reinterpret_cast<const char*>(mime_bytes.data()), mime_bytes.size()));

  if (!take(4)) return io::Error::NotAPicture();
  uint32_t description_length = r.ReadU32Be();
  if (!take(description_length)) return io::Error::NotAPicture();
  auto description = r.ReadBytes(description_length);
  if (!r.ok()) return truncated();
  if (!description.empty() && io::ValidateUtf8(description).has_value())
    picture.description = std::string(description.begin(), description.end());

  if (!take(20)) return io::Error::NotAPicture();
  r.Skip(16);  // width, height, depth, colours: worked out again on writing
  uint32_t data_length = r.ReadU32Be();
  if (!r.ok()) return truncated();
  if (!take(data_length)) return io::Error::NotAPicture();
  out.data_offset = r.Offset();
  out.data_size = data_length;
  return out;
}

io::Result<Picture> ParseFlacPicture(std::span<const uint8_t> block) {
  TF_ASSIGN_OR_RETURN(FlacPictureFields fields, ParseFlacPictureFields(block, block.size()));
  // A cover is large: a pooled buffer has its pages already.
  fields.picture.data = io::CopyIntoBuffer(block.subspan(static_cast<size_t>(fields.data_offset),
                                                         static_cast<size_t>(fields.data_size)));
  return std::move(fields.picture);
}

namespace {

// The base64 text of `data` at `o`, padding included.
void EncodeAt(std::span<const uint8_t> data, char* o) {
  // Written through a pointer into text of its final size: appending a
  // character at a time costs a capacity check each, which some standard
  // libraries do not fold away.
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3, o += 4) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    o[0] = kBase64Alphabet[v >> 18];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    o[2] = kBase64Alphabet[(v >> 6) & 63];
    o[3] = kBase64Alphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    o[0] = kBase64Alphabet[v >> 18];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out(static_cast<size_t>(Base64Length(data.size())), '=');
  EncodeAt(data, out.data());
  return out;
}

void Base64EncodeInto(std::span<const uint8_t> first, std::span<const uint8_t> second, char* out) {
  // The groups of three that straddle the two are joined in a small buffer.
  const size_t whole = first.size() / 3 * 3;
  EncodeAt(first.first(whole), out);
  out += whole / 3 * 4;
  uint8_t joined[3];
  size_t n = first.size() - whole;
  std::copy(first.begin() + static_cast<std::ptrdiff_t>(whole), first.end(), joined);
  const size_t taken = std::min(second.size(), (3 - n) % 3);
  std::copy(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(taken), joined + n);
  n += taken;
  if (n > 0) {
    EncodeAt(std::span<const uint8_t>(joined, n), out);
    out += 4;
  }
  EncodeAt(second.subspan(taken), out);
}

namespace {

// The characters of base64 text without its padding; nullopt when the
// padding or the length cannot be base64's.
std::optional<std::string_view> Base64Body(std::string_view text) {
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  std::string_view body = text.substr(0, text.size() - padding);
  if (body.size() % 4 == 1) return std::nullopt;
  return body;
}

// Two or three characters left give one or two bytes.
size_t DecodedSize(std::string_view body) {
  return body.size() / 4 * 3 + (body.size() % 4 == 0 ? 0 : body.size() % 4 - 1);
}

// The three bytes of the group of four characters at `group` (fewer
// characters at the end of the text give the first one or two; their spare
// low bits are not looked at); false when one of them is no base64.
bool DecodeGroup(std::string_view body, size_t group, std::array<uint8_t, 3>& bytes) {
  const size_t at = group * 4;
  const size_t n = std::min<size_t>(4, body.size() - at);
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    const int value = kBase64Values[static_cast<uint8_t>(body[at + k])];
    if (value < 0) return false;
    v |= static_cast<uint32_t>(value) << (18 - 6 * k);
  }
  bytes = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return true;
}

// Decodes the bytes from `from` on of the text `body` (no padding) into
// `out`, which the decoded bytes must reach to the end of; false when a
// character they come from is no base64 (a third "=" or one inside
// included). A group cut by either end of the range is decoded on its own,
// the rest four characters a step.
bool DecodeBase64Range(std::string_view body, size_t from, std::span<uint8_t> out) {
  size_t at = 0;
  std::array<uint8_t, 3> bytes;
  if (from % 3 != 0 && !out.empty()) {
    if (!DecodeGroup(body, from / 3, bytes)) return false;
    const size_t skip = from % 3;
    const size_t n = std::min(3 - skip, out.size());
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(skip), n, out.begin());
    at = n;
  }
  const size_t groups = (out.size() - at) / 3;
  size_t i = (from + at) / 3 * 4;
  const size_t end = i + groups * 4;
  const auto* chars = reinterpret_cast<const uint8_t*>(body.data());
#ifdef TF_BASE64_SSSE3
  static const bool has_avx2 = io::CpuHas(io::CpuFeature::kAvx2);
  static const bool has_ssse3 = io::CpuHas(io::CpuFeature::kSsse3);
  if (has_avx2) {
    const size_t done = DecodeBase64Blocks32(chars + i, end - i, out.data() + at, (end - i) / 4 * 3);
    i += done;
    at += done / 4 * 3;
  }
  if (has_ssse3) {
    const size_t done = DecodeBase64Blocks(chars + i, end - i, out.data() + at, (end - i) / 4 * 3);
    i += done;
    at += done / 4 * 3;
  }
#endif
  for (; i < end; i += 4) {
    const uint32_t v = kBase64Places[0][chars[i]] | kBase64Places[1][chars[i + 1]] | kBase64Places[2][chars[i + 2]] |
                       kBase64Places[3][chars[i + 3]];
    if (v & kNotBase64) return false;
    out[at++] = static_cast<uint8_t>(v >> 16);
    out[at++] = static_cast<uint8_t>(v >> 8);
    out[at++] = static_cast<uint8_t>(v);
  }
  if (at < out.size()) {
    if (!DecodeGroup(body, i / 4, bytes)) return false;
    std::copy_n(bytes.begin(), out.size() - at, out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  const std::optional<std::string_view> body = Base64Body(text);
  if (!body) return std::nullopt;
  // Pictures in comments run to megabytes: bytes sized once.
  io::PooledBuffer out(io::TakeBuffer(DecodedSize(*body)));
  if (!DecodeBase64Range(*body, 0, out.get())) return std::nullopt;
  return std::move(out).Release();
}

std::optional<Picture> ParseBase64FlacPicture(std::string_view text) {
  const std::optional<std::string_view> body = Base64Body(text);
  if (!body) return std::nullopt;
  const size_t size = DecodedSize(*body);
  // The fields first, from the start of the text; the image bytes then
  // straight into the buffer that becomes the picture's.
  constexpr size_t kHead = 3072;
  std::array<uint8_t, kHead> head_bytes;
  const std::span<uint8_t> head(head_bytes.data(), std::min(size, kHead));
  if (!DecodeBase64Range(*body, 0, head)) return std::nullopt;
  io::Result<FlacPictureFields> fields = ParseFlacPictureFields(head, size);
  if (!fields && fields.error().kind() == io::ErrorKind::kIo) {
    // Texts longer than the head: the whole layout, then.
    std::optional<std::vector<uint8_t>> decoded = Base64Decode(text);
    if (!decoded) return std::nullopt;
    const io::PooledBuffer whole(std::move(*decoded));
    io::Result<Picture> picture = ParseFlacPicture(whole.get());
    if (!picture) return std::nullopt;
    return std::move(*picture);
  }
  if (!fields) return std::nullopt;
  // The head reaches past the data length, so it and the data (with what
  // follows it) cover every character: each is checked once.
  const size_t data_end = static_cast<size_t>(fields->data_offset + fields->data_size);
  io::PooledBuffer data(io::TakeBuffer(static_cast<size_t>(fields->data_size)));
  bool valid = DecodeBase64Range(*body, static_cast<size_t>(fields->data_offset), data.get());
  for (size_t at = data_end; valid && at < size; at += kHead)
    valid = DecodeBase64Range(*body, at, head.first(std::min(kHead, size - at)));
  if (!valid) return std::nullopt;
  fields->picture.data = std::move(data).Release();
  return std::move(fields->picture);
}

std::optional<MimeType> CoverArtMimeOf(std::span<const uint8_t> data) {
  if (data.size() < 8) return std::nullopt;
  if (StartsWith(data, "BM")) return MimeType{MimeKind::kBmp, {}};
  if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a")) return MimeType{MimeKind::kGif, {}};
  if (StartsWith(data, kPngSignature)) return MimeType{MimeKind::kPng, {}};
  if (data[0] == 0xFF && data[1] == 0xD8) return MimeType{MimeKind::kJpeg, {}};
  if (StartsWith(data, std::string_view("II*\0", 4)) || StartsWith(data, std::string_view("MM\0*", 4)))
    return MimeType{MimeKind::kTiff, {}};
  return std::nullopt;
}

}  // namespace tagforge::tags
