// SPDX-License-Identifier: MIT
// The entry points of the container layer: recognise a file type from its
// first bytes, read a stream into a tagged file, plan the saves of its tags
// over the layout reading found.
#pragma once

#include <optional>
#include <span>

#include "formats/file_types.h"
#include "formats/plan.h"
#include "formats/properties.h"
#include "formats/read_options.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"

namespace tagforge::formats {

/// The file type of the stream's content, or nullopt. Reads at most the first
/// 36 bytes (a few more after a leading ID3v2 tag) and leaves the position
/// where it was. An input/output failure is an error, not nullopt.
io::Result<std::optional<formats::FileType>> Recognise(io::Stream& stream);

/// Reads the whole stream (from its current position) into a tagged file.
/// With no type it fails at once with the unrecognised-format error. A file
/// read without pictures (`options`) is for showing, not for saving: its
/// tags lack their pictures.
io::Result<formats::TaggedFile> Read(io::Stream& stream, std::optional<formats::FileType> type,
                                     const ReadOptions& options = {});

/// The audio properties of the stream (from its current position) as the
/// container of `type` reads them. Errors: the unrecognised-format error with
/// no type; the container's decoding errors, among them one for a header
/// that states no sample rate or no channels; input/output. The caller asks
/// HasProperties first: a type without them gives the unrecognised-format
/// error here too.
io::Result<AudioProperties> ReadProperties(io::Stream& stream, std::optional<formats::FileType> type);

/// Whether the container of `type` reads audio properties.
bool HasProperties(formats::FileType type);

/// Recognition, then Read: the unrecognised-format error for a stream of no
/// known type.
io::Result<formats::TaggedFile> Load(io::Stream& stream);

/// The saves of `tags`, in order, as one plan over `source`, the unchanged
/// stream that `file` was read from: each tag's format must be one the
/// file's container carries (else the unsupported-tag error), and its writer
/// describes its save over the layout that reading found, so nothing is
/// recognised or located again. The first error ends it before anything has
/// changed. The source is read, not changed.
io::Result<Plan> PlanSaves(const formats::TaggedFile& file, std::span<const tags::GenericTag> tags,
                           io::Stream& source);
/// The saves of every tag of `file`.
io::Result<Plan> PlanSaves(const formats::TaggedFile& file, io::Stream& source);

/// The save of `tag` alone into a stream not yet read (tests, fuzz targets):
/// recognition, the unsupported-tag error for a format the type does not
/// carry (before anything is read), reading, then the plan.
io::Result<Plan> PlanSave(const tags::GenericTag& tag, io::Stream& stream);

/// Carries a plan out on the stream it was computed from by writing the
/// whole new content (memory streams in tests and fuzz targets; files are
/// committed by CommitToFile).
io::Status ApplyInPlace(const Plan& plan, io::Stream& stream);

/// PlanSave, then ApplyInPlace.
io::Status SaveTag(const tags::GenericTag& tag, io::Stream& stream);

}  // namespace tagforge::formats
