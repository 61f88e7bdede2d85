// SPDX-License-Identifier: MIT
// Picture records of a tag: type code, MIME type, description, data; the
// picture information worked out from image bytes; the FLAC picture layout
// and base64 for the Ogg form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace tagforge::tags {

/// Picture type codes (the ID3v2 codes). Codes 21..255 are undefined types
/// that keep their code.
namespace picture_type {
inline constexpr uint8_t kOther = 0;
inline constexpr uint8_t kIcon = 1;
inline constexpr uint8_t kOtherIcon = 2;
inline constexpr uint8_t kCoverFront = 3;
inline constexpr uint8_t kCoverBack = 4;
inline constexpr uint8_t kPublisherLogo = 20;
}  // namespace picture_type

/// Whether a tag parser reads the pictures of a tag, or passes over their
/// bytes without copying (or, where it can, reading) them: a read that only
/// shows fields has no use for them, and they are most of a tag's bytes.
enum class Pictures : uint8_t {
  kRead,  ///< pictures become picture records
  kSkip,  ///< the tag comes without pictures
};

/// How a parser that leaves pictures out unread asks for the bytes of a
/// stored tag: `read(offset, size, ahead)` serves the `size` bytes at
/// `offset` (valid until the next call) or fails; `ahead` says that the
/// bytes right behind them are likely asked for next (they are a header),
/// so that reading ahead pays. Without it exactly those bytes are needed.
using TagPiece = std::function<io::Result<std::span<const uint8_t>>(uint64_t offset, uint64_t size, bool ahead)>;

enum class MimeKind : uint8_t { kNone, kPng, kJpeg, kTiff, kBmp, kGif, kOther };

struct MimeType {
  MimeKind kind = MimeKind::kNone;
  std::string other;  ///< the text of a kOther MIME type, unchanged

  /// Compares `text` ignoring case with the five known texts and "image/jpg";
  /// any other non-empty text is kept as kOther. An empty text is kNone.
  static MimeType FromText(std::string_view text);
  /// "image/png", ..., the other text; nullopt for none.
  std::optional<std::string> Text() const;
  bool operator==(const MimeType&) const = default;
};

struct Picture {
  uint8_t type_code = picture_type::kOther;
  MimeType mime;
  std::optional<std::string> description;
  std::vector<uint8_t> data;
  bool operator==(const Picture&) const = default;
};

struct PictureInformation {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t color_depth = 0;
  uint32_t num_colors = 0;
  bool operator==(const PictureInformation&) const = default;
};

/// Width, height, depth and colours of a JPEG (SOF0/SOF2) or PNG (IHDR,
/// PLTE); all zero for anything else or for cut-short headers.
PictureInformation PictureInformationOf(std::span<const uint8_t> data);

/// The FLAC picture layout (big-endian fields), information worked out from
/// the data.
std::vector<uint8_t> RenderFlacPicture(const Picture& picture);
/// RenderFlacPicture without the picture's bytes: what comes before them.
std::vector<uint8_t> RenderFlacPictureHead(const Picture& picture);
/// The size of RenderFlacPicture(picture), known without building it.
uint64_t FlacPictureSize(const Picture& picture);
/// Parses the FLAC picture layout. Fails (kNotAPicture) for a block under 32
/// bytes, a MIME text that is not UTF-8 or a length reaching past the end. An
/// empty MIME text gives none; an empty or non-UTF-8 description gives none.
io::Result<Picture> ParseFlacPicture(std::span<const uint8_t> block);

/// A FLAC picture layout without its image bytes yet, and where they lie.
struct FlacPictureFields {
  Picture picture;           ///< everything but the data
  uint64_t data_offset = 0;  ///< from the start of the layout
  uint64_t data_size = 0;
};
/// Parses the fields of a FLAC picture layout of `block_size` bytes from its
/// first bytes, `head`, which must reach past the data length field; the
/// data is not touched. Fails as ParseFlacPicture does, and with
/// "failed to fill whole buffer" when `head` ends before the data length.
io::Result<FlacPictureFields> ParseFlacPictureFields(std::span<const uint8_t> head, uint64_t block_size);

/// Standard alphabet with "=" padding.
std::string Base64Encode(std::span<const uint8_t> data);
/// The length of the base64 text of `size` bytes, padding included.
inline uint64_t Base64Length(uint64_t size) { return (size + 2) / 3 * 4; }
/// Writes the base64 text of `first` followed by `second` (padding
/// included) at `out`, which has room for Base64Length of both: a picture
/// block's head and its picture, without joining them first.
void Base64EncodeInto(std::span<const uint8_t> first, std::span<const uint8_t> second, char* out);
/// Decodes standard base64 (padding optional); nullopt for invalid input.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

/// The picture of a FLAC picture layout given as base64 text, or nullopt
/// when ParseFlacPicture of Base64Decode of the text would give none; the
/// image bytes are decoded straight into the picture's own buffer.
std::optional<Picture> ParseBase64FlacPicture(std::string_view text);

/// MIME type guessed from leading bytes by the older COVERART rules ("BM",
/// GIF87a/GIF89a, PNG signature, FF D8, TIFF); nullopt when data is shorter
/// than 8 bytes or of another kind.
std::optional<MimeType> CoverArtMimeOf(std::span<const uint8_t> data);

}  // namespace tagforge::tags
