// SPDX-License-Identifier: MIT
// Files that mutagen tagged with credits, identifiers and MP4 media atoms
// (test/fixtures/make_item_keys.sh): the items reading gives them, and that
// a save writes those items back as they were read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "tags/key_table.h"
#include "util/operations.h"

namespace tagforge::util {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "Key=value" per item of the primary tag ("other:KEY=value" for a key the
// table does not list), then "aside:ID" per set-aside frame or atom.
std::vector<std::string> PrimaryLines(const formats::TaggedFile& file) {
  std::vector<std::string> out;
  const tags::GenericTag* tag = file.PrimaryTag();
  if (!tag) return out;
  for (const tags::Item& i : tag->AllItems()) {
    std::string key = i.key.is_other() ? "other:" + i.key.other_text() : std::string(tags::ItemKeyName(i.key.known()));
    out.push_back(key + "=" + i.value.text);
  }
  for (const tags::RawUnit& r : tag->set_aside()) out.push_back("aside:" + r.id);
  return out;
}

struct Case {
  const char* file;
  std::vector<std::string> lines;  ///< in the order the file holds them
};

const std::vector<std::string> kMusicBrainzAndAcoustid = {
    "MusicBrainz release type=album",
    "MusicBrainz release status=official",
    "MusicBrainz release country=GB",
    "Acoustid fingerprint=AQAAE0mUaEkSRZEGAA",
    "Acoustid id=c0ffee00-1111-4222-8333-444455556666",
    "MusicBrainz disc id=Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-",
};

std::vector<Case> Cases() {
  // The ID3v2 frames in mutagen's order: TIPL with one role that has no key,
  // TMCL with a plain performer, the MusicBrainz UFID beside another owner's.
  std::vector<std::string> v24 = {"Title=Tide Table", "Show work and movement=1", "ASIN=B000002UAL",
                                  "Performer=Gus (guitar)", "Performer=Solo Act",
                                  "Composer sort order=Bach, Johann Sebastian"};
  v24.insert(v24.end(), kMusicBrainzAndAcoustid.begin(), kMusicBrainzAndAcoustid.end());
  v24.insert(v24.end(), {"MusicBrainz recording id=6a1b2c3d-0000-4000-8000-000000000001", "Producer=Pat Lee",
                         "Engineer=Eve", "Arranger=Ari", "DJ mixer=Dee", "Mix engineer=Max", "aside:UFID",
                         "aside:TIPL"});
  return {
      {"mp3_mutagen_item_keys_v24.mp3", v24},
      // ID3v2.3 has one list, IPLS: the instruments stay in it as roles
      // without a key.
      {"mp3_mutagen_item_keys_v23.mp3",
       {"Title=Tide Table", "ASIN=B000002UAL", "MusicBrainz release type=album", "MusicBrainz release status=official",
        "Show work and movement=1", "MusicBrainz release country=GB", "Acoustid fingerprint=AQAAE0mUaEkSRZEGAA",
        "Composer sort order=Bach, Johann Sebastian", "Acoustid id=c0ffee00-1111-4222-8333-444455556666",
        "MusicBrainz disc id=Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-",
        "MusicBrainz recording id=6a1b2c3d-0000-4000-8000-000000000001", "Producer=Pat Lee", "Engineer=Eve",
        "Arranger=Ari", "DJ mixer=Dee", "Mix engineer=Max", "aside:UFID", "aside:TIPL"}},
      {"m4a_mutagen_item_keys.m4a",
       {"Title=Tide Table", "Gapless playback=1", "Integer BPM=96", "MusicBrainz release country=GB",
        "MusicBrainz release type=album", "MusicBrainz release status=official", "ASIN=B000002UAL",
        "Acoustid fingerprint=AQAAE0mUaEkSRZEGAA", "MusicBrainz disc id=Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-",
        "MusicBrainz recording id=6a1b2c3d-0000-4000-8000-000000000001",
        "Acoustid id=c0ffee00-1111-4222-8333-444455556666", "Show work and movement=1", "Parental advisory=2",
        "TV season=3", "Media kind=10", "TV episode=12", "TV episode id=S03E12", "TV network name=Channel 9",
        "Composer sort order=Bach, Johann Sebastian"}},
      {"opus_mutagen_item_keys.opus",
       {"Title=Tide Table", "Composer sort order=Bach, Johann Sebastian",
        "Acoustid id=c0ffee00-1111-4222-8333-444455556666", "Acoustid fingerprint=AQAAE0mUaEkSRZEGAA",
        "ASIN=B000002UAL", "MusicBrainz release country=GB", "MusicBrainz release status=official",
        "MusicBrainz release type=album", "MusicBrainz disc id=Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-",
        "R128 track gain=-512", "R128 album gain=-256", "Show work and movement=1", "Performer=Gus (guitar)"}},
      {"mpc_mutagen_item_keys.mpc",
       {"ASIN=B000002UAL", "Title=Tide Table", "MusicBrainz release country=GB", "MusicBrainz release type=album",
        "MusicBrainz release status=official", "Composer sort order=Bach, Johann Sebastian",
        "MusicBrainz disc id=Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-", "Acoustid id=c0ffee00-1111-4222-8333-444455556666"}},
  };
}

class ItemKeysFixture : public ::testing::TestWithParam<Case> {};

TEST_P(ItemKeysFixture, ReadsTheKeysAndSavesThemBack) {
  io::MemoryStream stream(Fixture(GetParam().file));
  auto file = LoadTaggedFile(stream);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  std::vector<std::string> lines = PrimaryLines(*file);
  // The encoder that a Vorbis comment header names is no key of mutagen's.
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("Encoder software="); });
  EXPECT_EQ(lines, GetParam().lines);

  // Written back under the same keys: the same items once more, and a
  // second save changes no byte.
  ASSERT_TRUE(SaveAllTags(*file, stream).has_value());
  const std::vector<uint8_t> saved = stream.bytes();
  io::MemoryStream again(saved);
  auto reread = LoadTaggedFile(again);
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  std::vector<std::string> relines = PrimaryLines(*reread);
  std::erase_if(relines, [](const std::string& l) { return l.starts_with("Encoder software="); });
  std::vector<std::string> want = GetParam().lines;
  std::sort(want.begin(), want.end());
  std::sort(relines.begin(), relines.end());
  EXPECT_EQ(relines, want);
  ASSERT_TRUE(SaveAllTags(*reread, again).has_value());
  EXPECT_TRUE(again.bytes() == saved) << "a second save changed the file";
}

INSTANTIATE_TEST_SUITE_P(Mutagen, ItemKeysFixture, ::testing::ValuesIn(Cases()), [](const auto& param_info) {
  std::string name = param_info.param.file;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
}  // namespace tagforge::util
