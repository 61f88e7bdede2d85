// SPDX-License-Identifier: MIT
// The operation frames: which streams each operation opens, in which order it
// loads, changes and saves, and how the failure of each step reads. The field
// rules themselves live in record_mapping.cpp.
#include "util/operations.h"


#include <cerrno>
#include <new>
#include <utility>

#include "formats/formats.h"
#include "formats/plan_commit.h"
#include "io/file_io.h"
#include "io/file_lock.h"
#include "io/file_reader.h"
#include "io/file_replace.h"
#include "io/lock_wait.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/os.h"
#include "io/view_stream.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/mp4/mp4_ilst.h"
#include "util/buffer_parts.h"
#include "util/item_mapping.h"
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
constexpr const char* kNoProperties = "Failed to read audio properties";
constexpr const char* kWriteItemsPrefix = "Failed to write tag items: ";

OpError WithPrefix(const char* prefix, const io::Error& error) {
  std::string text = error.Text();
  return OpError{prefix + text, std::move(text)};
}

// A fixed text that stands for `error`, which goes along as the cause.
OpError Replacing(const char* message, const io::Error& error) { return OpError{message, error.Text()}; }

// Picture bytes inside a record may be borrowed too (the call's copies of
// its picture Buffers); once the record has been applied to a tag they are
// no longer needed.
void ReleaseRecordBytes(ApiAudioTags& record) {
  if (record.image) record.image->data.Release();
  if (record.all_images)
    for (auto& image : *record.all_images) image.data.Release();
}

// The tag the fields are read from: the primary one, else the first other
// tag the file holds, in its container's order (an MP3 with only an ID3v1
// tag reads as other readers show it).
tags::GenericTag* FieldsTagOf(formats::TaggedFile& file) {
  if (tags::GenericTag* primary = file.PrimaryTag()) return primary;
  return file.tags.empty() ? nullptr : &file.tags.front();
}

// The other tags a file already holds take the written fields they can hold,
// so that no reader that prefers one of them shows a stale value; pictures
// only where such a tag holds pictures already. No tag is created.
void UpdateOtherTags(const ApiAudioTags& record, formats::TaggedFile& file) {
  for (tags::GenericTag& tag : file.tags) {
    if (tag.format() == file.primary) continue;
    if (tag.pictures().empty()) {
      RecordTextToTag(record, tag);
    } else {
      RecordToTag(record, tag);
    }
  }
}

// The frames of the saving operations, apart from where the bytes come from
// and go to: load from `source`, change the tagged file, and plan every save
// over `source`. Nothing is written: the plan is the result.
OpResult<formats::Plan> WriteTagsTo(io::Stream& source, ApiAudioTags& record) {
  auto loaded = LoadTaggedFile(source);
  if (!loaded) {
    ReleaseRecordBytes(record);
    return std::move(loaded).error();
  }
  formats::TaggedFile& file = *loaded;
  if (file.PrimaryTag() == nullptr) {
    // A new primary tag starts with the fields the file showed, so that
    // fields the record leaves out stay as they read.
    tags::GenericTag created(file.primary);
    if (const tags::GenericTag* shown = FieldsTagOf(file)) RecordToTag(TagToRecord(*shown), created);
    file.InsertTag(std::move(created));
  }
  tags::GenericTag* primary = file.PrimaryTag();
  if (primary == nullptr) {
    ReleaseRecordBytes(record);
    return OpError{kNoPrimaryTag, std::nullopt};
  }
  if (io::Status fits = CheckRecordFits(record, primary->format()); !fits) {
    ReleaseRecordBytes(record);
    return WithPrefix(kWriteToBufferPrefix, fits.error());
  }
  RecordToTag(record, *primary);
  UpdateOtherTags(record, file);
  ReleaseRecordBytes(record);
  auto plan = PlanAllSaves(file, source);
  if (!plan) return WithPrefix(kWriteToBufferPrefix, plan.error());
  return std::move(*plan);
}

