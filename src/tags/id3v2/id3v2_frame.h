// SPDX-License-Identifier: MIT
// The frame level of ID3v2 reading: one stored tag (2.2, 2.3 or 2.4) becomes
// a list of frames under ID3v2.4 identifiers with their bodies decoded;
// several tags are merged at this level before anything becomes generic.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/result.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/picture.h"

namespace tagforge::tags::id3v2 {

/// ID3v2.4 frame format flags (the second flag byte).
namespace frame_flag {
inline constexpr uint8_t kGrouping = 0x40;
inline constexpr uint8_t kCompression = 0x08;
inline constexpr uint8_t kEncryption = 0x04;
inline constexpr uint8_t kUnsynchronisation = 0x02;
inline constexpr uint8_t kDataLengthIndicator = 0x01;
}  // namespace frame_flag

/// One frame. Move-only: `body()` may point into `owned_`.
class Frame {
 public:
  /// A frame whose body lives elsewhere (in the caller's tag bytes).
  Frame(std::string id, std::span<const uint8_t> body) : id_(std::move(id)), view_(body) {}
  /// A frame that owns its body (undone unsynchronisation, inflated, rebuilt).
  Frame(std::string id, std::vector<uint8_t> body)
      : id_(std::move(id)), owned_(std::move(body)), view_(owned_) {}
  Frame(Frame&&) = default;
  Frame& operator=(Frame&&) = default;

  /// Four characters (an ID3v2.4 identifier, or a 2.3 one that 2.4 lacks).
  const std::string& id() const { return id_; }
  void set_id(std::string id) { id_ = std::move(id); }
  /// Format flags to write the frame with. Zero for a decoded frame; non-zero
  /// only for a frame kept as stored (encrypted), whose body is then all
  /// bytes after the frame header in ID3v2.4 layout: group byte, method byte,
  /// data length indicator, encrypted data.
  uint8_t raw_flags() const { return raw_flags_; }
  void set_raw_flags(uint8_t f) { raw_flags_ = f; }
  std::span<const uint8_t> body() const { return view_; }

 private:
  std::string id_;
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> view_;
  uint8_t raw_flags_ = 0;
};

/// Decodes one whole tag (header, body, footer) into frames under ID3v2.4
/// identifiers: unsynchronisation undone, extended header skipped, data
/// length indicators and group bytes removed, compressed frames inflated
/// (up to kMaxInflatedFrame; a larger one is kept as stored, like an
/// encrypted frame),
/// 2.2 identifiers and picture frames translated, and the 2.3 date frames
/// (TYER with TDAT and TIME, TORY) and IPLS turned into their 2.4 forms.
/// Errors: the header errors of ParseHeader; kSizeMismatch when the header
/// claims more bytes than `tag` holds; the extended-header, encrypted-frame
/// and decompression errors. With Pictures::kSkip, attached-picture frames
/// (2.2 "PIC" too) are passed over: not decoded, inflated or copied.
io::Result<std::vector<Frame>> ParseFrames(std::span<const uint8_t> tag, Pictures pictures = Pictures::kRead);

/// A stored tag of `tag_size` bytes (header, body, footer) as a tag of the
/// same frames, attached pictures ("APIC", 2.2 "PIC") left out, whose
/// bodies `read` (offsets from the tag's first byte) is never asked for:
/// what ParseFrames with Pictures::kSkip gives for the stored tag it gives
/// for the copy. The header, the extended header and every other frame are
/// asked for once.
/// nullopt when the frames cannot be told apart without the whole tag (a
/// 2.2 or 2.3 tag unsynchronised as a whole) or the tag is malformed in a
/// way ParseFrames reports: parse the whole tag then. Errors: ParseHeader's,
/// and those of `read`.
io::Result<std::optional<std::vector<uint8_t>>> TagWithoutPictures(uint64_t tag_size, const TagPiece& read);

/// What makes two frames equivalent: the identifier and, for frames that may
/// occur several times, the fields that tell them apart (descriptions,
/// languages, owners, picture type).
std::string FrameIdentity(std::string_view id, std::span<const uint8_t> body, uint8_t raw_flags = 0);

/// Merges the frames of several tags in order: a frame of a later tag
/// replaces the equivalent frames of earlier tags (in the place of the first
/// of them); a frame without an equivalent is appended.
std::vector<Frame> MergeFrames(std::vector<std::vector<Frame>> tags);

/// Inflates a zlib stream to at most `limit` bytes. The error is the
/// decompression error with the decompressor's message; `*beyond_limit`,
/// when given, tells whether it failed only because the stream holds more
/// than `limit` bytes.
io::Result<std::vector<uint8_t>> Inflate(std::span<const uint8_t> data, size_t limit,
                                         bool* beyond_limit = nullptr);

/// The most that reading inflates one compressed frame to: a larger frame is
/// kept as stored (set aside, written back unchanged), so that a small file
/// cannot make a read take hundreds of megabytes.
inline constexpr size_t kMaxInflatedFrame = size_t{16} << 20;

/// Removes the 0x00 that unsynchronisation put after every 0xFF.
std::vector<uint8_t> Resynchronise(std::span<const uint8_t> data);

}  // namespace tagforge::tags::id3v2
