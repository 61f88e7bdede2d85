// SPDX-License-Identifier: MIT
// The APE parser on a tag at the end of the input, as the container finds
// it: the footer is the last 32 bytes and the items are the bytes its size
// names in front of it. Whatever parses must render into a tag that parses
// again, and saving that again must not change it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "inspect.h"
#include "io/text.h"
#include "tags/ape/ape_tag.h"

namespace {

namespace ape = tagforge::tags::ape;
using tagforge::fuzz::Fail;

/// Footer and items of the tag that ends `bytes`, as a container reads them.
tagforge::io::Result<std::vector<ape::RawItem>> ParseTagAtEnd(std::span<const uint8_t> bytes,
                                                              ape::Footer& footer) {
  if (bytes.size() < ape::kFooterSize) return tagforge::io::Error::FakeTag();
  TF_ASSIGN_OR_RETURN(footer, ape::ParseFooter(bytes.last(ape::kFooterSize)));
  // The container refuses a size under the footer's own or past the bytes.
  if (footer.size < ape::kFooterSize || footer.size > bytes.size()) return tagforge::io::Error::SizeMismatch();
  auto items = bytes.last(footer.size).first(footer.size - ape::kFooterSize);
  return ape::ParseItems(items, footer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  // Header and footer share one layout; the first 32 bytes are parsed as one too.
  if (bytes.size() >= ape::kFooterSize) (void)ape::ParseFooter(bytes.first(ape::kFooterSize));

  ape::Footer footer;
  auto items = ParseTagAtEnd(bytes, footer);
  if (!items) {
    tagforge::fuzz::InspectError(items.error());
    return 0;
  }
  for (const ape::RawItem& item : *items) {
    tagforge::fuzz::Touch(item.key);
    tagforge::fuzz::Touch(item.value);
  }
  tagforge::tags::GenericTag tag = ape::ToGeneric(*items);
  tagforge::fuzz::InspectTag(tag);

  std::vector<ape::RawItem> kept;
  for (const ape::RawItem& item : *items)
    if (item.read_only()) kept.push_back(item);
  auto rendered = ape::RenderTag(tag, kept);
  if (!rendered) return 0;  // too much data: refusing is allowed
  if (rendered->empty()) return 0;
  ape::Footer again_footer;
  auto again = ParseTagAtEnd(*rendered, again_footer);
  if (!again) Fail("a rendered APE tag does not parse");
  if (again_footer.item_count != again->size()) Fail("a rendered APE footer miscounts its items");
  // Saving the saved tag again, read-only items taken from it as a save
  // takes them from the file, must settle: a second save may still move a
  // read-only item whose key also named a text item (the kept item takes
  // that item's place, and next time has none to follow), a third may not
  // change anything. A loop that loses or adds something at every save fails.
  auto resave = [](std::span<const uint8_t> tag_bytes) -> std::vector<uint8_t> {
    ape::Footer resaved_footer;
    auto resaved_items = ParseTagAtEnd(tag_bytes, resaved_footer);
    if (!resaved_items) Fail("a rendered APE tag does not parse");
    std::vector<ape::RawItem> resaved_kept;
    for (const ape::RawItem& item : *resaved_items)
      if (item.read_only()) resaved_kept.push_back(item);
    auto out = ape::RenderTag(ape::ToGeneric(*resaved_items), resaved_kept);
    if (!out) Fail("a rendered APE tag cannot be rendered again");
    return std::move(out).value();
  };
  std::vector<uint8_t> second = resave(*rendered);
  if (second == *rendered) return 0;
  if (resave(second) != second) Fail("saving a saved APE tag keeps changing its bytes");
  return 0;
}