// The item writes' frame, as WriteTagsTo: load, refuse what the primary
// format cannot hold, change the tags, plan every save.
OpResult<formats::Plan> WriteItemsTo(io::Stream& source, const ApiTagItemsChange& change) {
  auto loaded = LoadTaggedFile(source);
  if (!loaded) return std::move(loaded).error();
  formats::TaggedFile& file = *loaded;
  if (file.PrimaryTag() == nullptr) {
    tags::GenericTag created(file.primary);
    if (const tags::GenericTag* shown = FieldsTagOf(file)) RecordToTag(TagToRecord(*shown), created);
    file.InsertTag(std::move(created));
  }
  tags::GenericTag* primary = file.PrimaryTag();
  if (primary == nullptr) return OpError{kNoPrimaryTag, std::nullopt};
  if (auto refusal = RefusalOf(change, *primary)) return OpError{kWriteItemsPrefix + *refusal, std::nullopt};
  if (io::Status applied = ItemsToTag(change, *primary); !applied) return WithPrefix(kWriteItemsPrefix, applied.error());
  for (tags::GenericTag& tag : file.tags)
    if (tag.format() != file.primary) ItemTextsToTag(change, tag);
  auto plan = PlanAllSaves(file, source);
  if (!plan) return WithPrefix(kWriteItemsPrefix, plan.error());
  return std::move(*plan);
}

ApiTagItems ItemsOf(formats::TaggedFile& file) {
  const tags::GenericTag* shown = FieldsTagOf(file);
  if (shown == nullptr) return ApiTagItems{};
  return TagToItems(*shown);
}

// Items hold no pictures, so their bytes are left unread.
OpResult<ApiTagItems> ItemsFrom(io::Stream& source) {
  auto loaded = LoadTaggedFile(source, ReadOptions{.pictures = false});
  if (!loaded) return std::move(loaded).error();
  return ItemsOf(*loaded);
}

// What clearing keeps of a tag: players' machine data about the audio
// (gapless playback, loudness), which no person entered.
tags::GenericTag KeptByClearing(const formats::TaggedFile& file) {
  tags::GenericTag kept(file.primary);
  const tags::GenericTag* primary = file.PrimaryTag();
  if (primary == nullptr) return kept;
  for (const tags::RawUnit& unit : primary->set_aside()) {
    const bool player_data = (file.primary == tags::TagFormat::kId3v2 && tags::id3v2::IsPlayerData(unit)) ||
                             (file.primary == tags::TagFormat::kMp4Ilst && tags::mp4::IsPlayerData(unit));
    if (player_data) kept.set_aside().push_back(unit);
  }
  return kept;
}

OpResult<formats::Plan> ClearTagsTo(io::Stream& source) {
  auto loaded = LoadTaggedFile(source);
  if (!loaded) return std::move(loaded).error();
  formats::TaggedFile& file = *loaded;
  // Replacing the primary tag by an empty one makes its save remove it.
  file.InsertTag(KeptByClearing(file));
  auto plan = PlanAllSaves(file, source);
  if (!plan) return WithPrefix(kWriteFilePrefixClear, plan.error());
  return std::move(*plan);
}

// A Buffer writer's result: the plan applied to the call's copy of the
// caller's bytes, `input`, each byte copied once straight into room that is
// not zeroed first (zeroing would fault in every page of the result at
// once). The copy gives its pages back as the result takes them, so that
// the call holds the file about once, not twice.
OpResult<Bytes> ApplyToBytes(const formats::Plan& plan, Bytes& input, const char* prefix) {
  io::ViewStream source(input.span());
  uint8_t* room = nullptr;
  Bytes out;
  try {
    out = Bytes::Unfilled(static_cast<size_t>(plan.length()), &room);
  } catch (const std::bad_alloc&) {
    return WithPrefix(prefix, io::Error::Memory());
  }
  BorrowHold* hold = input.hold();
  const formats::SourcePassed passed = [hold](uint64_t below) {
    if (hold != nullptr) hold->LetGo(static_cast<size_t>(below));
  };
  // New bytes that only the plan holds (a large picture's tag, rendered for
  // this save) go the same way, once each is copied from the front: a piece
  // that starts further into them, or bytes another holder keeps, stay.
  const std::vector<uint8_t>* letting_go = nullptr;
  size_t let_go = 0;
  const formats::InsertedPassed inserted = [&](const std::shared_ptr<const std::vector<uint8_t>>& data,
                                               uint64_t below) {
    if (data.use_count() != 1 || data->size() <= io::kPooledBufferMax) return;
    if (data.get() != letting_go) {
      letting_go = data.get();
      let_go = 0;
    }
    LetPagesGo(data->data(), let_go, static_cast<size_t>(below));
  };
  io::Status applied =
      formats::ApplyInto(plan, source, std::span<uint8_t>(room, out.size()), passed, inserted);
  if (!applied) return WithPrefix(prefix, applied.error());
  return out;
}

