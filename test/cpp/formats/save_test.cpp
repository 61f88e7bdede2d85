// SPDX-License-Identifier: MIT
// The save procedure end to end on byte streams built in code: the formats
// each file type accepts, streams of no type, and a file on disk that a save
// shrinks. What one container's writers make is tested in its folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "io/file_stream.h"
#include "support/byte_builders.h"
#include "support/saves.h"
#include "tags/id3v2/id3v2_tag.h"

namespace tagforge::formats {
namespace {

using tags::TagFormat;
using testing::Bytes;
using testing::Cat;
using testing::Id3v24TitleTag;
using testing::MpegAudio;
using testing::SaveInto;
using testing::Text;
using testing::TitleTag;
using testing::Zeros;

// An untagged MPEG body. Tests copy it or build on it, and compare with it after a save.
const Bytes kAudio = MpegAudio();

// One file type paired with a tag format it must refuse; `name` is printed by each check that
// fails.
struct UnsupportedCase {
  const char* name;
  Bytes file;
  TagFormat format;
};

// Builds the start of an Ogg page: 4 bytes of "OggS" and 24 zeros put the codec name at byte 28.
// "OpusHead" then ends at byte 36, and the resize adds 28 zeros to reach 64. A name over 36 bytes
// would be cut.
Bytes Ogg(std::string_view codec_at_28) {
  Bytes page = Cat({Text("OggS"), Zeros(24), Text(codec_at_28)});
  page.resize(64, 0);
  return page;
}

TEST(SaveTag, RefusesFormatsTheFileTypeDoesNotCarry) {
  // Each body is little more than the marker of its type. That must be enough for recognition,
  // since the expected error is the one for an unsupported tag and not the one for an unknown
  // format. In "\x01vorbis" the escape ends at the v, which is no hex digit, so the text is byte 1
  // and six letters.
  const UnsupportedCase cases[] = {
      {"WavPack/ID3v2", Cat({Text("wvpk"), Zeros(60)}), TagFormat::kId3v2},
      {"Aac/APE", Bytes{0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}, TagFormat::kApe},
      {"Mpeg/Vorbis comments", kAudio, TagFormat::kVorbisComments},
      {"Mpeg/MP4 ilst", kAudio, TagFormat::kMp4Ilst},
      {"Ape/RIFF INFO", Cat({Text("MAC "), Zeros(60)}), TagFormat::kRiffInfo},
      {"Mpc/AIFF text", Cat({Text("MPCK"), Zeros(60)}), TagFormat::kAiffText},
      {"Flac/APE", Cat({Text("fLaC"), Zeros(60)}), TagFormat::kApe},
      {"Flac/ID3v1", Cat({Text("fLaC"), Zeros(60)}), TagFormat::kId3v1},
      {"Mp4/ID3v2", Cat({Bytes{0, 0, 0, 16}, Text("ftypM4A "), Zeros(60)}), TagFormat::kId3v2},
      {"Wav/APE", Cat({Text("RIFF"), Zeros(4), Text("WAVE"), Zeros(60)}), TagFormat::kApe},
      {"Aiff/ID3v1", Cat({Text("FORM"), Zeros(4), Text("AIFF"), Zeros(60)}), TagFormat::kId3v1},
      {"Opus/ID3v2", Ogg("OpusHead"), TagFormat::kId3v2},
      {"Vorbis/APE", Ogg("\x01vorbis"), TagFormat::kApe},
  };
  for (const UnsupportedCase& c : cases) {
    // The save works on a copy, so the last check can show that a refusal changed no byte.
    Bytes file = c.file;
    io::Status status = SaveInto(TitleTag(c.format), file);
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error().Text(), "Attempted to write a tag to a format that does not support it") << c.name;
    EXPECT_EQ(file, c.file) << c.name;
  }
}

TEST(SaveTag, UnrecognisedStreamIsRefused) {
  // No bytes, bytes without a marker, and "ID3" with six zeros: 9 bytes, one short of the 10-byte
  // ID3v2 header.
  for (const Bytes& original : {Bytes{}, Text("plain text, no audio here"), Cat({Text("ID3"), Zeros(6)})}) {
    Bytes file = original;
    io::Status status = SaveInto(TitleTag(TagFormat::kId3v2), file);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().Text(), "No format could be determined from the provided file");
    EXPECT_EQ(file, original);
  }
}

// A file shrinks only if the handle really truncates it.
TEST(SaveTag, ShrinksAFileOnDisk) {
  // The process id keeps test runs that overlap from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tagforge_save_test_" + std::to_string(::getpid()) + ".mp3");
  // Padding over what a save keeps: the new tag gets the standard padding.
  const Bytes original =
      Cat({testing::Id3v2Tag(4, Cat({testing::Id3v24TextFrame("TIT2", "A long title"),
                                     testing::Zeros(tags::id3v2::kMaxKeptPadding + 1)})),
           testing::ForeignId3v2(), kAudio});
  {
    // The block closes the file, so its bytes are written out before the save opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
  }
  {
    // Opened for both, as a save reads the file to recognise it and then writes. The block ends
    // the handle before the file is read back.
    auto stream = io::FileStream::Open(path.string(), io::OpenMode::kReadWrite);
    ASSERT_TRUE(stream.has_value()) << stream.error().Text();
    io::Status status = SaveTag(TitleTag(TagFormat::kId3v2, "T"), *stream);
    ASSERT_TRUE(status.has_value()) << status.error().Text();
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses make this a variable; without them it would declare a function.
  Bytes on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the comparison, so a mismatch leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(on_disk, Cat({Id3v24TitleTag("T"), kAudio}));
}

}  // namespace
}  // namespace tagforge::formats
