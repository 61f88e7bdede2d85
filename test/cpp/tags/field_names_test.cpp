// SPDX-License-Identifier: MIT
#include "tags/field_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tags/key_table.h"

namespace tagforge::tags {
namespace {

// Checks how item keys and their camelCase field names map to each other. FieldNameOf is run on
// sample table names, then a loop over the key enum sends each key through ItemKeyFieldName and
// back through ItemKeyOfFieldName.
TEST(FieldNames, OneRuleMakesEachTableNameCamelCase) {
  struct Case {
    const char* name;
    const char* field;
  };
  // Rows of the table, and names of the kind new rows bring.
  const Case cases[] = {
      {"Title", "title"},
      {"Track number", "trackNumber"},
      {"ISRC", "isrc"},
      {"DJ mixer", "djMixer"},
      {"Integer BPM", "integerBpm"},
      {"Audio file URL", "audioFileUrl"},
      {"MusicBrainz recording id", "musicBrainzRecordingId"},
      {"ReplayGain album gain", "replayGainAlbumGain"},
      {"R128 track gain", "r128TrackGain"},
      {"TV season", "tvSeason"},
      {"ASIN", "asin"},
      {"Acoustid id", "acoustidId"},
      {"Show work and movement", "showWorkAndMovement"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldNameOf(c.name), c.field) << c.name;
}

TEST(FieldNames, EveryKeyHasANameOfItsOwnThatLeadsBackToIt) {
  std::set<std::string> seen;
  for (int k = 0; k < kItemKeyCount; ++k) {
    // The cast relies on the keys being numbered from 0 to kItemKeyCount - 1 without gaps.
    const auto key = static_cast<ItemKey>(k);
    const std::string name = ItemKeyFieldName(key);
    // insert reports false when the name is already in the set, so a shared name fails at its
    // second key.
    EXPECT_TRUE(seen.insert(name).second) << name << " names two keys";
    EXPECT_EQ(ItemKeyOfFieldName(name), key) << name;
  }
  // Lookup is exact: a capital, a trailing space, a missing inner capital or an empty name gives
  // no key.
  for (const char* unknown : {"", "Title", "title ", "trackartist", "composers"})
    EXPECT_FALSE(ItemKeyOfFieldName(unknown)) << unknown;
}

}  // namespace
}  // namespace tagforge::tags
