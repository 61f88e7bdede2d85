// SPDX-License-Identifier: MIT
// The tag operations and the audio-properties reads behind the exports, and the loading and saving
// routines they share. They run on worker threads, use no Node-API, and end
// with a value or a message text.
#pragma once

#include <optional>
#include <string>

#include "formats/plan.h"
#include "formats/read_options.h"
#include "formats/tagged_file.h"
#include "io/result.h"
#include "io/stream.h"
#include "util/api_records.h"
#include "util/buffer_parts.h"

namespace tagforge::util {

/// The operation's whole error text, e.g. "Failed to read audio file", and
/// the text of the error underneath it when there is one (such as
/// `Mpeg: "Failed to find an MPEG frame"` or the host's input/output text),
/// so a caller can tell a damaged file from an unsupported one without the
/// fixed text changing.
struct OpError {
  std::string message;
  std::optional<std::string> cause;
};

template <typename T>
using OpResult = io::Result<T, OpError>;

/// The value of an operation that resolves to undefined.
struct Nothing {};

using formats::ReadOptions;

OpResult<ApiAudioTags> ReadTags(const std::string& path, const ReadOptions& options = {});
OpResult<ApiAudioTags> ReadTagsFromBuffer(Bytes bytes, const ReadOptions& options = {});
/// The path savers wait for a busy lock as io/lock_wait.h says; a call that
/// gave way (io::CallGaveWay()) has left its record or picture as it was,
/// to run again with it.
OpResult<Nothing> WriteTags(const std::string& path, ApiAudioTags&& tags);
OpResult<Bytes> WriteTagsToBuffer(Bytes bytes, ApiAudioTags tags);
OpResult<Nothing> ClearTags(const std::string& path);
OpResult<Bytes> ClearTagsToBuffer(Bytes bytes);
OpResult<std::optional<Bytes>> ReadCoverImageFromBuffer(Bytes bytes);
OpResult<Bytes> WriteCoverImageToBuffer(Bytes file, Bytes picture);
OpResult<std::optional<Bytes>> ReadCoverImageFromFile(const std::string& path);
OpResult<Nothing> WriteCoverImageToFile(const std::string& path, Bytes&& picture);

/// The audio properties of a file: recognition, then its container's
/// properties read, touching stream headers (and, where a length must be
/// counted, frame or page headers) only. Fails as ReadTags does for the same
/// failures ("Failed to open file: ", "Failed to guess file type",
/// "Failed to read audio file" for a stream that does not decode), and with
/// "Failed to read audio properties" for a type whose properties are not
/// read.
OpResult<ApiAudioProperties> ReadAudioProperties(const std::string& path);
OpResult<ApiAudioProperties> ReadAudioPropertiesFromBuffer(Bytes bytes);

/// What a scan reads of each file.
struct ScanOptions {
  bool tags = true;         ///< the tag record, as ReadTags gives it
  ReadOptions read;         ///< what the tag record leaves out
  bool properties = false;  ///< the audio properties, as ReadAudioProperties gives them
  bool items = false;       ///< every item, as ReadTagItems gives them
};

/// One file of a scan.
struct ScanRecord {
  /// The type the content was recognised as; absent when the file could not
  /// be read far enough to tell, or is not audio (not_audio).
  std::optional<formats::FileType> file_type;
  /// The content is none of the known types (error says so as ReadTags does).
  bool not_audio = false;
  std::optional<ApiAudioTags> tags;
  std::optional<ApiAudioProperties> properties;
  std::optional<ApiTagItems> items;
  /// The first failure: the same message and cause as ReadTags (or, for the
  /// properties, ReadAudioProperties) gives for the file. What was read
  /// before it stays.
  std::optional<OpError> error;
};

/// Reads a file for a scan: opened once, recognised once, then its tags and
/// its audio properties from the same handle.
ScanRecord ScanFile(const std::string& path, const ScanOptions& options);
/// Every item of the file's primary tag (of its first tag when it has no
/// primary one) as texts, without pictures; empty lists for a file without
/// tags. Fails as ReadTags does.
OpResult<ApiTagItems> ReadTagItems(const std::string& path);
OpResult<ApiTagItems> ReadTagItemsFromBuffer(Bytes bytes);
OpResult<ApiTagItems> ReadTagItemsFromParts(BufferParts& parts);
/// Sets the keys the change lists in the primary tag (created when there is
/// none) and the generic ones in the file's other tags that hold them, and
/// saves every tag. A change the primary format cannot hold fails with
/// "Failed to write tag items: " and why (util/item_mapping.h), before
/// anything is written; a failed save with the same prefix and its error.
OpResult<Nothing> WriteTagItems(const std::string& path, ApiTagItemsChange&& change);
OpResult<Bytes> WriteTagItemsToBuffer(Bytes bytes, ApiTagItemsChange change);

/// ReadTagsFromBuffer, ReadCoverImageFromBuffer and
/// ReadAudioPropertiesFromBuffer over some parts of a large
/// Buffer. When the read asked for bytes that no part holds,
/// `parts.missed()` says which, and the outcome is not the Buffer's.
OpResult<ApiAudioTags> ReadTagsFromParts(BufferParts& parts, const ReadOptions& options = {});
OpResult<std::optional<Bytes>> ReadCoverImageFromParts(BufferParts& parts);
OpResult<ApiAudioProperties> ReadAudioPropertiesFromParts(BufferParts& parts);

/// Recognition then reading; "Failed to guess file type" or
/// "Failed to read audio file". A file loaded without pictures is not to be
/// saved: its tags lack them, and what would write them back as they were
/// (APE cover items, MP4 "covr" atoms set aside).
OpResult<formats::TaggedFile> LoadTaggedFile(io::Stream& source, const ReadOptions& options = {});

/// Plans the save of every tag of the file, in order, over `source` (which
/// it reads, not changes) as one plan; the first save error ends it.
/// `source` is the stream the file was loaded from: the saves use the layout
/// that loading found.
io::Result<formats::Plan> PlanAllSaves(const formats::TaggedFile& file, io::Stream& source);

/// Saves every tag of the file in order into `destination` (PlanAllSaves,
/// then the whole new content written over it); the first save error ends
/// the loop with `destination` unchanged.
io::Status SaveAllTags(const formats::TaggedFile& file, io::Stream& destination);

}  // namespace tagforge::util
