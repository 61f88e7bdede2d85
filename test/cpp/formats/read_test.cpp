// SPDX-License-Identifier: MIT
// Reading by type: a stream of no type, the fixtures that must not be read,
// and an input that every type of the MPEG family carrying ID3v2 must refuse.
// What one container reads is tested in its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/container.h"
#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/manifest.h"
#include "support/read_cases.h"

namespace tagforge::formats {
namespace {

using formats::FileType;
using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;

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

TEST(Read, FixturesThatMustNotBeReadFail) {
  for (const testing::Json& entry : testing::Manifest().array) {
    if (!entry["type"].is_null()) continue;
    const std::string& file = entry["file"].text;
    SCOPED_TRACE(file);
    EXPECT_FALSE(testing::RecogniseAndRead(testing::LoadFixture(file)).has_value());
  }
}

TEST(Read, NoRecognisedTypeIsTheUnrecognisedFormatError) {
  io::MemoryStream stream(testing::MpegFrames(2));
  EXPECT_EQ(testing::ReadOutcome(Read(stream, std::nullopt)), "No format could be determined from the provided file");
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