// The record of a loaded file's fields; a file read without pictures has
// none to give.
ApiAudioTags RecordOf(formats::TaggedFile& file) {
  tags::GenericTag* shown = FieldsTagOf(file);
  if (shown == nullptr) return ApiAudioTags{};
  // The file goes right after, so its picture bytes can move into the record.
  return TagToRecord(std::move(*shown));
}

OpResult<ApiAudioTags> ReadTagsFrom(io::Stream& source, const ReadOptions& options) {
  auto loaded = LoadTaggedFile(source, options);
  if (!loaded) return std::move(loaded).error();
  return RecordOf(*loaded);
}

// The front cover; when there is none, the first picture, since taggers
// often store the one picture of a file under another type.
OpResult<std::optional<Bytes>> CoverOf(OpResult<ApiAudioTags> record) {
  if (!record) return std::move(record).error();
  if (record->image) return std::optional<Bytes>(std::move(record->image->data));
  if (record->all_images && !record->all_images->empty())
    return std::optional<Bytes>(std::move(record->all_images->front().data));
  return std::optional<Bytes>();
}

// The cover operations once read a file whole, and reading a directory
// whole fails at once; they still say so in those words.
io::Status RefuseDirectory(io::FileStream& file) {
  io::os::FileStat st;
  if (io::os::StatOf(file.fd(), st) != 0) return io::Error::FromErrno(errno);
  if (st.kind == io::os::FileKind::kDirectory) return io::Error::FromErrno(EISDIR);
  return io::Ok();
}

// How often a call opens its path again because a save of another process
// put a new file in its place while the call waited for the old one's lock.
constexpr int kReopens = 16;

// The failure of taking a lock: a lock that another process kept too long
// is told as a failure to open the file; the host's errors as before.
OpError LockFailure(const char* open_prefix, const io::Error& error) {
  if (error.kind() == io::ErrorKind::kIo && error.detail() == io::kFileLocked) return WithPrefix(open_prefix, error);
  return Replacing(kGuessFailed, error);
}

// A path read: the file's tag regions only, through a reader that keeps its
// position and length (the handle is ours alone and reading never changes
// the file), while no commit on the file moves data.
template <typename ReadFrom>
auto ReadAt(const std::string& path, const char* open_prefix, bool whole_file, ReadFrom read_from)
    -> decltype(read_from(std::declval<io::Stream&>())) {
  for (int attempt = 0;; ++attempt) {
    auto file = io::FileStream::Open(path, io::OpenMode::kRead);
    if (!file) return WithPrefix(open_prefix, file.error());
    if (whole_file) {
      if (io::Status ok = RefuseDirectory(*file); !ok) return WithPrefix(open_prefix, ok.error());
    }
    auto lock = io::ReadLock::Acquire(file->fd());
    if (!lock) return LockFailure(open_prefix, lock.error());
    // A save that replaced the file while this read waited: read the new one.
    auto names = io::PathNamesFile(path, file->fd());
    if (names && !*names && attempt < kReopens) continue;
    if (auto reader = io::FileReader::PositionalForRegularFile(*file)) return read_from(*reader);
    return read_from(*file);
  }
}

OpResult<ApiAudioTags> ReadTagsAt(const std::string& path, const char* open_prefix, bool whole_file,
                                  const ReadOptions& options = {}) {
  return ReadAt(path, open_prefix, whole_file, [&](io::Stream& source) { return ReadTagsFrom(source, options); });
}

