// SPDX-License-Identifier: MIT
#include "tags/riff_info/riff_info.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"
#include "tags/chunk_text/chunk_text.h"
#include "tags/key_table.h"

namespace tagforge::tags::riff_info {
namespace {

// INFO lists live in WAV files; their errors are named so.
constexpr std::string_view kSourceName = "Wav";

constexpr size_t kIdSize = 4;

// The identifier an item is saved under, or empty when it has none.
std::string_view IdentifierOf(const Item& item) {
  // An "other" key is usable only when its text is exactly four bytes, because the identifier is
  // written with no length of its own and any other width would shift the size field behind it.
  if (item.key.is_other()) {
    const std::string& text = item.key.other_text();
    return text.size() == kIdSize ? std::string_view(text) : std::string_view();
  }
  return StoredKeyFor(item.key.known(), TagFormat::kRiffInfo).value_or(std::string_view());
}

}  // namespace

io::Result<GenericTag> ParseList(std::span<const uint8_t> items) {
  GenericTag tag(TagFormat::kRiffInfo);
  io::ByteReader r(items);
  // Eight bytes are an identifier plus a size, so both reads below succeed; one to seven leftover
  // bytes end the loop without an error.
  while (r.Remaining() >= 8) {
    auto id = r.ReadBytes(kIdSize);
    uint32_t size = r.ReadU32Le();
    if (size > r.Remaining()) return io::Error::FileDecoding(kSourceName, "INFO item runs past its list");
    auto value = r.ReadBytes(size);
    if (size & 1u) r.Skip(std::min<size_t>(1, r.Remaining()));
    chunk_text::PushValue(tag, std::string_view(reinterpret_cast<const char*>(id.data()), id.size()),
                          chunk_text::TrimNuls(value));
  }
  return tag;
}

io::Result<std::vector<uint8_t>> RenderList(const GenericTag& tag) {
  // "LIST", the size (patched below), "INFO".
  static constexpr uint8_t kHead[12] = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
  io::ByteWriter w;
  w.WriteBytes(kHead);
  bool any = false;
  for (size_t i = 0; i < tag.items().size(); ++i) {
    const Item& item = tag.items()[i];
    if (item.value.kind == ValueKind::kBinary || item.value.text.empty()) continue;
    std::string_view id = IdentifierOf(item);
    if (id.empty()) continue;
    std::vector<uint8_t> value = chunk_text::Encode(tag, i);
    // The stored size is one more than the value's, so a value of UINT32_MAX bytes would wrap it
    // to 0.
    if (value.size() >= UINT32_MAX) return io::Error::TooMuchData();
    w.WriteText(id);
    w.WriteU32Le(static_cast<uint32_t>(value.size() + 1));
    w.WriteBytes(value);
    w.WriteU8(0);
    // The size counts the terminating NUL but not the pad: "abcd" stores size 5 and takes 6 bytes,
    // "abc" stores size 4 and takes 4.
    if (value.size() % 2 == 0) w.WriteU8(0);
    any = true;
  }
  if (!any) return std::vector<uint8_t>();
  std::vector<uint8_t> out = std::move(w).Take();
  // The size leaves out "LIST" and itself. A single "abcd" item makes 12 + 8 + 6 = 26 bytes,
  // stored as 18.
  if (out.size() - 8 > UINT32_MAX) return io::Error::TooMuchData();
  io::StoreU32Le(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

}  // namespace tagforge::tags::riff_info
