// SPDX-License-Identifier: MIT
// One descriptor per file type: how its first bytes are recognised, the tag
// formats it carries (in the order a tagged file holds them), which of them
// is primary, how the container is read and how each of its formats is
// saved. Each container's folder defines its row (`k<Name>Container`, for
// the names of file_types.h); everything the layers above need to know
// about a container comes from it.
//
// A container is built in three parts, so that reading and saving cannot
// disagree on where a tag sits: Locate finds the regions (its tags, the
// structures that validate the stream), Read turns a layout into a tagged
// file, and each writer describes the save of one tag format as edits over
// that same layout, which the tagged file carries to the save. ReadWith and
// WriteWith join them into the row's entry points.
#pragma once

#include <any>
#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "formats/edits.h"
#include "formats/file_types.h"
#include "formats/properties.h"
#include "formats/read_options.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"

namespace tagforge::formats {

/// Reads the stream, from its position, into a tagged file that carries the
/// layout found; `options` say what the tags may leave out.
using ReadFn = io::Result<TaggedFile> (*)(io::Stream& stream, const ReadOptions& options);
/// Adds the edits that save `tag` to `edits`, over the layout the file was
/// read with; the stream is read, not changed. `edits` holds what the
/// formats saved before this one added.
using WriteFn = io::Status (*)(const tags::GenericTag& tag, io::Stream& stream, const std::any& layout, Edits& edits);
/// What a container adds once every format has been saved (a container size
/// that covers all of them), or nullptr.
using FinishFn = io::Status (*)(io::Stream& stream, const std::any& layout, Edits& edits);
/// How one tag format of a container is saved.
struct FormatPlace {
  tags::TagFormat format;
  WriteFn write = nullptr;
};

/// How strongly a container claims the first bytes of a stream.
enum class Claim : uint8_t {
  kNone,    ///< not this container's
  kWeak,    ///< this container's, unless another one claims them strongly
  kStrong,  ///< this container's
  /// A signature of this container's kind that names none of its types
  /// ("RIFF" of another form type): the stream is of no known type.
  kNoType,
};

/// Where the bytes a probe sees stand: the first 36 bytes of the stream, or
/// the 1025 bytes behind a chain of leading ID3v2 tags.
enum class ProbeAt : uint8_t { kStart, kBehindId3v2 };
inline constexpr size_t kProbeSize = 36;
inline constexpr size_t kProbeSizeBehindId3v2 = 1025;

using ProbeFn = Claim (*)(std::span<const uint8_t> bytes, ProbeAt at);

/// Whether `bytes` hold `magic` at `offset`; for probes.
constexpr bool HasAt(std::span<const uint8_t> bytes, size_t offset, std::string_view magic) {
  if (bytes.size() < offset || bytes.size() - offset < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i)
    if (bytes[offset + i] != static_cast<uint8_t>(magic[i])) return false;
  return true;
}
constexpr bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) { return HasAt(bytes, 0, magic); }

struct Container {
  static constexpr size_t kMaxFormats = 3;

  FileType type;
  ProbeFn probe = nullptr;
  std::array<FormatPlace, kMaxFormats> places{};
  std::array<tags::TagFormat, kMaxFormats> format_list{};
  uint8_t count = 0;
  tags::TagFormat primary{};
  ReadFn read = nullptr;
  FinishFn finish = nullptr;
  /// The audio properties of a stream of this type.
  PropertiesFn properties = nullptr;

  std::span<const FormatPlace> formats() const { return {places.data(), count}; }
  const FormatPlace* PlaceOf(tags::TagFormat format) const;
};

/// A row: `places` in the order a tagged file holds their formats.
constexpr Container MakeContainer(FileType type, ProbeFn probe, std::initializer_list<FormatPlace> places,
                                  tags::TagFormat primary, ReadFn read, FinishFn finish = nullptr,
                                  PropertiesFn properties = nullptr) {
  Container c{type, probe, {}, {}, 0, primary, read, finish, properties};
  for (const FormatPlace& place : places) {
    if (c.count == Container::kMaxFormats) break;
    c.places[c.count] = place;
    c.format_list[c.count] = place.format;
    ++c.count;
  }
  return c;
}

