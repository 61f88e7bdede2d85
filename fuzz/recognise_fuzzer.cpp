// SPDX-License-Identifier: MIT
// Recognition on arbitrary bytes: never fails on a memory stream (no
// input/output can go wrong there) and always puts the position back, also
// when it starts past the beginning.
#include <cstddef>
#include <cstdint>

#include "formats/formats.h"
#include "fuzz_input.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tagforge::fuzz::Fail;
  tagforge::fuzz::FuzzInput in(data, size);
  // The first byte picks a start offset: recognition works from the position
  // it is given, not from byte 0.
  uint8_t start = in.TakeByte() % 4;
  auto rest = in.Rest();
  tagforge::io::MemoryStream stream(rest);
  if (!stream.SeekTo(start)) Fail("seek in a memory stream failed");
  auto type = tagforge::formats::Recognise(stream);
  if (!type) Fail("recognition of a memory stream failed");
  auto pos = stream.Position();
  if (!pos || *pos != start) Fail("recognition moved the position");
  return 0;
}
