// SPDX-License-Identifier: MIT
// The entry points of the container layer: recognise a file type from its
// first bytes, read a stream into a tagged file, save one tag into a stream.
#pragma once

#include <optional>
#include <span>

#include "formats/plan.h"
#include "formats/file_types.h"
#include "io/result.h"
#include "io/stream.h"
#include "tags/generic_tag.h"
#include "formats/tagged_file.h"

namespace tagforge::formats {

/// The file type of the stream's content, or nullopt. Reads at most the first
/// 36 bytes (a few more after a leading ID3v2 tag) and leaves the position
/// where it was. An input/output failure is an error, not nullopt.
io::Result<std::optional<formats::FileType>> Recognise(io::Stream& stream);

/// Reads the whole stream (from its current position) into a tagged file.
/// With no type it fails at once with the unrecognised-format error.
io::Result<formats::TaggedFile> Read(io::Stream& stream, std::optional<formats::FileType> type);

/// The common save procedure for one tag: recognise the stream's type again,
/// check that it accepts the tag's format, and plan the tag's save in its
/// place. The stream is read, not changed.
io::Result<Plan> PlanSave(const tags::GenericTag& tag, io::Stream& stream);

/// The saves of `tags`, in order, as one plan over `source`: each tag's save
/// is planned over the content the saves before it give, so the first error
/// ends it before anything has changed. The source is read, not changed.
io::Result<Plan> PlanSaves(std::span<const tags::GenericTag> tags, io::Stream& source);

/// Carries a plan out on the stream it was computed from by writing the
/// whole new content (memory streams in tests and fuzz targets; files are
/// committed by CommitToFile).
io::Status ApplyInPlace(const Plan& plan, io::Stream& stream);

/// PlanSave, then ApplyInPlace.
io::Status SaveTag(const tags::GenericTag& tag, io::Stream& stream);

}  // namespace tagforge::formats
