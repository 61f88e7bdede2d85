// SPDX-License-Identifier: MIT
// The ID3v1 reader on 128 bytes (shorter inputs are padded with zeros, as
// the reader only ever sees a full block). A rendered tag must start "TAG",
// and with ASCII text read back to the same bytes (reading takes Latin-1 and
// writing stores UTF-8 unconverted, so other text may change once more).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "inspect.h"
#include "tags/id3v1/id3v1_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id3v1 = tagforge::tags::id3v1;
  using tagforge::fuzz::Fail;
  std::array<uint8_t, id3v1::kTagSize> block{};
  std::copy_n(data, std::min(size, block.size()), block.begin());

  if (!id3v1::IsTag(block)) return 0;
  tagforge::tags::GenericTag tag = id3v1::ToGeneric(block);
  tagforge::fuzz::InspectTag(tag);

  auto rendered = id3v1::RenderTag(tag);
  if (!rendered) return 0;
  if (!id3v1::IsTag(*rendered)) Fail("a rendered ID3v1 tag does not start with TAG");
  if (std::any_of(rendered->begin() + 3, rendered->begin() + 125, [](uint8_t b) { return b >= 0x80; }))
    return 0;
  auto again = id3v1::RenderTag(id3v1::ToGeneric(*rendered));
  if (!again) {
    // Fields of NULs only read as absent; such a tag holds nothing to keep.
    bool holds_nothing = std::all_of(rendered->begin() + 3, rendered->begin() + 127, [](uint8_t b) { return b == 0; }) &&
                         (*rendered)[127] == 255;
    if (!holds_nothing) Fail("a rendered ID3v1 tag reads back as no tag");
    return 0;
  }
  if (*again != *rendered) Fail("rendering a reread ID3v1 tag changed its bytes");
  return 0;
}
