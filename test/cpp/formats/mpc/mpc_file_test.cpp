// SPDX-License-Identifier: MIT
// Musepack files: recognition of "MP+" and "MPCK", and reading the real
// fixtures and inputs built in code.
#include "formats/mpc/mpc_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/byte_builders.h"
#include "support/mpeg_family_fixtures.h"
#include "support/read_cases.h"
#include "support/recognise_cases.h"

namespace tagforge::formats::mpc {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Sv7Header;
using testing::Sv8Stream;
using testing::Text;

Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); }

TEST(MpcRecognise, StreamMarkersAreMusepack) {
  const Bytes tag = testing::Id3v24Title("t");
  testing::ExpectRecognised({
      {"two bytes of M", Text("MP"), std::nullopt},
      {"MPCK", Text("MPCKSH"), FileType::kMpc},
      {"MP+", Text("MP+\x17"), FileType::kMpc},
      {"ID3v2 then MP+", Cat({tag, Text("MP+\x07")}), FileType::kMpc},
      {"ID3v2 then MPCK", Cat({tag, Text("MPCK")}), FileType::kMpc},
  });
}

TEST(MpcRead, EveryFixtureMatchesItsManifest) { testing::ExpectFamilyFixturesMatchTheirManifest(FileType::kMpc); }

TEST(MpcRead, CutShortFixturesFailOrReadTheSameLeadingTag) {
  testing::ExpectCutShortFixturesFailOrReadTheSameLeadingTag({"mpc_sv8_ape.mpc", "mpc_sv7_synthetic.mpc"});
}

TEST(MpcRead, PlacesAndFaultsOfInputsBuiltInCode) {
  const Bytes id3 = testing::Id3v24Title("lead");
  const Bytes ape_end = testing::ForeignApeTag({{"Title", "end"}});
  const Bytes v1 = testing::Id3v1Tag("one");
  const Bytes sv7 = Sv7Header(0x17);
  testing::ExpectReads({
      {"Musepack SV7", Cat({sv7, ape_end}), "ok", {TagFormat::kApe}, {{TagFormat::kApe, "end"}}},
      {"Musepack SV7 of another version", Sv7Header(0x16), "Mpc: \"Expected stream version 7\""},
      {"Musepack SV7 cut short", Cut(sv7, 20), "Mpc: \"Truncated stream header\""},
      {"Musepack SV8 behind ID3v2", Cat({id3, Sv8Stream(8), v1}), "ok", {TagFormat::kId3v2, TagFormat::kId3v1}},
      {"Musepack SV8 of another version", Sv8Stream(9), "Mpc: \"Expected stream version 8\""},
      {"Musepack SV8 without a stream header", Cat({Text("MPCKSE"), {3}}), "Mpc: \"Missing stream header packet\""},
  });
}

}  // namespace
}  // namespace tagforge::formats::mpc
