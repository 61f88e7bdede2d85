// SPDX-License-Identifier: MIT
// The operation frames: which streams each operation opens, in which order it
// loads, changes and saves, and how the failure of each step reads. The field
// rules themselves live in record_mapping.cpp.
#include "util/operations.h"

#include <utility>

#include "formats/formats.h"
#include "io/file_reader.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/view_stream.h"
#include "util/record_mapping.h"

namespace tagforge::util {
namespace {

constexpr const char* kOpenPrefix = "Failed to open file: ";
constexpr const char* kGuessFailed = "Failed to guess file type";
constexpr const char* kReadFailed = "Failed to read audio file";
constexpr const char* kNoPrimaryTag = "Failed to get primary tag after been added";
constexpr const char* kWriteToBufferPrefix = "Failed to write audio to buffer: ";
constexpr const char* kWriteFilePrefixClear = "Failed to write audio file: ";
constexpr const char* kReadFilePrefix = "Failed to read file: ";
constexpr const char* kCoverToBufferPrefix = "Failed to write cover image to buffer: ";
constexpr const char* kWriteFilePrefix = "Failed to write file: ";

OpError WithPrefix(const char* prefix, const io::Error& error) {
  std::string text = error.Text();
  return OpError{prefix + text, std::move(text)};
}

// A fixed text that stands for `error`, which goes along as the cause.
OpError Replacing(const char* message, const io::Error& error) { return OpError{message, error.Text()}; }

// Picture bytes inside a record may be borrowed too; once the record has been
// applied to a tag they are no longer needed.
void ReleaseRecordBytes(records::ApiAudioTags& record) {
  if (record.image) record.image->data.Release();
  if (record.all_images)
    for (auto& image : *record.all_images) image.data.Release();
}

OpResult<Nothing> WriteTagsTo(io::Stream& source, io::Stream& destination,
                              records::ApiAudioTags& record) {
  auto loaded = load_tagged_file(source);
  if (!loaded) {
    ReleaseRecordBytes(record);
    return std::move(loaded).error();
  }
  tags::TaggedFile& file = *loaded;
  if (file.PrimaryTag() == nullptr) file.InsertTag(tags::GenericTag(file.primary));
  tags::GenericTag* primary = file.PrimaryTag();
  if (primary == nullptr) {
    ReleaseRecordBytes(record);
    return OpError{kNoPrimaryTag, std::nullopt};
  }
  record_to_tag(record, *primary);
  ReleaseRecordBytes(record);
  auto saved = save_all_tags(file, destination);
  if (!saved) return WithPrefix(kWriteToBufferPrefix, saved.error());
  return Nothing{};
}

OpResult<Nothing> ClearTagsTo(io::Stream& source, io::Stream& destination) {
  auto loaded = load_tagged_file(source);
  if (!loaded) return std::move(loaded).error();
  tags::TaggedFile& file = *loaded;
  // Replacing the primary tag by an empty one makes its save remove it.
  file.InsertTag(tags::GenericTag(file.primary));
  auto saved = save_all_tags(file, destination);
  if (!saved) return WithPrefix(kWriteFilePrefixClear, saved.error());
  return Nothing{};
}

OpResult<records::ApiAudioTags> ReadTagsFrom(io::Stream& source) {
  auto loaded = load_tagged_file(source);
  if (!loaded) return std::move(loaded).error();
  tags::GenericTag* primary = loaded->PrimaryTag();
  if (primary == nullptr) return records::ApiAudioTags{};
  // The file goes right after, so its picture bytes can move into the record.
  return tag_to_record(std::move(*primary));
}

OpResult<std::optional<records::Bytes>> ReadCoverImage(records::Bytes bytes) {
  auto record = read_tags_from_buffer(std::move(bytes));
  if (!record) return std::move(record).error();
  if (!record->image) return std::optional<records::Bytes>();
  return std::optional<records::Bytes>(std::move(record->image->data));
}

// Both writers open the path twice up front: one handle to read from, one to
// save into, so a file that cannot be written fails before anything is read.
struct OpenedTwice {
  io::FileStream source;
  io::FileStream destination;
};

OpResult<OpenedTwice> OpenTwice(const std::string& path) {
  auto source = io::FileStream::Open(path, io::OpenMode::kRead);
  if (!source) return WithPrefix(kOpenPrefix, source.error());
  auto destination = io::FileStream::Open(path, io::OpenMode::kReadWrite);
  if (!destination) return WithPrefix(kOpenPrefix, destination.error());
  return OpenedTwice{std::move(*source), std::move(*destination)};
}

// Every save of a path operation runs on a private copy of the file, so a
// refused or failed save leaves the file as it was. Loading from the copy
// reads the same bytes as loading from the file; a read that fails is a
// failure to recognise the file, as it would be on the first read of it.
OpResult<io::MemoryStream> ReadIntoMemory(io::FileStream& source) {
  // Room for a grown tag (a new cover, say) without copying the whole file
  // to a larger buffer; capacity that is never written costs no memory.
  constexpr size_t kGrowthHeadroom = size_t{16} << 20;
  auto bytes = source.ReadWhole(kGrowthHeadroom);
  if (!bytes) return Replacing(kGuessFailed, bytes.error());
  return io::MemoryStream(std::move(*bytes));
}

// Once every save has succeeded in memory, the file gets the new content
// through the handle opened for writing, in place.
OpResult<Nothing> StoreInPlace(io::FileStream& destination, const io::MemoryStream& content,
                               const char* prefix) {
  auto stored = destination.ReplaceContent(content.bytes());
  if (stored) stored = destination.Close();
  if (!stored) return WithPrefix(prefix, stored.error());
  return Nothing{};
}

}  // namespace

OpResult<tags::TaggedFile> load_tagged_file(io::Stream& source) {
  auto type = formats::Recognise(source);
  if (!type) return Replacing(kGuessFailed, type.error());
  auto file = formats::Read(source, *type);
  if (!file) return Replacing(kReadFailed, file.error());
  return std::move(*file);
}

io::Status save_all_tags(const tags::TaggedFile& file, io::Stream& destination) {
  for (const tags::GenericTag& tag : file.tags) {
    TF_TRY(destination.SeekTo(0));
    TF_TRY(formats::SaveTag(tag, destination));
  }
  return io::Ok();
}

OpResult<records::ApiAudioTags> read_tags(const std::string& path) {
  auto file = io::FileStream::Open(path, io::OpenMode::kRead);
  if (!file) return WithPrefix(kOpenPrefix, file.error());
  // The handle is ours alone and reading never changes the file, so a
  // regular file's position and length need not be asked of the system at
  // every small read.
  if (auto reader = io::FileReader::ForRegularFile(*file)) return ReadTagsFrom(*reader);
  return ReadTagsFrom(*file);
}

OpResult<records::ApiAudioTags> read_tags_from_buffer(records::Bytes bytes) {
  // Reading never writes, so the bytes are read where they are instead of
  // being copied whole: the readers parse them in place or copy out what
  // they need, and the record owns everything it holds. The Buffer goes once
  // that is done.
  io::ViewStream source(bytes.span());
  auto record = ReadTagsFrom(source);
  bytes.Release();
  return record;
}

OpResult<Nothing> write_tags(const std::string& path, records::ApiAudioTags tags) {
  auto files = OpenTwice(path);
  if (!files) {
    ReleaseRecordBytes(tags);
    return std::move(files).error();
  }
  auto copy = ReadIntoMemory(files->source);
  if (!copy) {
    ReleaseRecordBytes(tags);
    return std::move(copy).error();
  }
  TF_TRY(WriteTagsTo(*copy, *copy, tags));
  return StoreInPlace(files->destination, *copy, kWriteToBufferPrefix);
}

// The Buffer writers read the caller's bytes where they are (reading never
// writes) and save into one private copy, so the bytes are copied once, not
// twice. The borrowed Buffer is released when the work is done.
OpResult<records::Bytes> write_tags_to_buffer(records::Bytes bytes, records::ApiAudioTags tags) {
  io::ViewStream source(bytes.span());
  io::MemoryStream destination(bytes.span());
  auto written = WriteTagsTo(source, destination, tags);
  bytes.Release();
  if (!written) return std::move(written).error();
  return records::Bytes(std::move(destination).TakeBytes());
}

OpResult<Nothing> clear_tags(const std::string& path) {
  auto files = OpenTwice(path);
  if (!files) return std::move(files).error();
  auto copy = ReadIntoMemory(files->source);
  if (!copy) return std::move(copy).error();
  TF_TRY(ClearTagsTo(*copy, *copy));
  return StoreInPlace(files->destination, *copy, kWriteFilePrefixClear);
}

OpResult<records::Bytes> clear_tags_to_buffer(records::Bytes bytes) {
  io::ViewStream source(bytes.span());
  io::MemoryStream destination(bytes.span());
  auto cleared = ClearTagsTo(source, destination);
  bytes.Release();
  if (!cleared) return std::move(cleared).error();
  return records::Bytes(std::move(destination).TakeBytes());
}

OpResult<std::optional<records::Bytes>> read_cover_image_from_buffer(records::Bytes bytes) {
  return ReadCoverImage(std::move(bytes));
}

OpResult<records::Bytes> write_cover_image_to_buffer(records::Bytes file, records::Bytes picture) {
  records::ApiAudioTags cover;
  // The type and MIME type given here play no part: a single image is stored
  // as a front cover with the MIME type of its bytes.
  cover.image = records::ApiImage{std::move(picture), records::ApiAudioImageType::kCoverFront,
                                  std::nullopt, std::nullopt};
  auto written = write_tags_to_buffer(std::move(file), std::move(cover));
  if (!written) return OpError{kCoverToBufferPrefix + written.error().message, std::move(written.error().cause)};
  return std::move(*written);
}

OpResult<std::optional<records::Bytes>> read_cover_image_from_file(const std::string& path) {
  auto bytes = io::ReadWholeFile(path);
  if (!bytes) return WithPrefix(kReadFilePrefix, bytes.error());
  return ReadCoverImage(records::Bytes(std::move(*bytes)));
}

OpResult<Nothing> write_cover_image_to_file(const std::string& path, records::Bytes picture) {
  auto bytes = io::ReadWholeFile(path);
  if (!bytes) {
    picture.Release();
    return WithPrefix(kReadFilePrefix, bytes.error());
  }
  // Everything is parsed and rewritten in memory first; the file is touched
  // only once that has succeeded, and then changed in place.
  auto written = write_cover_image_to_buffer(records::Bytes(std::move(*bytes)), std::move(picture));
  if (!written) return std::move(written).error();
  auto stored = io::WriteWholeFile(path, written->span());
  if (!stored) return WithPrefix(kWriteFilePrefix, stored.error());
  return Nothing{};
}

}  // namespace tagforge::util
