// SPDX-License-Identifier: MIT
// WavPack files: recognition of "wvpk", and reading the real fixtures and
// inputs built in code.
#include "formats/wavpack/wavpack_file.h"

#include <gtest/gtest.h>

#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "support/recognise_cases.h"

namespace tagforge::formats::wavpack {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::WavPackBlock;

TEST(WavPackRecognise, TheMarkerIsWavPack) {
  testing::ExpectRecognised({
      {"wvpk", Text("wvpk"), FileType::kWavPack},
  });
}

TEST(WavPackRead, EveryFixtureMatchesItsManifest) {
  testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kWavPack);
}

TEST(WavPackRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"wavpack_ape_id3v1.wv"});
}

TEST(WavPackRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  testing::ExpectReads({
      {"WavPack with APE and ID3v1", Cat({WavPackBlock(0x410), ape_end, v1}), "ok",
       {TagFormat::kId3v1, TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"WavPack of an unknown version", WavPackBlock(0x300), "WavPack: \"Unsupported stream version\""},
      {"WavPack block longer than the file", WavPackBlock(0x410, 5000), "WavPack: \"Truncated block\""},
  });
}

}  // namespace
}  // namespace tagforge::formats::wavpack
