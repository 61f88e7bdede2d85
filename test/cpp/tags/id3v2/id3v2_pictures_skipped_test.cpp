// SPDX-License-Identifier: MIT
// Tags read without pictures: parsed whole, they give the items a read with
// pictures gives and no picture; copied by TagWithoutPictures, the picture
// bytes are never asked for and the copy parses to the same tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "id3v2_builder.h"
#include "tags/id3v2/id3v2_frame.h"

namespace tagforge::tags::id3v2 {
namespace {

using namespace testing;  // NOLINT
using Lines_ = std::vector<std::string>;

// Picture bytes: found in a tag only inside its picture frames.
constexpr uint8_t kPictureByte = 0xEE;

Bytes Apic(size_t size, uint8_t type = 3) {
  return Cat({U8(0), B("image/jpeg"), U8(0), U8(type), B("d"), U8(0), Bytes(size, kPictureByte)});
}
Bytes T24(std::string_view id, std::string_view text) { return Frame24(id, Text(3, text)); }
Bytes T23(std::string_view id, std::string_view text) { return Frame23(id, Text(0, text)); }

Lines_ LinesOf(const Bytes& tag, Pictures pictures) {
  auto parsed = ParseTags({std::span<const uint8_t>(tag)}, pictures);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().Text();
  return parsed ? Lines(*parsed) : Lines_{"(failed)"};
}

Lines_ WithoutPictureLines(Lines_ lines) {
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("pic:"); });
  return lines;
}

struct SkipCase {
  const char* what;
  Bytes tag;
  bool copied = true;  ///< false: the frames cannot be told apart without the whole tag
};

std::vector<SkipCase> Cases() {
  // A 2.4 frame whose size was stored as a plain integer that also reads as
  // a (smaller) synchsafe one: which is right shows only at the bytes behind.
  const Bytes plain_sized = Cat({B("TXXX"), U32Be(256), U8(0), U8(0), Text(0, "note"), U8(0), Bytes(250, 'x')});
  return {
      {"2.4 frames around a picture", Tag(4, 0, Cat({T24("TIT2", "Listed"), Frame24("APIC", Apic(300)),
                                                       T24("TPE1", "A"), Bytes(64, 0)}))},
      {"2.4 pictures only", Tag(4, 0, Cat({Frame24("APIC", Apic(200)), Frame24("APIC", Apic(90, 4))}))},
      {"2.4 frame with a plain size before a picture",
       Tag(4, 0, Cat({plain_sized, Frame24("APIC", Apic(300)), T24("TALB", "B")}))},
      {"2.4 with a footer", Tag(4, 0x10, Cat({T24("TIT2", "Listed"), Frame24("APIC", Apic(300))}))},
      {"2.4 unsynchronised as a whole, frame by frame",
       Tag(4, 0x80, Cat({T24("TIT2", "Listed"), Frame24("APIC", Apic(300)), T24("TPE1", "A")}))},
      {"2.3 extended header and a picture",
       Tag(3, 0x40, Cat({U32Be(6), Bytes(6, 0), Frame23("APIC", Apic(300)), T23("TIT2", "Listed")}))},
      {"2.3 compressed picture that does not inflate",
       Tag(3, 0, Cat({T23("TIT2", "Listed"), Frame23("APIC", Cat({U32Be(5000), Bytes(300, kPictureByte)}), 0x80)}))},
      {"2.2 picture", Tag(2, 0, Cat({Frame22("TT2", Text(0, "Listed")),
                                    Frame22("PIC", Cat({U8(0), B("JPG"), U8(3), U8(0), Bytes(300, kPictureByte)})),
                                    Frame22("TP1", Text(0, "A"))}))},
      {"2.3 unsynchronised as a whole", Tag(3, 0x80, Cat({T23("TIT2", "Listed"), Frame23("APIC", Apic(300))})),
       false},
  };
}

TEST(Id3v2WithoutPictures, TheTagIsTheOneReadWithPicturesLessThem) {
  for (const SkipCase& c : Cases()) {
    const Lines_ without = LinesOf(c.tag, Pictures::kSkip);
    EXPECT_TRUE(std::none_of(without.begin(), without.end(), [](const std::string& l) { return l.starts_with("pic:"); }))
        << c.what;
    // A picture that cannot be decoded does not fail a read that skips it.
    if (std::string_view(c.what).find("inflate") == std::string_view::npos)
      EXPECT_EQ(without, WithoutPictureLines(LinesOf(c.tag, Pictures::kRead))) << c.what;
    else
      EXPECT_EQ(without, (Lines_{"Title=Listed"})) << c.what;

    std::vector<uint8_t> asked(c.tag.size(), 0);
    const TagPiece read = [&](uint64_t offset, uint64_t size, bool) -> io::Result<std::span<const uint8_t>> {
      if (offset > c.tag.size() || size > c.tag.size() - offset) return io::Error::Io(io::kFailedToFillWholeBuffer);
      std::fill_n(asked.begin() + static_cast<ptrdiff_t>(offset), size, 1);
      return std::span<const uint8_t>(c.tag).subspan(offset, size);
    };
    auto copy = TagWithoutPictures(c.tag.size(), read);
    ASSERT_TRUE(copy.has_value()) << c.what << ": " << copy.error().Text();
    ASSERT_EQ(copy->has_value(), c.copied) << c.what;
    if (!c.copied) continue;
    EXPECT_EQ(LinesOf(**copy, Pictures::kSkip), without) << c.what;
    size_t first = 0;
    while (first < c.tag.size() && !(asked[first] && c.tag[first] == kPictureByte)) ++first;
    EXPECT_EQ(first, c.tag.size()) << c.what << ": asked for a picture byte";
  }
}

TEST(Id3v2WithoutPictures, ACopyFailsAsTheTagDoes) {
  // A header the parser refuses is refused; a tag it reports on whole
  // (a size past its bytes, a bad extended header) is left to it.
  const Bytes bad_version = Tag(5, 0, T24("TIT2", "x"));
  const Bytes bad_extended = Tag(3, 0x40, Cat({U32Be(2), Frame23("APIC", Apic(10))}));
  auto serve = [](const Bytes& tag) {
    return [&tag](uint64_t offset, uint64_t size, bool) -> io::Result<std::span<const uint8_t>> {
      return std::span<const uint8_t>(tag).subspan(offset, size);
    };
  };
  EXPECT_FALSE(TagWithoutPictures(bad_version.size(), serve(bad_version)).has_value());
  auto extended = TagWithoutPictures(bad_extended.size(), serve(bad_extended));
  ASSERT_TRUE(extended.has_value());
  EXPECT_FALSE(extended->has_value());
  const Bytes tag = Tag(4, 0, T24("TIT2", "x"));
  auto cut = TagWithoutPictures(tag.size() - 3, serve(tag));
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(cut->has_value());
}

}  // namespace
}  // namespace tagforge::tags::id3v2
