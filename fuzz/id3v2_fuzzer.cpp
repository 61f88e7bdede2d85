// SPDX-License-Identifier: MIT
// The ID3v2 parser on a tag as a container hands it over: the header's size
// decides the span when the bytes hold it; a second tag right behind the
// first is passed along so that merging runs too. Whatever parses must
// render into a tag that parses again, and rendering that is stable.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "inspect.h"
#include "tags/id3v2/id3v2_tag.h"

namespace {

namespace id3v2 = tagforge::tags::id3v2;
using tagforge::fuzz::Fail;

/// The whole tag at the front of `bytes` when its header parses and the
/// bytes hold all of it; otherwise every byte, which the parser must refuse
/// or read within bounds all the same.
std::span<const uint8_t> FirstTag(std::span<const uint8_t> bytes, bool& complete) {
  complete = false;
  if (bytes.size() < id3v2::kHeaderSize) return bytes;
  auto header = id3v2::ParseHeader(bytes.first(id3v2::kHeaderSize));
  if (!header) return bytes;
  if (header->TotalSize() > bytes.size()) return bytes;
  complete = true;
  return bytes.first(static_cast<size_t>(header->TotalSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  bool complete = false;
  std::vector<std::span<const uint8_t>> spans{FirstTag(bytes, complete)};
  if (complete && spans[0].size() < bytes.size()) {
    bool second_complete = false;
    auto second = FirstTag(bytes.subspan(spans[0].size()), second_complete);
    if (second_complete) spans.push_back(second);
  }

  auto tag = id3v2::ParseTags(spans);
  if (!tag) {
    tagforge::fuzz::InspectError(tag.error());
    return 0;
  }
  tagforge::fuzz::InspectTag(*tag);

  auto rendered = id3v2::RenderTag(*tag);
  if (!rendered) return 0;  // too much data: refusing is allowed
  if (rendered->empty()) return 0;
  auto reparsed = id3v2::ParseTags({std::span<const uint8_t>(*rendered)});
  if (!reparsed) Fail("a rendered ID3v2 tag does not parse");
  auto rerendered = id3v2::RenderTag(*reparsed);
  if (!rerendered || *rerendered != *rendered) Fail("rendering a reparsed ID3v2 tag changed its bytes");
  return 0;
}