// Recognition, then the container's properties; the failures read as those
// of loading the file for its tags.
// The container's properties of a stream already recognised as `type`.
OpResult<ApiAudioProperties> PropertiesOfType(io::Stream& source, formats::FileType type) {
  if (!formats::HasProperties(type)) {
    return OpError{kNoProperties,
                   std::string(formats::FileTypeName(type)) + ": reading the audio properties of this type is not supported"};
  }
  auto properties = formats::ReadProperties(source, type);
  if (!properties) return Replacing(kReadFailed, properties.error());
  return std::move(*properties);
}

OpResult<ApiAudioProperties> PropertiesFrom(io::Stream& source) {
  auto type = formats::Recognise(source);
  if (!type) return Replacing(kGuessFailed, type.error());
  if (!*type) return Replacing(kReadFailed, io::Error::UnrecognisedFormat());
  return PropertiesOfType(source, **type);
}

// A scan's reads of one open file; `record` gets what succeeds.
void ScanStream(io::Stream& source, const ScanOptions& options, ScanRecord& record) {
  auto start = source.Position();
  if (!start) {
    record.error = Replacing(kGuessFailed, start.error());
    return;
  }
  auto type = formats::Recognise(source);
  if (!type) {
    record.error = Replacing(kGuessFailed, type.error());
    return;
  }
  if (!*type) {
    // As loading gives it for content of no known type.
    record.not_audio = true;
    record.error = Replacing(kReadFailed, io::Error::UnrecognisedFormat());
    return;
  }
  record.file_type = **type;
  if (options.tags || options.items) {
    // One load serves both; items alone need no pictures.
    auto file = formats::Read(source, *type, options.tags ? options.read : ReadOptions{.pictures = false});
    if (!file) {
      record.error = Replacing(kReadFailed, file.error());
      return;
    }
    if (options.items) record.items = ItemsOf(*file);
    if (options.tags) record.tags = RecordOf(*file);
  }
  if (options.properties) {
    if (auto back = source.SeekTo(*start); !back) {
      record.error = Replacing(kReadFailed, back.error());
      return;
    }
    auto properties = PropertiesOfType(source, **type);
    if (!properties) {
      record.error = std::move(properties).error();
      return;
    }
    record.properties = std::move(*properties);
  }
}

// The messages a path save gives at each step.
struct SavePrefixes {
  /// Whether the file is opened for writing before anything is read (a file
  /// that cannot be written then fails first), or only once the save has
  /// been planned (the cover writer, which also refuses a directory as a
  /// file it cannot read).
  bool open_for_writing_first;
  const char* open;         ///< opening the file for reading
  const char* open_write;   ///< opening it for writing
  const char* load;         ///< in front of a load failure's message, or ""
  const char* commit;       ///< in front of an error while the file changes
};

// The plan of `change` over the file, whose SaveLock the caller holds (so no
// other commit moves its data), and the file's identity when it was read.
template <typename Change>
OpResult<std::pair<formats::Plan, io::FileIdentity>> PlanOver(io::FileStream& file, const SavePrefixes& prefixes,
                                                              Change& change) {
  auto id = io::IdentityOf(file.fd());
  if (!id) return Replacing(kGuessFailed, id.error());
  OpResult<formats::Plan> plan = OpError{kGuessFailed, std::nullopt};
  if (auto reader = io::FileReader::ForRegularFile(file)) {
    plan = change(*reader);
  } else {
    plan = change(file);
  }
  if (!plan) return OpError{prefixes.load + plan.error().message, std::move(plan.error().cause)};
  return std::pair(std::move(*plan), *id);
}

// A file that cannot be opened for writing: it is opened for reading to
// give the messages of the steps that come before writing, in their order,
// and then the one of opening it for writing.
template <typename Change>
OpResult<Nothing> RefusedForWriting(const std::string& path, const SavePrefixes& prefixes, Change& change,
                                    const io::Error& write_error) {
  auto source = io::FileStream::Open(path, io::OpenMode::kRead);
  if (!source) return WithPrefix(prefixes.open, source.error());
  if (!prefixes.open_for_writing_first) {
    if (io::Status ok = RefuseDirectory(*source); !ok) return WithPrefix(prefixes.open, ok.error());
    auto save_lock = io::SaveLock::Acquire(source->fd());
    if (!save_lock) return WithPrefix(prefixes.commit, save_lock.error());
    auto planned = PlanOver(*source, prefixes, change);
    if (!planned) return std::move(planned).error();
  }
  return WithPrefix(prefixes.open_write, write_error);
}

