// SPDX-License-Identifier: MIT
// The real fixtures of the MPEG family (MPEG audio, ADTS, Monkey's Audio,
// Musepack, WavPack) against their manifest entries: which tags a file of
// one type reads, in the container's order, their plain text fields and
// their pictures; where a container's Locate puts each tag; and what a
// fixture cut short at every length reads.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/container.h"
#include "formats/formats.h"
#include "formats/mpeg_family/mpeg_family_tags.h"
#include "io/memory_stream.h"
#include "support/manifest.h"
#include "support/read_cases.h"
#include "tags/key_table.h"

namespace tagforge::testing {
namespace family_fixtures {

inline std::optional<tags::TagFormat> FormatOfManifestName(std::string_view name) {
  if (name.starts_with("ID3v2")) return tags::TagFormat::kId3v2;
  if (name == "ID3v1") return tags::TagFormat::kId3v1;
  if (name == "APE") return tags::TagFormat::kApe;
  return std::nullopt;
}

// Manifest keys whose values reach the generic tag unconverted, so that they
// show which tag was read. Other fields are the conversions' business.
inline std::optional<tags::ItemKey> PlainKey(std::string_view stored) {
  using tags::ItemKey;
  static const std::map<std::string, ItemKey, std::less<>> keys = {
      {"TIT2", ItemKey::kTitle},  {"TT2", ItemKey::kTitle},        {"Title", ItemKey::kTitle},
      {"title", ItemKey::kTitle}, {"TPE1", ItemKey::kTrackArtist}, {"TP1", ItemKey::kTrackArtist},
      {"Artist", ItemKey::kTrackArtist}, {"artist", ItemKey::kTrackArtist}, {"TALB", ItemKey::kAlbum},
      {"TAL", ItemKey::kAlbum},   {"Album", ItemKey::kAlbum},      {"album", ItemKey::kAlbum},
  };
  auto it = keys.find(stored);
  return it == keys.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace family_fixtures

/// Every fixture of `type` in the manifest reads as its entry says. Every
/// entry with a type must name one of the list.
inline void ExpectFamilyFixturesMatchTheirManifest(formats::FileType type) {
  using family_fixtures::FormatOfManifestName;
  using tags::TagFormat;
  int files = 0;
  for (const Json& entry : Manifest().array) {
    if (entry["type"].is_null()) continue;
    const std::string& file = entry["file"].text;
    SCOPED_TRACE(file);
    const std::optional<formats::FileType> listed = formats::FileTypeNamed(entry["type"].text);
    ASSERT_TRUE(listed.has_value()) << "the manifest names a type the list does not have: " << entry["type"].text;
    if (*listed != type) continue;
    ++files;
    auto read = RecogniseAndRead(LoadFixture(file));
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(formats::FileTypeName(read->type), entry["type"].text);

    std::set<TagFormat> expected_formats;
    for (const auto& name : entry["tag_formats"].array) expected_formats.insert(*FormatOfManifestName(name.text));
    std::vector<TagFormat> expected_order;
    for (TagFormat f : formats::FormatsOf(read->type))
      if (expected_formats.contains(f)) expected_order.push_back(f);
    EXPECT_EQ(FormatsIn(*read), expected_order);

    // Later tags of one format ("ID3v2.4#2") were merged over the first.
    std::map<std::pair<TagFormat, tags::ItemKey>, std::string> expected_text;
    for (const auto& [name, fields] : entry["fields"].object) {
      TagFormat format = *FormatOfManifestName(name.substr(0, name.find('#')));
      for (const auto& [stored, value] : fields.object)
        if (auto key = family_fixtures::PlainKey(stored); key && value.kind == Json::Kind::kString)
          expected_text[{format, *key}] = value.text;
    }
    for (const auto& [where, text] : expected_text) {
      SCOPED_TRACE(tags::ItemKeyName(where.second));
      EXPECT_EQ(TextIn(*read, where.first, where.second), text);
    }

    std::map<TagFormat, size_t> expected_pictures;
    for (const auto& picture : entry["pictures"].array) ++expected_pictures[*FormatOfManifestName(picture["tag"].text)];
    for (const auto& [format, count] : expected_pictures) {
      const tags::GenericTag* tag = TagIn(*read, format);
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->pictures().size(), count);
    }
  }
  EXPECT_GT(files, 0) << "the manifest lists no fixtures of " << formats::FileTypeName(type);
}

/// The manifest's entries of the fixtures of `type`, each with its bytes.
inline std::vector<std::pair<const Json*, Bytes>> FixturesOf(formats::FileType type) {
  std::vector<std::pair<const Json*, Bytes>> out;
  for (const Json& entry : Manifest().array)
    if (entry["type"].text == formats::FileTypeName(type)) out.emplace_back(&entry, LoadFixture(entry["file"].text));
  return out;
}

/// `locate` (the Locate of `type`'s container) puts the leading ID3v2 tags,
/// the APE tag that reading takes and the ID3v1 tag of every fixture of
/// `type` where the manifest's layout lists them, and no others.
inline void ExpectFamilyFixturesLocatedAsListed(formats::FileType type,
                                               io::Result<formats::mpeg_family::Layout> (*locate)(io::Stream&)) {
  const auto fixtures = FixturesOf(type);
  EXPECT_FALSE(fixtures.empty()) << "the manifest lists no fixtures of " << formats::FileTypeName(type);
  for (const auto& [entry, bytes] : fixtures) {
    SCOPED_TRACE((*entry)["file"].text);
    std::vector<formats::Region> id3v2;
    std::optional<formats::Region> ape, id3v1;
    for (const Json& tag : (*entry)["layout"].array) {
      const formats::Region region{static_cast<uint64_t>(tag["offset"].number),
                                   static_cast<uint64_t>(tag["length"].number)};
      const std::string& format = tag["format"].text;
      if (format.starts_with("ID3v2")) id3v2.push_back(region);
      if (format == "APE") ape = region;
      if (format == "ID3v1") id3v1 = region;
    }
    io::MemoryStream stream(bytes);
    auto layout = locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    EXPECT_EQ(layout->leading.tags, id3v2);
    EXPECT_EQ(layout->ape() ? std::optional(layout->ape()->whole) : std::nullopt, ape);
    EXPECT_EQ(layout->end.id3v1, id3v1);
    EXPECT_EQ(layout->end.length, bytes.size());
  }
}

/// For every fixture of `type`, the stream header that `parse` reads where
/// `locate` says the audio starts gives ffprobe's sample rate and channels.
template <typename Parse>
void ExpectStreamHeaderAtAudioStart(formats::FileType type,
                                    io::Result<formats::mpeg_family::Layout> (*locate)(io::Stream&), Parse parse) {
  for (const auto& [entry, bytes] : FixturesOf(type)) {
    SCOPED_TRACE((*entry)["file"].text);
    io::MemoryStream stream(bytes);
    auto layout = locate(stream);
    ASSERT_TRUE(layout.has_value());
    auto header = parse(std::span(bytes).subspan(static_cast<size_t>(layout->audio_start)));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(uint64_t{header->sample_rate}, static_cast<uint64_t>((*entry)["ffprobe"]["sample_rate"].number));
    EXPECT_EQ(uint64_t{header->channels}, static_cast<uint64_t>((*entry)["ffprobe"]["channels"].number));
  }
}

/// Each fixture cut after every length either fails to read or reads the
/// leading ID3v2 tag of the whole file (when it has one): the leading tag
/// lies in front of the cut whenever the read succeeds.
inline void ExpectCutShortFixturesFailOrReadTheSameLeadingTag(std::initializer_list<const char*> files) {
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const Bytes whole = LoadFixture(file);
    auto full = RecogniseAndRead(whole);
    ASSERT_TRUE(full.has_value()) << full.error().Text();
    const tags::GenericTag* full_id3v2 = TagIn(*full, tags::TagFormat::kId3v2);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      auto read = RecogniseAndRead(Bytes(whole.data(), whole.data() + cut));
      if (!read.has_value()) continue;
      if (full_id3v2) {
        const tags::GenericTag* id3v2 = TagIn(*read, tags::TagFormat::kId3v2);
        ASSERT_NE(id3v2, nullptr) << "cut at " << cut;
        EXPECT_EQ(*id3v2, *full_id3v2) << "cut at " << cut;
      }
    }
  }
}

}  // namespace tagforge::testing