/// What every row must be: all its places kept, each format once and the
/// primary among them. (That each has a probe, a reader and a writer per
/// format is checked by the tests: not every compiler takes function
/// addresses as constants here.)
constexpr bool IsSound(const Container& c, size_t place_count) {
  if (c.count == 0 || c.count != place_count) return false;
  bool primary = false;
  for (uint8_t i = 0; i < c.count; ++i) {
    primary = primary || c.places[i].format == c.primary;
    for (uint8_t j = i + 1; j < c.count; ++j)
      if (c.places[i].format == c.places[j].format) return false;
  }
  return primary;
}

// The rows, one per file type, each defined in its container's folder.
#define TF_X(name, folder) \
  namespace folder {       \
  extern const Container k##name##Container; \
  }
TF_FILE_TYPES(TF_X)
#undef TF_X

/// The row of `type`.
const Container& ContainerOf(FileType type);

/// The tag formats a file type carries, in tagged-file order.
std::span<const tags::TagFormat> FormatsOf(FileType type);
/// The primary tag format of a file type.
tags::TagFormat PrimaryFormatOf(FileType type);

/// An empty tagged file of `type`, knowing the formats its container carries.
TaggedFile EmptyTaggedFile(FileType type);
/// A tagged file of `type` holding the found tags in the container's order;
/// tags of a format that the container does not carry are dropped.
TaggedFile MakeTaggedFile(FileType type, std::vector<tags::GenericTag> found);

template <typename Layout>
using LocateFn = io::Result<Layout> (*)(io::Stream& stream);
template <typename Layout>
using ReadLayoutFn = io::Result<TaggedFile> (*)(io::Stream& stream, const Layout& layout,
                                                const ReadOptions& options);
template <typename Layout>
using WriteLayoutFn = io::Status (*)(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout,
                                     Edits& edits);
template <typename Layout>
using FinishLayoutFn = io::Status (*)(io::Stream& stream, const Layout& layout, Edits& edits);

/// A row's reader from a container's Locate and Read: the file it reads
/// keeps the layout.
template <typename Layout, LocateFn<Layout> Locate, ReadLayoutFn<Layout> Read>
io::Result<TaggedFile> ReadWith(io::Stream& stream, const ReadOptions& options = {}) {
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  TF_ASSIGN_OR_RETURN(TaggedFile file, Read(stream, layout, options));
  // Shared, not copied: layouts may hold header packets and be move-only.
  file.layout = std::make_shared<const Layout>(std::move(layout));
  return file;
}

/// The layout a tagged file of this container carries; nullptr for a file
/// that was not read by it.
template <typename Layout>
const Layout* LayoutOf(const std::any& layout) {
  const auto* held = std::any_cast<std::shared_ptr<const Layout>>(&layout);
  return held != nullptr ? held->get() : nullptr;
}

/// A row's writer from one of a container's writers.
template <typename Layout, WriteLayoutFn<Layout> Write>
io::Status WriteWith(const tags::GenericTag& tag, io::Stream& stream, const std::any& layout, Edits& edits) {
  const Layout* located = LayoutOf<Layout>(layout);
  if (located == nullptr) return io::Error::UnrecognisedFormat();
  return Write(tag, stream, *located, edits);
}

template <typename Layout>
using LayoutPropertiesFn = io::Result<AudioProperties> (*)(io::Stream& stream, const Layout& layout);

/// A row's properties reader from a container's Locate and the computation
/// over its layout.
template <typename Layout, LocateFn<Layout> Locate, LayoutPropertiesFn<Layout> Properties>
io::Result<AudioProperties> PropertiesWith(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  return Properties(stream, layout);
}

template <typename Layout, FinishLayoutFn<Layout> Finish>
io::Status FinishWith(io::Stream& stream, const std::any& layout, Edits& edits) {
  const Layout* located = LayoutOf<Layout>(layout);
  if (located == nullptr) return io::Error::UnrecognisedFormat();
  return Finish(stream, *located, edits);
}

}  // namespace tagforge::formats
