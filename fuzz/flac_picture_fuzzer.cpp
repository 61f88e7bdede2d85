// SPDX-License-Identifier: MIT
// The picture block layout, base64 (the Ogg form of the same block) and the
// picture-information walk over image bytes. A parsed picture renders into
// a block that parses back to it; decoded base64 encodes and decodes back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_input.h"
#include "inspect.h"
#include "tags/picture.h"

namespace {

namespace tags = tagforge::tags;
using tagforge::fuzz::Fail;

void CheckBlock(std::span<const uint8_t> block) {
  auto picture = tags::ParseFlacPicture(block);
  if (!picture) {
    tagforge::fuzz::InspectError(picture.error());
    return;
  }
  tagforge::fuzz::Touch(picture->data);
  std::vector<uint8_t> rendered = tags::RenderFlacPicture(*picture);
  auto again = tags::ParseFlacPicture(rendered);
  if (!again) Fail("a rendered picture block does not parse");
  if (!(*again == *picture)) Fail("a rendered picture block parses to another picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  CheckBlock(bytes);

  // The same bytes as image data: both walks must stay inside them.
  tags::PictureInformationOf(bytes);
  tags::CoverArtMimeOf(bytes);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = tags::Base64Decode(text)) {
    auto again = tags::Base64Decode(tags::Base64Encode(*decoded));
    if (!again || *again != *decoded) Fail("base64 does not decode back to what it encoded");
    CheckBlock(*decoded);
  }
  return 0;
}