// A process that does not take the locks may have changed the file between
// the read and now.
io::Status CheckUnchanged(int fd, const io::FileIdentity& before) {
  TF_ASSIGN_OR_RETURN(io::FileIdentity now, io::IdentityOf(fd));
  if (!now.Unchanged(before)) return io::Error::Io(io::kFileChanged);
  return io::Ok();
}

// Carries the plan out. One that would move kept bytes (the audio, mostly)
// writes the new content beside the file and renames it over the old one,
// so that an interruption leaves one or the other; where that would change
// what users see or the system refuses, and for a plan that moves nothing,
// the file is changed in place. Either way the data is on the device before
// the save resolves.
io::Status CommitPlan(const std::string& path, int fd, const formats::Plan& plan, const io::FileIdentity& before) {
  if (plan.MovesKeptBytes()) {
    TF_ASSIGN_OR_RETURN(std::optional<io::Replacement> replacement, io::Replacement::Begin(path, fd));
    if (replacement) {
      TF_TRY(formats::CommitToNewFile(plan, fd, replacement->fd()));
      TF_TRY(CheckUnchanged(fd, before));
      TF_ASSIGN_OR_RETURN(bool replaced, replacement->Finish(fd));
      if (replaced) return io::Ok();
    }
  } else {
    io::RemoveLeftoverReplacement(path);
  }
  TF_ASSIGN_OR_RETURN(io::CommitLock commit_lock, io::CommitLock::Acquire(fd));
  TF_TRY(CheckUnchanged(fd, before));
  TF_TRY(formats::CommitToFile(plan, fd));
  return io::SyncData(fd);
}

// A save of a file named by a path, in one pass: the file is opened once for
// reading and writing, loaded and changed by `change` (which plans every
// save over the file), and the plan is committed (CommitPlan). Saves of one
// file run one at a time, in this process and in others that take the
// locks, from before the read to the end of the commit; the file changes
// only once every save has been planned, so a refused save leaves it as it
// was.
template <typename Change>
OpResult<Nothing> SaveAt(const std::string& path, const SavePrefixes& prefixes, Change change) {
  for (int attempt = 0;; ++attempt) {
    auto opened = io::FileStream::Open(path, io::OpenMode::kReadWrite);
    if (!opened) return RefusedForWriting(path, prefixes, change, opened.error());
    io::FileStream& file = *opened;
    auto locked = io::SaveLock::Acquire(file.fd());
    if (!locked) return WithPrefix(prefixes.commit, locked.error());
    std::optional<io::SaveLock> save_lock(std::move(*locked));
    // While this save waited, one of another process may have put a new
    // file in the path's place: that is the one to save.
    auto names = io::PathNamesFile(path, file.fd());
    if (!names) return WithPrefix(prefixes.commit, names.error());
    if (!*names) {
      if (attempt < kReopens) continue;
      return WithPrefix(prefixes.commit, io::Error::Io(io::kFileChanged));
    }
    auto planned = PlanOver(file, prefixes, change);
    if (!planned) return std::move(planned).error();
    const auto& [plan, before] = *planned;
    io::Status committed = CommitPlan(path, file.fd(), plan, before);
    // The lock goes while its handle is open; closing may still report a
    // failed write.
    save_lock.reset();
    if (committed) committed = file.Close();
    if (!committed) return WithPrefix(prefixes.commit, committed.error());
    return Nothing{};
  }
}

}  // namespace

OpResult<formats::TaggedFile> LoadTaggedFile(io::Stream& source, const ReadOptions& options) {
  auto type = formats::Recognise(source);
  if (!type) return Replacing(kGuessFailed, type.error());
  auto file = formats::Read(source, *type, options);
  if (!file) return Replacing(kReadFailed, file.error());
  return std::move(*file);
}

