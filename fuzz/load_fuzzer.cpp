// SPDX-License-Identifier: MIT
// Recognition then reading, as every operation starts: any container that
// recognition knows is reached from here. A read either fails with an error
// that has a text or gives a tagged file whose tags all belong to its type.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/formats.h"
#include "fuzz_input.h"
#include "inspect.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tagforge::io::MemoryStream stream(std::span<const uint8_t>(data, size));
  auto type = tagforge::formats::Recognise(stream);
  if (!type) tagforge::fuzz::Fail("recognition of a memory stream failed");
  auto file = tagforge::formats::Read(stream, *type);
  if (!file) {
    tagforge::fuzz::InspectError(file.error());
    return 0;
  }
  tagforge::fuzz::InspectFile(*file);
  return 0;
}
