// SPDX-License-Identifier: MIT
// The body of every container reader target (read_mpeg, read_ogg, ...): the
// input is read as each file type of one container folder, without
// recognition, so that mutations that break the magic bytes still reach the
// reader behind them. fuzz/CMakeLists.txt builds one target per folder of
// the list in formats/file_types.h from this file, with
// TAGFORGE_READ_TYPES naming that folder's types; where a folder holds
// several (the three Ogg codecs), every input goes through each, so that a
// mutation of one codec's header still reaches the pages behind it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/file_types.h"
#include "formats/formats.h"
#include "fuzz_input.h"
#include "inspect.h"
#include "io/memory_stream.h"

#ifndef TAGFORGE_READ_TYPES
#error "TAGFORGE_READ_TYPES must name the file types to read as (fuzz/CMakeLists.txt sets it)"
#endif

namespace tagforge::fuzz {
namespace {

using formats::FileType;
constexpr FileType kTypes[] = {TAGFORGE_READ_TYPES};

// The input as a file is read: no view of its bytes, so that readers take
// the path that reads only what they need.
class ReadingStream final : public io::Stream {
 public:
  explicit ReadingStream(std::span<const uint8_t> bytes) : inner_(bytes) {}
  io::Result<size_t> Read(std::span<uint8_t> out) override { return inner_.Read(out); }
  io::Status Write(std::span<const uint8_t> bytes) override { return inner_.Write(bytes); }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override { return inner_.Seek(from, offset); }
  io::Result<uint64_t> Position() override { return inner_.Position(); }
  io::Result<uint64_t> Length() override { return inner_.Length(); }
  io::Status Truncate(uint64_t length) override { return inner_.Truncate(length); }

 private:
  io::MemoryStream inner_;
};

std::vector<tags::Item> ItemsOf(const tags::GenericTag& tag) {
  std::vector<tags::Item> out;
  for (const tags::Item& item : tag.AllItems()) out.push_back(item);
  return out;
}

// A read without pictures of a file that reads with them gives its tags
// with the same items and no picture, whether the bytes are viewed or read.
void CheckWithoutPictures(const formats::TaggedFile& file, io::Stream& stream) {
  auto without = formats::Read(stream, file.type, formats::ReadOptions{.pictures = false});
  if (!without) Fail("a file that reads with pictures failed to read without them");
  if (without->tags.size() != file.tags.size()) Fail("a read without pictures gave other tags");
  for (size_t i = 0; i < file.tags.size(); ++i) {
    const tags::GenericTag& tag = without->tags[i];
    if (tag.format() != file.tags[i].format() || !tag.pictures().empty() || ItemsOf(tag) != ItemsOf(file.tags[i]))
      Fail("a read without pictures gave another tag than the one read with them, less its pictures");
  }
}

void ReadAs(FileType type, const uint8_t* data, size_t size) {
  io::MemoryStream stream(std::span<const uint8_t>(data, size));
  auto file = formats::Read(stream, type);
  if (!file) {
    InspectError(file.error());
    return;
  }
  if (file->type != type) Fail("the reader gave another file type than it was asked for");
  InspectFile(*file);
  io::MemoryStream viewed(std::span<const uint8_t>(data, size));
  CheckWithoutPictures(*file, viewed);
  ReadingStream read(std::span<const uint8_t>(data, size));
  CheckWithoutPictures(*file, read);
}

}  // namespace
}  // namespace tagforge::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (tagforge::formats::FileType type : tagforge::fuzz::kTypes) tagforge::fuzz::ReadAs(type, data, size);
  return 0;
}
