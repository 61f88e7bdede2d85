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

void ReadAs(FileType type, const uint8_t* data, size_t size) {
  io::MemoryStream stream(std::span<const uint8_t>(data, size));
  auto file = formats::Read(stream, type);
  if (!file) {
    InspectError(file.error());
    return;
  }
  if (file->type != type) Fail("the reader gave another file type than it was asked for");
  InspectFile(*file);
}

}  // namespace
}  // namespace tagforge::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (tagforge::formats::FileType type : tagforge::fuzz::kTypes) tagforge::fuzz::ReadAs(type, data, size);
  return 0;
}
