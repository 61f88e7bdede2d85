// SPDX-License-Identifier: MIT
// The body of a container target: the input is read as one file type,
// without recognition, so that mutations that break the magic bytes still
// reach the reader behind them. A target file is then one line:
// TAGFORGE_READ_AS_FUZZER(kMpeg) in read_mpeg_fuzzer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/formats.h"
#include "fuzz_input.h"
#include "inspect.h"
#include "formats/file_types.h"
#include "io/memory_stream.h"

namespace tagforge::fuzz {

inline int ReadAs(formats::FileType type, const uint8_t* data, size_t size) {
  io::MemoryStream stream(std::span<const uint8_t>(data, size));
  auto file = formats::Read(stream, type);
  if (!file) {
    InspectError(file.error());
    return 0;
  }
  if (file->type != type) Fail("the reader gave another file type than it was asked for");
  InspectFile(*file);
  return 0;
}

}  // namespace tagforge::fuzz

#define TAGFORGE_READ_AS_FUZZER(type)                                      \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return tagforge::fuzz::ReadAs(tagforge::formats::FileType::type, data, size); \
  }
