// SPDX-License-Identifier: MIT
// The MP4 item list parser on the body of an "ilst" atom. Whatever parses
// must render into a list that parses again, and rendering what that gives
// must not change it: a save of a saved file writes the same item list.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "inspect.h"
#include "tags/mp4/mp4_ilst.h"

namespace {

namespace mp4 = tagforge::tags::mp4;
using tagforge::fuzz::Fail;

// Parses a rendered "ilst" atom and renders what it gives.
std::vector<uint8_t> Resave(std::span<const uint8_t> ilst) {
  if (ilst.size() < 8) Fail("a rendered item list is shorter than its header");
  auto atoms = mp4::ParseItemAtoms(ilst.subspan(8));
  if (!atoms) Fail("a rendered item list does not parse");
  auto again = mp4::RenderIlst(mp4::ToGeneric(*atoms));
  if (!again) Fail("a rendered item list cannot be rendered again");
  return std::move(again).value();
}

// Without pictures: the list parsed whole, and the copy that leaves the
// "covr" atoms out, give the items of the list and no picture.
void CheckWithoutPictures(std::span<const uint8_t> body) {
  using tagforge::tags::Pictures;
  auto with = mp4::ParseItemList(body);
  auto without = mp4::ParseItemList(body, nullptr, mp4::kMinKeptRun, Pictures::kSkip);
  if (with && !without) Fail("a list that parses with pictures failed to parse without them");
  if (!with) return;
  if (!without->pictures().empty() || without->items() != with->items())
    Fail("a list parsed without pictures is not the list less its pictures");
  const tagforge::tags::TagPiece read = [&](uint64_t offset, uint64_t size,
                                           bool) -> tagforge::io::Result<std::span<const uint8_t>> {
    if (offset > body.size() || size > body.size() - offset)
      return tagforge::io::Error::Io(tagforge::io::kFailedToFillWholeBuffer);
    return body.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
  };
  auto copy = mp4::ItemListWithoutPictures(body.size(), read);
  if (!copy) Fail("reading the list for a copy failed");
  if (!copy->has_value()) return;  // left to the parser, on the whole list
  auto from_copy = mp4::ParseItemList(**copy, nullptr, mp4::kMinKeptRun, Pictures::kSkip);
  if (!from_copy || from_copy->items() != with->items() || !from_copy->pictures().empty())
    Fail("a copy without pictures parses to another list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckWithoutPictures(std::span<const uint8_t>(data, size));
  auto atoms = mp4::ParseItemAtoms(std::span<const uint8_t>(data, size));
  if (!atoms) {
    tagforge::fuzz::InspectError(atoms.error());
    return 0;
  }
  for (const mp4::ItemAtom& atom : *atoms) {
    tagforge::fuzz::Touch(mp4::KeyTextOf(atom));
    for (const mp4::DataAtom& d : atom.data) tagforge::fuzz::Touch(d.value);
  }
  tagforge::tags::GenericTag tag = mp4::ToGeneric(*atoms);
  tagforge::fuzz::InspectTag(tag);
  auto rendered = mp4::RenderIlst(tag);
  // Parsed pictures all have a type the list can hold, and the input is far
  // below 4 GiB, so rendering cannot refuse.
  if (!rendered) Fail("a parsed item list cannot be rendered");
  if (rendered->empty()) {
    if (!tag.IsEmpty()) Fail("a tag with content rendered to nothing");
    return 0;
  }
  std::vector<uint8_t> second = Resave(*rendered);
  if (second != *rendered) Fail("saving a saved item list changes its bytes");
  return 0;
}
