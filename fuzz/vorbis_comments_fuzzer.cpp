// SPDX-License-Identifier: MIT
// The comment list of FLAC comment blocks and Ogg comment headers, with its
// picture comments. A parsed list converts to a generic tag that renders
// into a list which parses and converts back to the same tag, in the Ogg
// form (pictures as comments) and the FLAC form (fields only).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "inspect.h"
#include "tags/vorbis/vorbis_comments.h"

namespace {

namespace tags = tagforge::tags;
namespace vorbis = tagforge::tags::vorbis;
using tagforge::fuzz::Fail;

tags::GenericTag ReadBack(const tags::GenericTag& tag, std::string_view vendor, bool pictures_as_comments) {
  auto rendered = vorbis::RenderCommentList(tag, vendor, pictures_as_comments);
  if (!rendered) Fail("a tag read from a comment list does not render");
  auto again = vorbis::ParseCommentList(*rendered);
  if (!again) Fail("a rendered comment list does not parse");
  if (again->consumed != rendered->size()) Fail("a rendered comment list parses to another length");
  if (again->vendor != vendor) Fail("a rendered comment list lost its vendor");
  return vorbis::ToGeneric(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = vorbis::ParseCommentList(std::span<const uint8_t>(data, size));
  if (!list) {
    tagforge::fuzz::InspectError(list.error());
    return 0;
  }
  if (list->consumed > size) Fail("a comment list claims more bytes than it was given");
  tags::GenericTag tag = vorbis::ToGeneric(*list);
  tagforge::fuzz::InspectTag(tag);

  const std::string_view vendor = vorbis::VendorToKeep(*list);
  tags::GenericTag ogg = ReadBack(tag, vendor, true);
  if (ogg.items() != tag.items()) Fail("fields changed on the way through a rendered list");
  if (ogg.pictures() != tag.pictures()) Fail("pictures changed on the way through a rendered list");
  tags::GenericTag flac = ReadBack(tag, vendor, false);
  if (flac.items() != tag.items()) Fail("fields changed on the way through a rendered list without pictures");
  return 0;
}
