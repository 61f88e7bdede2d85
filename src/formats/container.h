// SPDX-License-Identifier: MIT
// One descriptor per file type: the tag formats it carries (in the order a
// tagged file holds them), which of them is primary, how the container is
// read and how each of its formats is saved. Everything the layers above
// need to know about a container comes from its row in containers.cpp.
//
// A container is built in three parts, so that reading and saving cannot
// disagree on where a tag sits: Locate finds the regions (its tags, the
// structures that validate the stream), Read turns a layout into a tagged
// file, and each writer plans the save of one tag format over the same
// layout. ReadWith and WriteWith join them into the row's entry points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/plan.h"
#include "formats/file_types.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "formats/tagged_file.h"

namespace tagforge::formats {

/// Reads the stream, from its position, into a tagged file.
using ReadFn = io::Result<formats::TaggedFile> (*)(io::Stream& stream);
/// Plans the save of `tag` into the stream (read from its start, not changed).
using WriteFn = io::Result<Plan> (*)(const tags::GenericTag& tag, io::Stream& stream);
/// How one tag format of a container is saved. A format without a writer is
/// carried (read, kept) but refused on saving with the unsupported-tag error.
struct FormatPlace {
  tags::TagFormat format;
  WriteFn write = nullptr;
};

struct Container {
  static constexpr size_t kMaxFormats = 3;

  formats::FileType type;
  std::array<FormatPlace, kMaxFormats> places;
  uint8_t count;
  tags::TagFormat primary;
  /// nullptr while the container cannot be read: reading fails as for an
  /// unrecognised file.
  ReadFn read = nullptr;

  std::span<const FormatPlace> formats() const { return {places.data(), count}; }
  const FormatPlace* PlaceOf(tags::TagFormat format) const;
};

/// The row of `type`.
const Container& ContainerOf(formats::FileType type);

/// The tag formats a file type carries, in tagged-file order.
std::span<const tags::TagFormat> FormatsOf(formats::FileType type);
/// The primary tag format of a file type.
tags::TagFormat PrimaryFormatOf(formats::FileType type);

/// An empty tagged file of `type`, knowing the formats its container carries.
formats::TaggedFile EmptyTaggedFile(formats::FileType type);
/// A tagged file of `type` holding the found tags in the container's order;
/// tags of a format that the container does not carry are dropped.
formats::TaggedFile MakeTaggedFile(formats::FileType type, std::vector<tags::GenericTag> found);

template <typename Layout>
using LocateFn = io::Result<Layout> (*)(io::Stream& stream);
template <typename Layout>
using ReadLayoutFn = io::Result<formats::TaggedFile> (*)(io::Stream& stream, const Layout& layout);
template <typename Layout>
using WriteLayoutFn = io::Result<Plan> (*)(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout);

/// A row's reader from a container's Locate and Read.
template <typename Layout, LocateFn<Layout> Locate, ReadLayoutFn<Layout> Read>
io::Result<formats::TaggedFile> ReadWith(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  return Read(stream, layout);
}

/// A row's writer from a container's Locate and one of its writers. The
/// stream is located from its start, as reading a file would.
template <typename Layout, LocateFn<Layout> Locate, WriteLayoutFn<Layout> Write>
io::Result<Plan> WriteWith(const tags::GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  return Write(tag, stream, layout);
}

}  // namespace tagforge::formats