io::Result<formats::Plan> PlanAllSaves(const formats::TaggedFile& file, io::Stream& source) {
  return formats::PlanSaves(file, source);
}

io::Status SaveAllTags(const formats::TaggedFile& file, io::Stream& destination) {
  TF_ASSIGN_OR_RETURN(formats::Plan plan, PlanAllSaves(file, destination));
  return formats::ApplyInPlace(plan, destination);
}

OpResult<ApiAudioTags> ReadTags(const std::string& path, const ReadOptions& options) {
  return ReadTagsAt(path, kOpenPrefix, false, options);
}

namespace {

// Reading never writes, so the bytes are read where they are: the readers
// parse them in place or copy out what they need, and the result owns
// everything it holds. The bytes (the call's copy of a Buffer) go once that
// is done.
template <typename ReadFrom>
auto ReadFromBytes(Bytes bytes, ReadFrom read_from) {
  io::ViewStream source(bytes.span());
  auto result = read_from(source);
  bytes.Release();
  return result;
}

// The Buffer writers read the bytes where they are (reading never writes)
// and build the result from them with one copy. The bytes (the call's copy
// of a Buffer) go when the work is done.
template <typename PlanOf>
OpResult<Bytes> SaveToBytes(Bytes bytes, const char* prefix, PlanOf plan_of) {
  io::ViewStream source(bytes.span());
  auto plan = plan_of(source);
  OpResult<Bytes> result = plan ? ApplyToBytes(*plan, bytes, prefix) : OpResult<Bytes>(std::move(plan).error());
  bytes.Release();
  return result;
}

}  // namespace

OpResult<ApiAudioTags> ReadTagsFromBuffer(Bytes bytes, const ReadOptions& options) {
  return ReadFromBytes(std::move(bytes), [&](io::Stream& source) { return ReadTagsFrom(source, options); });
}

OpResult<Nothing> WriteTags(const std::string& path, ApiAudioTags&& tags) {
  const SavePrefixes prefixes{true, kOpenPrefix, kOpenPrefix, "", kWriteToBufferPrefix};
  auto saved = SaveAt(path, prefixes, [&](io::Stream& source) { return WriteTagsTo(source, tags); });
  // A call that gave way runs again with the same record.
  if (!io::CallGaveWay()) ReleaseRecordBytes(tags);
  return saved;
}

OpResult<Bytes> WriteTagsToBuffer(Bytes bytes, ApiAudioTags tags) {
  return SaveToBytes(std::move(bytes), kWriteToBufferPrefix,
                     [&](io::Stream& source) { return WriteTagsTo(source, tags); });
}

OpResult<Nothing> ClearTags(const std::string& path) {
  const SavePrefixes prefixes{true, kOpenPrefix, kOpenPrefix, "", kWriteFilePrefixClear};
  return SaveAt(path, prefixes, [](io::Stream& source) { return ClearTagsTo(source); });
}

OpResult<Bytes> ClearTagsToBuffer(Bytes bytes) {
  return SaveToBytes(std::move(bytes), kWriteFilePrefixClear, [](io::Stream& source) { return ClearTagsTo(source); });
}

OpResult<std::optional<Bytes>> ReadCoverImageFromBuffer(Bytes bytes) {
  return CoverOf(ReadTagsFromBuffer(std::move(bytes)));
}

OpResult<ApiTagItems> ReadTagItems(const std::string& path) {
  return ReadAt(path, kOpenPrefix, false, [](io::Stream& source) { return ItemsFrom(source); });
}

OpResult<ApiTagItems> ReadTagItemsFromBuffer(Bytes bytes) {
  return ReadFromBytes(std::move(bytes), [](io::Stream& source) { return ItemsFrom(source); });
}

OpResult<ApiTagItems> ReadTagItemsFromParts(BufferParts& parts) {
  PartsStream source(parts);
  return ItemsFrom(source);
}

OpResult<Nothing> WriteTagItems(const std::string& path, ApiTagItemsChange&& change) {
  const SavePrefixes prefixes{true, kOpenPrefix, kOpenPrefix, "", kWriteItemsPrefix};
  return SaveAt(path, prefixes, [&](io::Stream& source) { return WriteItemsTo(source, change); });
}

