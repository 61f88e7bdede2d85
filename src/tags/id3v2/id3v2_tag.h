// SPDX-License-Identifier: MIT
// ID3v2 tags: parsing versions 2.2 to 2.4 into a generic tag, merging later
// tags into the first, rendering a generic tag as ID3v2.4.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::tags::id3v2 {

inline constexpr size_t kHeaderSize = 10;

struct Header {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t flags = 0;
  uint32_t size = 0;  ///< synchsafe size: everything after the header, footer excluded
  bool has_footer() const { return major == 4 && (flags & 0x10) != 0; }
  /// Header, body and footer.
  uint64_t TotalSize() const { return kHeaderSize + uint64_t{size} + (has_footer() ? 10 : 0); }
};

/// Parses the 10-byte header ("ID3", version, flags, synchsafe size). Fails
/// with kFakeTag when the bytes are no ID3v2 header, with the ID3v2 version
/// error for a major version other than 2, 3, 4, with the compressed-2.2
/// error for a 2.2 header with its compression flag.
io::Result<Header> ParseHeader(std::span<const uint8_t> bytes);

/// Parses one or more consecutive tags (each the whole tag: header, body and
/// footer) into one generic tag; frames of later tags replace equivalent
/// frames of the first. Frames that no item or picture holds (and frames
/// whose content cannot be decoded) are set aside as RawUnit{id = ID3v2.4
/// identifier, data = frame body with unsynchronisation, compression and
/// data length indicator removed, flags = 0}; an encrypted frame, and a
/// compressed one that inflates past 16 MiB, is kept as stored, with `flags`
/// = the ID3v2.4 format flags it needs (0x04 and 0x01, or 0x08 and 0x01,
/// with 0x40 as stored) and `data` = every byte after its frame header. Errors: those of ParseHeader; kSizeMismatch when a header claims
/// more bytes than its span holds; the ID3v2 errors for a bad extended
/// header size, an encrypted frame without data length indicator, and a
/// compressed frame that does not inflate within its declared size.
/// With Pictures::kSkip the tag comes without pictures, and no picture
/// frame is decoded or copied.
io::Result<GenericTag> ParseTags(const std::vector<std::span<const uint8_t>>& tags,
                                 Pictures pictures = Pictures::kRead);

/// Renders an ID3v2.4 tag with UTF-8 text and 1024 bytes of padding; an
/// empty vector for a tag that yields no frames. Frame order: TRCK, TPOS,
/// the items' frames in item order (items that share a frame join it, values
/// separated by NUL), the set-aside frames, then one APIC per picture.
/// Fails with kTooMuchData for a frame body over 0x0FFFFFFF bytes or a tag
/// size of 0x10000000 or more.
io::Result<std::vector<uint8_t>> RenderTag(const GenericTag& tag);

/// The padding RenderTag puts after the last frame.
inline constexpr size_t kStandardPadding = 1024;
/// The most padding a save keeps when it fits a tag into the room of the
/// one it replaces: a file should not carry megabytes of zeros once a cover
/// is gone.
inline constexpr uint64_t kMaxKeptPadding = uint64_t{1} << 20;

/// `rendered` (RenderTag's bytes) with its padding changed so that the tag
/// takes exactly `room` bytes, when its header and frames fit there and the
/// padding that leaves is at most kMaxKeptPadding; otherwise `rendered` as it
/// is (and an empty tag stays empty). A save that writes the result over the
/// room of the old tag moves nothing behind it.
std::vector<uint8_t> PadToRoom(std::vector<uint8_t> rendered, uint64_t room);

/// Whether a set-aside frame is players' machine data about the audio (the
/// COMM frames described "iTunNORM", "iTunSMPB", ...: gapless playback and
/// loudness), which clearing keeps.
bool IsPlayerData(const RawUnit& unit);

/// Whether RenderTag would write any frame (a tag without frames renders to
/// nothing, which removes an ID3v2 tag when saved).
bool HasFrames(const GenericTag& tag);

}  // namespace tagforge::tags::id3v2
