// SPDX-License-Identifier: MIT
// Reading the MPEG family: real fixtures against their manifest entries,
// inputs built in code for the placements and faults, and cut-short files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "support/byte_builders.h"
#include "formats/container.h"
#include "formats/formats.h"
#include "support/manifest.h"
#include "io/byte_writer.h"
#include "io/memory_stream.h"
#include "tags/key_table.h"

namespace tagforge::formats {
namespace {

using formats::FileType;
using tags::ItemKey;
using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;
using testing::MacHeader;
using testing::Sv7Header;
using testing::Sv8Stream;
using testing::WavPackBlock;

bool Carries(FileType type, TagFormat format) {
  auto formats = FormatsOf(type);
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The MPEG family: the types whose tags are ID3v2 at the start and ID3v1 and
// APE at the end, and nothing else.
bool InFamily(FileType type) {
  for (TagFormat format : FormatsOf(type))
    if (format != TagFormat::kId3v2 && format != TagFormat::kId3v1 && format != TagFormat::kApe) return false;
  return true;
}

io::Result<formats::TaggedFile> RecogniseAndRead(const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  TF_ASSIGN_OR_RETURN(std::optional<FileType> type, Recognise(stream));
  return Read(stream, type);
}

std::string ErrorText(const io::Result<formats::TaggedFile>& r) { return r.has_value() ? "ok" : r.error().Text(); }

std::vector<TagFormat> FormatsIn(const formats::TaggedFile& file) {
  std::vector<TagFormat> out;
  for (const auto& tag : file.tags) out.push_back(tag.format());
  return out;
}

const tags::GenericTag* TagOf(const formats::TaggedFile& file, TagFormat format) {
  for (const auto& tag : file.tags)
    if (tag.format() == format) return &tag;
  return nullptr;
}

std::string TextOf(const formats::TaggedFile& file, TagFormat format, ItemKey key) {
  const tags::GenericTag* tag = TagOf(file, format);
  if (!tag) return "<no tag>";
  auto text = tag->FirstText(key);
  return text ? std::string(*text) : "<no item>";
}

std::optional<TagFormat> FormatOfManifestName(std::string_view name) {
  if (name.starts_with("ID3v2")) return TagFormat::kId3v2;
  if (name == "ID3v1") return TagFormat::kId3v1;
  if (name == "APE") return TagFormat::kApe;
  return std::nullopt;
}

// Manifest keys whose values reach the generic tag unconverted, so that they
// show which tag was read. Other fields are the conversions' business.
std::optional<ItemKey> PlainKey(std::string_view stored) {
  static const std::map<std::string, ItemKey, std::less<>> keys = {
      {"TIT2", ItemKey::kTitle},  {"TT2", ItemKey::kTitle},        {"Title", ItemKey::kTitle},
      {"title", ItemKey::kTitle}, {"TPE1", ItemKey::kTrackArtist}, {"TP1", ItemKey::kTrackArtist},
      {"Artist", ItemKey::kTrackArtist}, {"artist", ItemKey::kTrackArtist}, {"TALB", ItemKey::kAlbum},
      {"TAL", ItemKey::kAlbum},   {"Album", ItemKey::kAlbum},      {"album", ItemKey::kAlbum},
  };
  auto it = keys.find(stored);
  return it == keys.end() ? std::nullopt : std::optional(it->second);
}

TEST(Read, EveryFixtureOfTheFamilyMatchesItsManifest) {
  int files = 0;
  for (const testing::Json& entry : testing::Manifest().array) {
    if (entry["type"].is_null()) continue;
    const std::string& file = entry["file"].text;
    SCOPED_TRACE(file);
    const std::optional<FileType> type = FileTypeNamed(entry["type"].text);
    ASSERT_TRUE(type.has_value()) << "the manifest names a type the list does not have: " << entry["type"].text;
    if (!InFamily(*type)) continue;
    ++files;
    auto read = RecogniseAndRead(testing::LoadFixture(file));
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(formats::FileTypeName(read->type), entry["type"].text);

    std::set<TagFormat> expected_formats;
    for (const auto& name : entry["tag_formats"].array) expected_formats.insert(*FormatOfManifestName(name.text));
    std::vector<TagFormat> expected_order;
    for (TagFormat f : formats::FormatsOf(read->type))
      if (expected_formats.contains(f)) expected_order.push_back(f);
    EXPECT_EQ(FormatsIn(*read), expected_order);

    // Later tags of one format ("ID3v2.4#2") were merged over the first.
    std::map<std::pair<TagFormat, ItemKey>, std::string> expected_text;
    for (const auto& [name, fields] : entry["fields"].object) {
      TagFormat format = *FormatOfManifestName(name.substr(0, name.find('#')));
      for (const auto& [stored, value] : fields.object)
        if (auto key = PlainKey(stored); key && value.kind == testing::Json::Kind::kString)
          expected_text[{format, *key}] = value.text;
    }
    for (const auto& [where, text] : expected_text) {
      SCOPED_TRACE(tags::ItemKeyName(where.second));
      EXPECT_EQ(TextOf(*read, where.first, where.second), text);
    }

    std::map<TagFormat, size_t> expected_pictures;
    for (const auto& picture : entry["pictures"].array) ++expected_pictures[*FormatOfManifestName(picture["tag"].text)];
    for (const auto& [format, count] : expected_pictures) {
      const tags::GenericTag* tag = TagOf(*read, format);
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->pictures().size(), count);
    }
  }
  EXPECT_GT(files, 0) << "the manifest lists no fixtures of the family";
}

TEST(Read, FixturesThatMustNotBeReadFail) {
  for (const testing::Json& entry : testing::Manifest().array) {
    if (!entry["type"].is_null()) continue;
    const std::string& file = entry["file"].text;
    SCOPED_TRACE(file);
    EXPECT_FALSE(RecogniseAndRead(testing::LoadFixture(file)).has_value());
  }
}

TEST(Read, NoRecognisedTypeIsTheUnrecognisedFormatError) {
  io::MemoryStream stream(testing::MpegFrames(2));
  EXPECT_EQ(ErrorText(Read(stream, std::nullopt)), "No format could be determined from the provided file");
}

TEST(Read, CutShortFixturesFailOrReadTheSameLeadingTag) {
  for (const char* file : {"mp3_id3v2_id3v1_ape.mp3", "mp3_two_id3v2.mp3", "aac_adts_id3v24.aac",
                           "ape_synthetic_id3v2.ape", "ape_synthetic_ape_id3v1.ape", "mpc_sv8_ape.mpc",
                           "mpc_sv7_synthetic.mpc", "wavpack_ape_id3v1.wv"}) {
    SCOPED_TRACE(file);
    const Bytes whole = testing::LoadFixture(file);
    auto full = RecogniseAndRead(whole);
    ASSERT_TRUE(full.has_value()) << full.error().Text();
    const tags::GenericTag* full_id3v2 = TagOf(*full, TagFormat::kId3v2);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      auto read = RecogniseAndRead(Bytes(whole.data(), whole.data() + cut));
      if (!read.has_value()) continue;
      // The leading tag lies in front of the cut whenever the read succeeds.
      if (full_id3v2) {
        const tags::GenericTag* id3v2 = TagOf(*read, TagFormat::kId3v2);
        ASSERT_NE(id3v2, nullptr) << "cut at " << cut;
        EXPECT_EQ(*id3v2, *full_id3v2) << "cut at " << cut;
      }
    }
  }
}


struct BuiltCase {
  const char* name;
  Bytes bytes;
  std::string error;  // "ok" for a successful read
  std::vector<TagFormat> formats = {};
  std::vector<std::pair<TagFormat, std::string>> titles = {};
  std::optional<FileType> type = std::nullopt;  // read as this type instead of recognising
};

TEST(Read, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes mpeg = testing::MpegFrames(4);
  const Bytes adts = testing::AdtsFrames(4);
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes ape_lead = testing::ForeignApeTag({{"Title", "leading"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes lyrics = testing::Lyrics3Block("words");
  Bytes adts_bad_rate = adts;
  for (size_t f = 0; f < adts.size(); f += testing::kAdtsFrameSize) adts_bad_rate[f + 2] = 0x74;  // index 13
  Bytes ape_huge = ape_end;
  ape_huge[ape_huge.size() - 32 + 14] = 0x10;  // a footer size of about 1 MiB
  const Bytes mac = MacHeader();
  const Bytes sv7 = Sv7Header(0x17);
  const BuiltCase cases[] = {
      {"MPEG with an APE tag among the leading tags", Cat({id3, ape_lead, mpeg}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kId3v2, "lead"}, {TagFormat::kApe, "leading"}}},
      {"MPEG: the APE tag at the end wins over a leading one", Cat({id3, ape_lead, mpeg, ape_end}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"MPEG: APE in front of Lyrics3 v2 is read", Cat({mpeg, ape_end, lyrics, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kApe}, {{TagFormat::kId3v1, "one"}, {TagFormat::kApe, "end"}}},
      {"MPEG without tags", mpeg, "ok", {}},
      {"MPEG: no frame behind the tag", Cat({id3, {0xFF, 0xE0}, Zeros(200)}), "Mpeg: \"Failed to find an MPEG frame\""},
      {"MPEG: a false sync in front of the frames", Cat({id3, {0xFF, 0xE3, 0x18, 0xC4}, Zeros(30), mpeg}), "ok",
       {TagFormat::kId3v2}},
      {"MPEG: an ID3v2 tag of version 5", Cat({testing::Id3v2Tag(5, Zeros(20)), mpeg}),
       "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {"MPEG: a bad APE size at the end", Cat({mpeg, ape_huge}),
       "Ape: \"File has a tag with an invalid size\""},
      {"ADTS with both tags", Cat({id3, adts, v1}), "ok", {TagFormat::kId3v2, TagFormat::kId3v1},
       {{TagFormat::kId3v1, "one"}}},
      {"ADTS with a reserved sampling index", Cat({id3, adts_bad_rate}), "Aac: \"Failed to find an ADTS frame\""},
      {"APE file behind ID3v2", Cat({id3, MacHeader(), ape_end, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      // Recognition does not look past an APE tag, so these are read as the type.
      {"APE file with an APE tag in front of the descriptor", Cat({id3, ape_lead, mac}), "ok",
       {TagFormat::kId3v2, TagFormat::kApe}, {{TagFormat::kApe, "leading"}}, FileType::kApe},
      {"APE file: other bytes where the descriptor belongs", Cat({id3, ape_lead, Text("MAC?"), Zeros(80)}),
       "Ape: \"Missing \\\"MAC \\\" descriptor\"", {}, {}, FileType::kApe},
      {"APE file: truncated descriptor", Bytes(mac.begin(), mac.begin() + 60), "Ape: \"Truncated header\""},
      {"APE file: no channels", MacHeader(0), "Ape: \"Invalid header\""},
      {"Musepack SV7", Cat({sv7, ape_end}), "ok", {TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"Musepack SV7 of another version", Sv7Header(0x16), "Mpc: \"Expected stream version 7\""},
      {"Musepack SV7 cut short", Bytes(sv7.begin(), sv7.begin() + 20),
       "Mpc: \"Truncated stream header\""},
      {"Musepack SV8 behind ID3v2", Cat({id3, Sv8Stream(8), v1}), "ok", {TagFormat::kId3v2, TagFormat::kId3v1}},
      {"Musepack SV8 of another version", Sv8Stream(9), "Mpc: \"Expected stream version 8\""},
      {"Musepack SV8 without a stream header", Cat({Text("MPCKSE"), {3}}), "Mpc: \"Missing stream header packet\""},
      {"WavPack with APE and ID3v1", Cat({WavPackBlock(0x410), ape_end, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"WavPack of an unknown version", WavPackBlock(0x300), "WavPack: \"Unsupported stream version\""},
      {"WavPack block longer than the file", WavPackBlock(0x410, 5000), "WavPack: \"Truncated block\""},
  };
  for (const BuiltCase& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    auto read = c.type ? Read(stream, c.type) : RecogniseAndRead(c.bytes);
    ASSERT_EQ(ErrorText(read), c.error);
    if (!read.has_value()) continue;
    EXPECT_EQ(FormatsIn(*read), c.formats);
    for (const auto& [format, title] : c.titles) EXPECT_EQ(TextOf(*read, format, ItemKey::kTitle), title);
  }
}

TEST(Read, AnId3v2SizeClaimingFarMoreThanTheFileFails) {
  // 256 MiB claimed in a file of about 1 KB: recognised by the type given,
  // the read fails on the missing bytes instead of reserving them.
  Bytes bytes = Cat({Text("ID3"), {4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, Zeros(100), testing::MpegFrames(12)});
  for (FileType type : kFileTypes) {
    if (!InFamily(type) || !Carries(type, TagFormat::kId3v2)) continue;
    SCOPED_TRACE(formats::FileTypeName(type));
    io::MemoryStream stream(bytes);
    EXPECT_FALSE(Read(stream, type).has_value());
  }
}

}  // namespace
}  // namespace tagforge::formats