OpResult<Bytes> WriteTagItemsToBuffer(Bytes bytes, ApiTagItemsChange change) {
  return SaveToBytes(std::move(bytes), kWriteItemsPrefix,
                     [&](io::Stream& source) { return WriteItemsTo(source, change); });
}

OpResult<ApiAudioTags> ReadTagsFromParts(BufferParts& parts, const ReadOptions& options) {
  PartsStream source(parts);
  return ReadTagsFrom(source, options);
}

OpResult<std::optional<Bytes>> ReadCoverImageFromParts(BufferParts& parts) {
  return CoverOf(ReadTagsFromParts(parts));
}

// As ReadTagsAt, with the failures of opening and locking as it gives them.
ScanRecord ScanFile(const std::string& path, const ScanOptions& options) {
  ScanRecord record;
  for (int attempt = 0;; ++attempt) {
    auto file = io::FileStream::Open(path, io::OpenMode::kRead);
    if (!file) {
      record.error = WithPrefix(kOpenPrefix, file.error());
      return record;
    }
    auto lock = io::ReadLock::Acquire(file->fd());
    if (!lock) {
      record.error = LockFailure(kOpenPrefix, lock.error());
      return record;
    }
    auto names = io::PathNamesFile(path, file->fd());
    if (names && !*names && attempt < kReopens) continue;
    if (auto reader = io::FileReader::PositionalForRegularFile(*file)) {
      ScanStream(*reader, options, record);
    } else {
      ScanStream(*file, options, record);
    }
    return record;
  }
}

// As ReadTagsAt: the file's headers only, through a reader that keeps its
// position and length, while no commit on the file moves data.
OpResult<ApiAudioProperties> ReadAudioProperties(const std::string& path) {
  auto file = io::FileStream::Open(path, io::OpenMode::kRead);
  if (!file) return WithPrefix(kOpenPrefix, file.error());
  auto lock = io::ReadLock::Acquire(file->fd());
  if (!lock) return Replacing(kGuessFailed, lock.error());
  if (auto reader = io::FileReader::PositionalForRegularFile(*file)) return PropertiesFrom(*reader);
  return PropertiesFrom(*file);
}

OpResult<ApiAudioProperties> ReadAudioPropertiesFromBuffer(Bytes bytes) {
  return ReadFromBytes(std::move(bytes), [](io::Stream& source) { return PropertiesFrom(source); });
}

OpResult<ApiAudioProperties> ReadAudioPropertiesFromParts(BufferParts& parts) {
  PartsStream source(parts);
  return PropertiesFrom(source);
}

namespace {

// The type and MIME type given here play no part: a single image is stored
// as a front cover with the MIME type of its bytes.
ApiAudioTags CoverRecord(Bytes picture) {
  ApiAudioTags cover;
  cover.image = ApiImage{std::move(picture), ApiAudioImageType::kCoverFront, std::nullopt, std::nullopt};
  return cover;
}

}  // namespace

OpResult<Bytes> WriteCoverImageToBuffer(Bytes file, Bytes picture) {
  auto written = WriteTagsToBuffer(std::move(file), CoverRecord(std::move(picture)));
  if (!written) return OpError{kCoverToBufferPrefix + written.error().message, std::move(written.error().cause)};
  return std::move(*written);
}

OpResult<std::optional<Bytes>> ReadCoverImageFromFile(const std::string& path) {
  return CoverOf(ReadTagsAt(path, kReadFilePrefix, true));
}

OpResult<Nothing> WriteCoverImageToFile(const std::string& path, Bytes&& picture) {
  ApiAudioTags cover = CoverRecord(std::move(picture));
  const SavePrefixes prefixes{false, kReadFilePrefix, kWriteFilePrefix, kCoverToBufferPrefix, kWriteFilePrefix};
  auto saved = SaveAt(path, prefixes, [&](io::Stream& source) { return WriteTagsTo(source, cover); });
  if (io::CallGaveWay()) {
    // The call runs again with the same picture.
    picture = std::move(cover.image->data);
    return saved;
  }
  ReleaseRecordBytes(cover);
  return saved;
}

}  // namespace tagforge::util
