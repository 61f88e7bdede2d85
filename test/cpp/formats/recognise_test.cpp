// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "support/byte_builders.h"
#include "support/copying_stream.h"
#include "formats/formats.h"
#include "support/manifest.h"
#include "support/recognise_cases.h"
#include "io/memory_stream.h"

namespace tagforge::formats {
namespace {

using formats::FileType;
using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;

// The first page of an Ogg stream whose packet begins with `packet`.
Bytes OggPage(const Bytes& packet) {
  // The header is zero up to byte 26 apart from the signature. Byte 26 holds the segment count and
  // byte 27 the length of the one segment, so the packet starts at 28 and may have at most 255
  // bytes.
  Bytes page = Text("OggS");
  page.resize(26, 0);
  page.push_back(1);  // one segment
  page.push_back(static_cast<uint8_t>(packet.size()));
  page = Cat({page, packet});
  // A short packet would leave the page under the 36 bytes that recognition needs: the 7 bytes of
  // the Vorbis marker end at 35. Padding to 40 makes the packet's content decide, not the page
  // length.
  page.resize(std::max<size_t>(page.size(), 40), 0);
  return page;
}

// The id is at 0, the size at 4 and the form type at 8. The size stays zero, so the rows built
// this way also show that recognition does not depend on it.
Bytes WithSize(std::string_view id, std::string_view form) { return Cat({Text(id), Zeros(4), Text(form)}); }

// The signatures of each container alone are tested in its folder; these are
// the cases where probes meet or the driver steps over ID3v2 tags.
std::vector<testing::RecogniseCase> Cases() {
  const Bytes tag = testing::Id3v24Title("t");
  return {
      {"empty", {}, std::nullopt},
      {"one 0xFF byte", {0xFF}, std::nullopt},
      {"FF FB is MPEG", {0xFF, 0xFB, 0x90, 0x00}, FileType::kMpeg},
      {"FF E3 is MPEG", {0xFF, 0xE3}, FileType::kMpeg},
      {"FF F7 has layer bits: MPEG", {0xFF, 0xF7}, FileType::kMpeg},
      {"FF below E0 falls back to ftyp", Cat({{0xFF, 0x10, 0, 0}, Text("ftypM4A ")}), FileType::kMp4},
      {"FF below E0 without fallback", {0xFF, 0xD0, 0, 0}, std::nullopt},
      {"AIFF", WithSize("FORM", "AIFF"), FileType::kAiff},
      {"AIFC", WithSize("FORM", "AIFC"), FileType::kAiff},
      {"FORM of another kind, no fallback", Text("FORMftypAIFX"), std::nullopt},
      {"short FORM falls back", Text("FORMftyp"), FileType::kMp4},
      {"Ogg Vorbis", OggPage(Cat({{0x01}, Text("vorbis")})), FileType::kVorbis},
      {"Ogg Opus", OggPage(Text("OpusHead")), FileType::kOpus},
      {"Ogg Speex", OggPage(Text("Speex   1.2")), FileType::kSpeex},
      {"Ogg FLAC", OggPage(Cat({{0x7F}, Text("FLAC")})), std::nullopt},
      {"Ogg page under 36 bytes", Text("OggS"), std::nullopt},
      {"RIFF WAVE", WithSize("RIFF", "WAVE"), FileType::kWav},
      {"RIFF AVI, no fallback", Cat({Text("RIFFftypAVI "), Zeros(20)}), std::nullopt},
      {"fLaC", Text("fLaC"), FileType::kFlac},
      {"ftyp", Cat({{0, 0, 0, 0x20}, Text("ftypisom")}), FileType::kMp4},
      {"plain text", Text("hello world\n"), std::nullopt},
      {"ID3 in 9 bytes", Cat({Text("ID3"), {4, 0, 0, 0, 0, 0}}), std::nullopt},
      {"ID3v2 then fLaC", Cat({tag, Text("fLaC")}), FileType::kFlac},
      {"ID3v2, 500 zeros, MPEG", Cat({tag, Zeros(500), testing::MpegFrames(2)}), FileType::kMpeg},
      {"ID3v2, 1023 zeros, MPEG", Cat({tag, Zeros(1023), testing::MpegFrames(2)}), FileType::kMpeg},
      {"ID3v2, 1024 zeros, MPEG", Cat({tag, Zeros(1024), testing::MpegFrames(2)}), std::nullopt},
      {"ID3v2, 2000 zeros, MPEG", Cat({tag, Zeros(2000), testing::MpegFrames(2)}), std::nullopt},
      {"ID3v2 then nothing", tag, std::nullopt},
      {"ID3v2 size past the end", Cat({Text("ID3"), {4, 0, 0, 0x7F, 0x7F, 0x7F}, Zeros(20)}), std::nullopt},
      {"ID3v2 of version 5 then MPEG", Cat({testing::Id3v2Tag(5, Zeros(20)), testing::MpegFrames(2)}),
       FileType::kMpeg},
      // The footer of an ID3v2.4 tag is stepped over too; counting without it
      // would land on "3DI" and find no marker.
      {"ID3v2 with footer then fLaC", Cat({testing::Id3v2Tag(4, Zeros(8), 0x10), Text("fLaC")}), FileType::kFlac},
      // A second tag larger than the sync search is stepped over as a whole.
      {"two ID3v2 tags then MPEG",
       Cat({tag, testing::Id3v2Tag(3, Zeros(3000)), testing::MpegFrames(2)}), FileType::kMpeg},
      {"two ID3v2 tags then MAC", Cat({tag, tag, Text("MAC ")}), FileType::kApe},
  };
}

TEST(Recognise, DecidesEachCaseAndRestoresThePosition) { testing::ExpectRecognised(Cases()); }

// A stream whose reads fail once the position reaches `fail_at`.
class FailingStream final : public tagforge::testing::CopyingStream {
 public:
  // Only reading is replaced, so seeking to and beyond `fail_at` is still possible and the error
  // appears when bytes are asked for there.
  FailingStream(Bytes bytes, uint64_t fail_at) : CopyingStream(std::move(bytes)), fail_at_(fail_at) {}
  io::Result<size_t> Read(std::span<uint8_t> out) override {
    // The position is checked only before a read. One that starts earlier succeeds even if it runs
    // across `fail_at`, so the first bytes at 0 can be read while the next read behind the tag
    // fails.
    if (*inner_.Position() >= fail_at_) return io::Error::Io("Input/output error (os error 5)");
    return inner_.Read(out);
  }

