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
#include "tags/id3v2/id3v2_frame.h"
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

// Without pictures: the tag less its pictures, parsed whole or from the
// copies that leave the picture frames out, whose bytes are never asked for.
void CheckWithoutPictures(const std::vector<std::span<const uint8_t>>& spans, const tagforge::tags::GenericTag& tag) {
  using tagforge::tags::Pictures;
  auto skipped = id3v2::ParseTags(spans, Pictures::kSkip);
  if (!skipped) Fail("a tag that parses with pictures failed to parse without them");
  // A picture frame that does not decode is set aside when read with
  // pictures, and left out without them.
  std::vector<tagforge::tags::RawUnit> aside;
  for (const auto& unit : tag.set_aside())
    if (unit.id != "APIC") aside.push_back(unit);
  if (!skipped->pictures().empty() || skipped->items() != tag.items() || skipped->set_aside() != aside)
    Fail("a tag parsed without pictures is not the tag less its pictures");
  std::vector<std::vector<uint8_t>> copies;
  for (std::span<const uint8_t> stored : spans) {
    const tagforge::tags::TagPiece read = [&](uint64_t offset, uint64_t size,
                                             bool) -> tagforge::io::Result<std::span<const uint8_t>> {
      if (offset > stored.size() || size > stored.size() - offset)
        return tagforge::io::Error::Io(tagforge::io::kFailedToFillWholeBuffer);
      return stored.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
    };
    auto copy = id3v2::TagWithoutPictures(stored.size(), read);
    if (!copy) Fail("a tag that parses failed to be copied without its pictures");
    copies.push_back(copy->has_value() ? std::move(**copy) : std::vector<uint8_t>(stored.begin(), stored.end()));
  }
  std::vector<std::span<const uint8_t>> copied(copies.begin(), copies.end());
  auto from_copies = id3v2::ParseTags(copied, Pictures::kSkip);
  if (!from_copies) Fail("a copy without pictures does not parse");
  if (from_copies->items() != skipped->items() || from_copies->set_aside() != skipped->set_aside() ||
      !from_copies->pictures().empty())
    Fail("a copy without pictures parses to another tag");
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
  CheckWithoutPictures(spans, *tag);

  auto rendered = id3v2::RenderTag(*tag);
  if (!rendered) return 0;  // too much data: refusing is allowed
  if (rendered->empty()) return 0;
  auto reparsed = id3v2::ParseTags({std::span<const uint8_t>(*rendered)});
  if (!reparsed) Fail("a rendered ID3v2 tag does not parse");
  auto rerendered = id3v2::RenderTag(*reparsed);
  if (!rerendered || *rerendered != *rendered) Fail("rendering a reparsed ID3v2 tag changed its bytes");
  return 0;
}
