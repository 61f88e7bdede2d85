// SPDX-License-Identifier: MIT
// Reading WAV and AIFF files in tests: a tag's items as "key=value" texts,
// and the check of the real fixtures of one of the two types, whose RIFF
// INFO lists or AIFF text chunks must read as the manifest lists them
// (ISO-8859-1 values included) and save back unchanged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/manifest.h"
#include "support/riff_bytes.h"
#include "tags/key_table.h"

namespace tagforge::testing {

/// "key=value" per item, "other" keys by their stored text.
inline std::vector<std::string> Items(const tags::GenericTag& tag) {
  std::vector<std::string> out;
  for (const tags::Item& item : tag.items()) {
    std::string key = item.key.is_other() ? item.key.other_text() : std::string(tags::ItemKeyName(item.key.known()));
    key += '=';
    key += item.value.text;
    out.push_back(std::move(key));
  }
  return out;
}

namespace riff_fixtures {

// "stored key=value" in stream order; INFO's "ITRK" reads as the track
// number, which saving stores as "IPRT".
inline std::vector<std::string> ManifestValues(const Json& fields) {
  std::vector<std::string> out;
  for (const auto& [stored, value] : fields.object) {
    const std::string key = stored == "ITRK" ? "IPRT" : stored;
    if (value.kind == Json::Kind::kArray) {
      for (const Json& v : value.array) out.push_back(key + "=" + v.text);
    } else {
      out.push_back(key + "=" + value.text);
    }
  }
  return out;
}

inline std::vector<std::string> TagValues(const tags::GenericTag& tag) {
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

}  // namespace riff_fixtures

/// Every fixture of `type` (kWav or kAiff) in the manifest: its RIFF INFO or
/// AIFF text tag reads as listed, and a save of it as read writes the bytes
/// back unchanged (but for an "ITRK" written back as "IPRT").
inline void ExpectChunkTextFixturesReadAsListedAndSaveBack(formats::FileType type) {
  using tags::TagFormat;
  const std::string_view type_name = formats::FileTypeName(type);
  const char* format_name = type == formats::FileType::kWav ? "RIFF INFO" : "AIFF text";
  const TagFormat format = type == formats::FileType::kWav ? TagFormat::kRiffInfo : TagFormat::kAiffText;
  int files = 0;
  for (const Json& entry : Manifest().array) {
    if (entry["type"].text != type_name) continue;
    const std::string& name = entry["file"].text;
    SCOPED_TRACE(name);
    ++files;
    const std::vector<uint8_t> bytes = LoadFixture(name);
    io::MemoryStream stream(bytes);
    auto read = formats::Read(stream, type);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    const Json* fields = entry["fields"].Find(format_name);
    const tags::GenericTag* tag = nullptr;
    for (const tags::GenericTag& t : read->tags)
      if (t.format() == format) tag = &t;
    if (fields == nullptr) {
      EXPECT_EQ(tag, nullptr);
      continue;
    }
    ASSERT_NE(tag, nullptr);
    std::vector<std::string> want = riff_fixtures::ManifestValues(*fields);
    std::vector<std::string> got = riff_fixtures::TagValues(*tag);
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
      HugeStream held(bytes, bytes.size());
      ASSERT_TRUE(formats::SaveTag(*tag, held).has_value());
      EXPECT_FALSE(held.written());
      continue;
    }
    io::MemoryStream out(bytes);
    ASSERT_TRUE(formats::SaveTag(*tag, out).has_value());
    std::vector<uint8_t> expected = bytes;
    const std::string_view itrk = "ITRK";
    auto at = std::search(expected.begin(), expected.end(), itrk.begin(), itrk.end());
    ASSERT_NE(at, expected.end());
    std::copy_n("IPRT", 4, at);
    EXPECT_EQ(out.bytes(), expected);
  }
  EXPECT_GT(files, 0);
}

}  // namespace tagforge::testing