 private:
  uint64_t fail_at_;
};

TEST(Recognise, ReportsReadFailuresRatherThanNone) {
  // The second case fails exactly at the end of the ID3v2 tag, where the search for the audio type
  // begins. Treating that error as the end of the data would give "none" instead.
  const Bytes tagged = Cat({testing::Id3v24Title("t"), testing::MpegFrames(2)});
  struct {
    const char* name;
    uint64_t fail_at;
  } cases[] = {{"first bytes", 0}, {"behind the ID3v2 tag", testing::Id3v24Title("t").size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingStream stream(tagged, c.fail_at);
    auto found = Recognise(stream);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().Text(), "Input/output error (os error 5)");
    // The position is restored on the error path too; in the second case the stream had already
    // moved past the tag.
    EXPECT_EQ(*stream.Position(), 0u);
  }
}

TEST(Recognise, RecognisesEveryFixtureAsTheManifestSays) {
  // Fixtures of type null that are still recognised (reading them must fail
  // instead) say so in their notes; the rest must not be recognised at all.
  // Every type of the list must be recognised in a real file at least once.
  const std::map<std::string, FileType, std::less<>> recognised_but_broken = {
      {"null_id3v2_version5.mp3", FileType::kMpeg},
      {"null_mp4_no_moov.mp4", FileType::kMp4},
      {"null_flac_truncated.flac", FileType::kFlac},
  };
  std::set<FileType> seen;
  for (const testing::Json& entry : testing::Manifest().array) {
    const std::string& file = entry["file"].text;
    SCOPED_TRACE(file);
    io::MemoryStream stream(testing::LoadFixture(file));
    ASSERT_EQ(*stream.Length(), static_cast<uint64_t>(entry["bytes"].number));
    auto found = Recognise(stream);
    ASSERT_TRUE(found.has_value()) << found.error().Text();
    std::string expected = entry["type"].is_null() ? "none" : entry["type"].text;
    if (auto it = recognised_but_broken.find(file); it != recognised_but_broken.end())
      expected = formats::FileTypeName(it->second);
    EXPECT_EQ(testing::TypeName(*found), expected);
    if (*found && !entry["type"].is_null()) seen.insert(**found);
  }
  for (FileType type : kFileTypes) EXPECT_TRUE(seen.contains(type)) << "no fixture of " << FileTypeName(type);
}

}  // namespace
}  // namespace tagforge::formats
