// SPDX-License-Identifier: MIT
// AIFF text chunks: "NAME" (title), "AUTH" (author), "(c) " (copyright),
// "ANNO" (annotation, one chunk each) and "COMT" (comments with time stamps
// and marker links). COMT is read for its comments but never written: saves
// keep the chunk as it stands, since its time stamps and markers have no
// place in a tag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"
#include "tags/generic_tag.h"

namespace tagforge::tags::aiff_text {

/// Whether a chunk identifier is one of the text chunks (COMT included).
bool IsTextChunk(std::string_view id);

/// The comment texts of a COMT chunk body, decoded as chunk_text says.
/// Errors: the decoding error of `Aiff` when the count or a comment runs
/// past the body.
io::Result<std::vector<std::string>> ParseComments(std::span<const uint8_t> body);

/// Appends the items of the text chunk `id` to `tag`: one item for NAME,
/// AUTH, "(c) " and ANNO (value without trailing NULs), one Comment item per
/// comment of COMT. Errors: those of ParseComments.
io::Status ParseChunk(std::string_view id, std::span<const uint8_t> body, GenericTag& tag);

/// The text chunks saving writes, one after another: NAME from the first
/// Title, AUTH from the first Track artist, "(c) " from the first copyright
/// message, one ANNO per Comment item in item order, each with its pad byte.
/// The Comment items that the file's COMT chunks hold (`kept_comments`, one
/// item per text) are not written again.
std::vector<uint8_t> RenderChunks(const GenericTag& tag, std::vector<std::string> kept_comments);

}  // namespace tagforge::tags::aiff_text
