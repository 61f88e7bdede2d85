// SPDX-License-Identifier: MIT
// The containers' rows: tag formats per file type, the primary tag, and that
// each row is sound and the row of its type.
#include "formats/container.h"

#include <gtest/gtest.h>

namespace tagforge::formats {
namespace {

using F = tags::TagFormat;
using T = formats::FileType;

TEST(Containers, FormatsAndPrimaryOfEveryType) {
  struct Case {
    T type;
    std::vector<F> formats;
    F primary;
  };
  const Case cases[] = {
      {T::kAac, {F::kId3v2, F::kId3v1}, F::kId3v2},
      {T::kAiff, {F::kAiffText, F::kId3v2}, F::kId3v2},
      {T::kApe, {F::kId3v1, F::kId3v2, F::kApe}, F::kApe},
      {T::kFlac, {F::kId3v2, F::kVorbisComments}, F::kVorbisComments},
      {T::kMpeg, {F::kId3v2, F::kId3v1, F::kApe}, F::kId3v2},
      {T::kMp4, {F::kMp4Ilst}, F::kMp4Ilst},
      {T::kMpc, {F::kId3v2, F::kId3v1, F::kApe}, F::kApe},
      {T::kOpus, {F::kVorbisComments}, F::kVorbisComments},
      {T::kVorbis, {F::kVorbisComments}, F::kVorbisComments},
      {T::kSpeex, {F::kVorbisComments}, F::kVorbisComments},
      {T::kWav, {F::kRiffInfo, F::kId3v2}, F::kId3v2},
      {T::kWavPack, {F::kId3v1, F::kApe}, F::kApe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(formats::FileTypeName(c.type)));
    auto formats = FormatsOf(c.type);
    EXPECT_EQ(std::vector<F>(formats.begin(), formats.end()), c.formats);
    EXPECT_EQ(PrimaryFormatOf(c.type), c.primary);
  }
}

// The table is made from the list of types; each row, defined in its
// folder, must be the row of the type it stands for.
TEST(Containers, EveryRowIsTheRowOfItsType) {
  for (T type : kFileTypes) {
    SCOPED_TRACE(std::string(formats::FileTypeName(type)));
    const Container& row = ContainerOf(type);
    EXPECT_EQ(row.type, type);
    EXPECT_TRUE(IsSound(row, row.count));
    EXPECT_NE(row.probe, nullptr);
    EXPECT_NE(row.read, nullptr);
    for (const FormatPlace& place : row.formats()) EXPECT_NE(place.write, nullptr);
  }
}

}  // namespace
}  // namespace tagforge::formats
