// SPDX-License-Identifier: MIT
// The audio properties of every file type whose container reads them, on
// the same input, without recognition (so that a mutation that breaks the
// magic bytes still reaches the stream headers behind it). A read either
// fails with an error that has a text or gives a record a caller can use:
// a rate and channels, finite non-negative numbers, a sample count that
// agrees with the length. No single allocation of a read may exceed the
// input by more than a few pages: sizes in a file never drive one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "formats/container.h"
#include "formats/file_types.h"
#include "formats/formats.h"
#include "fuzz_input.h"
#include "inspect.h"
#include "io/memory_stream.h"

namespace {

// The largest allocation allowed while a read runs; 0 outside of one.
size_t allowed = 0;
constexpr size_t kSlack = size_t{8} << 10;

void* Allocate(size_t size) {
  if (allowed != 0 && size > allowed) {
    allowed = 0;
    tagforge::fuzz::Fail("a read allocated more than its input holds");
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that allocates with malloc is replaced, so that each delete
// meets an allocation of its own kind (the sanitizer checks that they pair).
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tagforge::fuzz {
namespace {

void Inspect(const formats::AudioProperties& p, formats::FileType type) {
  if (p.file_type != type) Fail("the properties name another file type than they were read as");
  if (p.sample_rate == 0 || p.channels == 0) Fail("properties without a rate or channels");
  if (!std::isfinite(p.duration_ms) || p.duration_ms < 0 || !std::isfinite(p.bitrate) || p.bitrate < 0)
    Fail("a length or bit rate that is no finite, non-negative number");
  if (p.samples && std::fabs(static_cast<double>(*p.samples) * 1000.0 / p.sample_rate - p.duration_ms) > 1e-6 * p.duration_ms + 1e-9)
    Fail("a sample count that disagrees with the length");
  if (p.samples.has_value() != p.exact) Fail("a sample count without an exact length, or the reverse");
  Touch(p.codec);
  if (p.encoder) Touch(*p.encoder);
  if (p.bitrate_mode) Touch(*p.bitrate_mode);
}

void PropertiesAs(formats::FileType type, const uint8_t* data, size_t size) {
  io::MemoryStream stream(std::span<const uint8_t>(data, size));
  allowed = size + kSlack;
  auto p = formats::ReadProperties(stream, type);
  allowed = 0;
  if (!p) {
    InspectError(p.error());
    return;
  }
  Inspect(*p, type);
}

}  // namespace
}  // namespace tagforge::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (tagforge::formats::FileType type : tagforge::formats::kFileTypes) {
    if (tagforge::formats::HasProperties(type)) tagforge::fuzz::PropertiesAs(type, data, size);
  }
  return 0;
}
