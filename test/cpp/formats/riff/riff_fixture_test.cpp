// SPDX-License-Identifier: MIT
// The real WAV and AIFF fixtures: their RIFF INFO lists and AIFF text chunks
// read as the manifest lists them (ISO-8859-1 values included), and a save
// of every tag as read writes those bytes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/manifest.h"
#include "support/riff_bytes.h"
#include "io/memory_stream.h"
#include "tags/key_table.h"

namespace tagforge::formats {
namespace {

using tags::TagFormat;

// "stored key=value" in stream order; INFO's "ITRK" reads as the track
// number, which saving stores as "IPRT".
std::vector<std::string> ManifestValues(const testing::Json& fields) {
  std::vector<std::string> out;
  for (const auto& [stored, value] : fields.object) {
    const std::string key = stored == "ITRK" ? "IPRT" : stored;
    if (value.kind == testing::Json::Kind::kArray) {
      for (const testing::Json& v : value.array) out.push_back(key + "=" + v.text);
    } else {
      out.push_back(key + "=" + value.text);
    }
  }
  return out;
}

std::vector<std::string> TagValues(const tags::GenericTag& tag) {
  std::vector<std::string> out;
  for (const tags::Item& item : tag.items()) {
    std::string key = item.key.is_other() ? item.key.other_text()
                                          : std::string(tags::StoredKeyFor(item.key.known(), tag.format()).value());
    key += '=';
    key += item.value.text;
    out.push_back(std::move(key));
  }
  return out;
}

TEST(RiffFixtures, SecondaryTagsReadAsListedAndSaveBackUnchanged) {
  int files = 0;
  for (const testing::Json& entry : testing::Manifest().array) {
    const std::string& type = entry["type"].text;
    if (type != "Wav" && type != "Aiff") continue;
    const std::string& name = entry["file"].text;
    SCOPED_TRACE(name);
    ++files;
    const std::vector<uint8_t> bytes = testing::LoadFixture(name);
    io::MemoryStream stream(bytes);
    auto read = Read(stream, type == "Wav" ? formats::FileType::kWav : formats::FileType::kAiff);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    const char* format_name = type == "Wav" ? "RIFF INFO" : "AIFF text";
    const TagFormat format = type == "Wav" ? TagFormat::kRiffInfo : TagFormat::kAiffText;
    const testing::Json* fields = entry["fields"].Find(format_name);
    const tags::GenericTag* tag = nullptr;
    for (const tags::GenericTag& t : read->tags)
      if (t.format() == format) tag = &t;
    if (fields == nullptr) {
      EXPECT_EQ(tag, nullptr);
      continue;
    }
    ASSERT_NE(tag, nullptr);
    std::vector<std::string> want = ManifestValues(*fields);
    std::vector<std::string> got = TagValues(*tag);
    // COMT comments read as Comment items, stored back as ANNO in the key table.
    for (std::string& w : want)
      if (w.starts_with("COMT=")) w.replace(0, 4, "ANNO");
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // Saved as read, the tag's chunks come back byte for byte, so the file
    // is unchanged, but for an "ITRK" written back as "IPRT"; a save that
    // changes nothing writes nothing, however large the file.
    if (fields->Find("ITRK") == nullptr) {
      testing::HugeStream held(bytes, bytes.size());
      ASSERT_TRUE(SaveTag(*tag, held).has_value());
      EXPECT_FALSE(held.written());
      continue;
    }
    io::MemoryStream out(bytes);
    ASSERT_TRUE(SaveTag(*tag, out).has_value());
    std::vector<uint8_t> expected = bytes;
    const std::string_view itrk = "ITRK";
    auto at = std::search(expected.begin(), expected.end(), itrk.begin(), itrk.end());
    ASSERT_NE(at, expected.end());
    std::copy_n("IPRT", 4, at);
    EXPECT_EQ(out.bytes(), expected);
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tagforge::formats
