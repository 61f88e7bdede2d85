// SPDX-License-Identifier: MIT
// Vorbis comments, shared by FLAC (the VORBIS_COMMENT block, pictures in
// PICTURE blocks) and Ogg (the comment header packet, pictures as
// METADATA_BLOCK_PICTURE comments): the comment list layout and the
// conversions between its fields and a generic tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"
#include "tags/picture.h"

namespace tagforge::tags::vorbis {

/// The comments of a parsed list, each split at its first "=": the key and
/// the value, both raw. A comment without "=" is skipped. Iterating reads
/// the comments where they are stored, so a list of millions of comments
/// costs no memory per comment; ParseCommentList has checked every length.
class CommentFields {
 public:
  using Field = std::pair<std::string_view, std::string_view>;

  class Iterator {
   public:
    using value_type = Field;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Field operator*() const { return field_; }
    Iterator& operator++() {
      Next();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      Next();
      return before;
    }
    bool operator==(const Iterator& other) const { return left_ == other.left_; }

   private:
    friend class CommentFields;
    Iterator(const uint8_t* at, uint32_t count) : at_(at), left_(uint64_t{count} + 1) { Next(); }
    // Moves to the next comment with a "=", or to the end.
    void Next();

    const uint8_t* at_ = nullptr;  // the length of the next comment to look at
    uint64_t left_ = 0;            // the comments from at_ on, plus one while field_ is one
    Field field_;
  };

  CommentFields() = default;
  /// Over `count` comments stored from `at` on, `fields` of which hold a "=".
  CommentFields(const uint8_t* at, uint32_t count, size_t fields) : at_(at), count_(count), fields_(fields) {}

  Iterator begin() const { return Iterator(at_, count_); }
  Iterator end() const { return Iterator(); }
  size_t size() const { return fields_; }
  bool empty() const { return fields_ == 0; }

 private:
  const uint8_t* at_ = nullptr;
  uint32_t count_ = 0;
  size_t fields_ = 0;
};

/// A comment list as it is stored: vendor length, vendor, count, comments.
/// Its texts are views into the bytes it was parsed from (a picture comment
/// runs to megabytes, and is decoded straight from them): a list is valid
/// only while those bytes are.
struct CommentList {
  std::string_view vendor;  ///< raw bytes, not necessarily UTF-8
  CommentFields fields;
  /// The bytes the list took from the input; what follows them (the Vorbis
  /// framing byte, an Opus header's extra data) starts at this offset.
  size_t consumed = 0;
};

/// Parses a comment list from the start of `bytes`. Fails with "failed to
/// fill whole buffer" when the vendor or a comment runs past the bytes; a
/// count that claims more comments than the bytes can hold never allocates
/// for them.
io::Result<CommentList> ParseCommentList(std::span<const uint8_t> bytes);

/// The vendor string a save keeps: the parsed one when it is UTF-8, else
/// empty.
std::string_view VendorToKeep(const CommentList& list);

/// The generic tag (format Vorbis comments) of a parsed list: fields through
/// the key table, values whole, repeated fields in order; the vendor as the
/// encoder item when no ENCODER field is there and it is a non-empty UTF-8
/// text; METADATA_BLOCK_PICTURE and COVERART comments as pictures (never as
/// items; one that holds no readable picture is left out). A field whose key
/// or value is not UTF-8 is left out.
///
/// A stretch of at least `min_run` consecutive fields that a save writes
/// back byte for byte (UTF-8, the key as saving spells it) is kept as a run
/// of the list's bytes rather than as items. The tag takes `storage` (the
/// buffer the list was read into, or null) when it keeps runs that are most
/// of it; otherwise the runs' bytes are copied into a buffer of its own.
///
/// With Pictures::kSkip the picture comments are passed over undecoded: the
/// tag has no pictures.
inline constexpr size_t kMinKeptRun = 1024;
GenericTag ToGeneric(const CommentList& list, std::vector<uint8_t>* storage = nullptr,
                     size_t min_run = kMinKeptRun, Pictures pictures = Pictures::kRead);

/// The text of the encoder item that ToGeneric makes of the list's vendor,
/// or empty when it makes none.
std::string_view EncoderOfVendor(const CommentList& list);

/// The comments to write for `tag`, in tag order: text and locator items
/// with a Vorbis key (or an "other" key's own text).
std::vector<std::pair<std::string, std::string>> FieldsOf(const GenericTag& tag);

/// Whether FieldsOf(tag) has any comment, without copying them.
bool HasFields(const GenericTag& tag);

/// How a caller frames the list it asks for: the bytes the buffer starts
/// with, and how much room to leave past the list for what follows it
/// (told the list's length), so that framing needs no second buffer.
struct Framing {
  std::string_view prefix;
  std::function<uint64_t(uint64_t list_size)> room_after;
};

/// Renders a comment list: vendor, count, each "key=value". With
/// `pictures_as_comments` (Ogg), one METADATA_BLOCK_PICTURE comment per
/// picture follows the fields. The list is sized before it is built, and
/// built in a buffer of that size. Errors: kTooMuchData for a comment or
/// count past the 32-bit range, a base64 picture over 0xFFFFFFE8 bytes, or
/// a list longer than `max_size`, refused before anything is built. The
/// list follows `framing.prefix` in the buffer returned. An encoder item
/// whose text is `encoder_of_vendor` is not written: the vendor string says
/// it already.
io::Result<std::vector<uint8_t>> RenderCommentList(const GenericTag& tag, std::string_view vendor,
                                                   bool pictures_as_comments, uint64_t max_size = UINT64_MAX,
                                                   std::string_view encoder_of_vendor = {},
                                                   const Framing& framing = {});

}  // namespace tagforge::tags::vorbis
