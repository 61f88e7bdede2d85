// SPDX-License-Identifier: MIT
#include "tags/mp4/mp4_atom.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"

namespace tagforge::tags::mp4 {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;

// MP4 numbers are big-endian, so the highest byte comes first: U32(24) gives 0, 0, 0, 24.
Bytes U32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes U64(uint64_t v) { return Cat({U32(uint32_t(v >> 32)), U32(uint32_t(v))}); }

// A size field of 0 means the atom runs to the end of its parent, and 1 means that a 64-bit size
// follows the type, which makes the header 16 bytes. Any other value is the size itself. The size
// includes the header, so 7 in the short form and 15 in the long form are refused, while 8 is the
// smallest short atom.
TEST(ParseAtomHeader, ThreeSizeFormsAndTheSizesNoAtomCanHave) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<AtomHeader> header;  // type "free" when set
  };
  auto header = [](uint64_t size, uint8_t header_size, bool to_end) {
    return AtomHeader{size, header_size, to_end, TypeOf("free")};
  };
  const Case cases[] = {
      {"32-bit size", Cat({U32(24), Text("free")}), header(24, 8, false)},
      {"the smallest 32-bit size", Cat({U32(8), Text("free")}), header(8, 8, false)},
      {"to the end of the parent", Cat({U32(0), Text("free")}), header(0, 8, true)},
      {"64-bit size", Cat({U32(1), Text("free"), U64(uint64_t{1} << 33)}), header(uint64_t{1} << 33, 16, false)},
      {"a 32-bit size under its header", Cat({U32(7), Text("free")}), std::nullopt},
      {"a 64-bit size under its header", Cat({U32(1), Text("free"), U64(15)}), std::nullopt},
      {"a 64-bit size cut short", Cat({U32(1), Text("free"), U32(0)}), std::nullopt},
      {"fewer than 8 bytes", Cat({U32(24), Text("fre")}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AtomHeader> parsed = ParseAtomHeader(c.bytes);
    // Both sides must agree on success before either is read. Refused headers have no fields to
    // compare and leave the loop after this check.
    ASSERT_EQ(parsed.has_value(), c.header.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->size, c.header->size);
    EXPECT_EQ(parsed->header_size, c.header->header_size);
    EXPECT_EQ(parsed->to_end, c.header->to_end);
    EXPECT_TRUE(parsed->Is(TypeOf("free")));
  }
}

// The texts are compared whole, with the "MP4 Atom: " prefix that the error puts before the
// message it was given.
TEST(AtomError, TextsNameTheAtomStructure) {
  EXPECT_EQ(ContainerError().Text(), "MP4 Atom: Unable to read entire container");
  EXPECT_EQ(AtomError("Unable to parse \"ftyp\"'s major brand").Text(),
            "MP4 Atom: Unable to parse \"ftyp\"'s major brand");
}

}  // namespace
}  // namespace tagforge::tags::mp4
