// SPDX-License-Identifier: MIT
// The save procedure end to end on byte streams built in code: recognition
// again before each save, the accepted-format table, remove-only ID3v2,
// Musepack's refusal, and the exact bytes that MPEG-family saves produce.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "support/byte_builders.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "tags/ape/ape_tag.h"
#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::formats {
namespace {

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using formats::FileType;
using tags::TagFormat;
using testing::ApeTag;
using testing::Bytes;
using testing::Cat;
using testing::Id3v1Tag;
using testing::Id3v23TextFrame;
using testing::Id3v24TextFrame;
using testing::Id3v2Tag;
using testing::MpegAudio;
using testing::Text;
using testing::Zeros;

const Bytes kAudio = MpegAudio();

GenericTag TagWith(TagFormat format, std::initializer_list<Item> items) {
  GenericTag tag(format);
  for (const Item& item : items) tag.PushItem(item);
  return tag;
}

GenericTag TitleTag(TagFormat format, std::string title = "Hello") {
  return TagWith(format, {Item::Text(ItemKey::kTitle, std::move(title))});
}

// What the writer makes of a tag holding one title: header, the TIT2 frame,
// 1024 bytes of padding.
Bytes Id3v24TitleTag(std::string_view title) {
  return Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", title), Zeros(1024)}));
}

// A leading ID3v2 tag as other taggers leave it.
const Bytes kForeignId3v2 = Id3v2Tag(3, Cat({Id3v23TextFrame("TIT2", "Old"), Zeros(64)}));

io::Status Save(const GenericTag& tag, Bytes& bytes) {
  io::MemoryStream stream(bytes);
  // The procedure starts from byte 0 wherever the stream was left.
  EXPECT_TRUE(stream.Seek(io::SeekFrom::kEnd, 0).has_value());
  io::Status status = SaveTag(tag, stream);
  bytes = stream.bytes();
  return status;
}

TEST(SaveTag, Id3v2TitleIntoUntaggedMp3IsExact) {
  Bytes file = kAudio;
  ASSERT_TRUE(Save(TitleTag(TagFormat::kId3v2), file).has_value());
  const Bytes expected = Cat({Text("ID3"), Bytes{4, 0, 0, 0, 0, 0x08, 0x10},  // 16 + 1024 = 0x410
                              Text("TIT2"), Bytes{0, 0, 0, 6, 0, 0, 3}, Text("Hello"), Zeros(1024), kAudio});
  EXPECT_EQ(file, expected);

  Bytes again = file;
  ASSERT_TRUE(Save(TitleTag(TagFormat::kId3v2), again).has_value());
  EXPECT_EQ(again, expected);
}

TEST(SaveTag, Id3v2ForAacReplacesLeadingTags) {
  const Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0xDE, 0x02, 0x00};
  Bytes file = Cat({kForeignId3v2, Id3v2Tag(4, Id3v24TextFrame("TPE1", "Second")), adts});
  ASSERT_TRUE(Save(TitleTag(TagFormat::kId3v2, "T"), file).has_value());
  EXPECT_EQ(file, Cat({Id3v24TitleTag("T"), adts}));
}

TEST(SaveTag, Id3v2UrlOutsideLatin1IsLeftOut) {
  Bytes file = kAudio;
  GenericTag tag = TitleTag(TagFormat::kId3v2);
  tag.PushItem(Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}});
  ASSERT_TRUE(Save(tag, file).has_value());
  EXPECT_EQ(file, Cat({Id3v24TitleTag("Hello"), kAudio}));

  // With nothing else to write, no tag at all.
  Bytes only_url = kAudio;
  ASSERT_TRUE(Save(TagWith(TagFormat::kId3v2, {Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}}}),
                   only_url)
                  .has_value());
  EXPECT_EQ(only_url, kAudio);
}

TEST(SaveTag, Id3v1TitleIsCutTo30BytesWithEmptyTrackAndGenre) {
  Bytes file = kAudio;
  ASSERT_TRUE(Save(TitleTag(TagFormat::kId3v1, "0123456789012345678901234567890123456789"), file).has_value());
  Bytes expected_tag = Cat({Text("TAG"), Text("012345678901234567890123456789"), Zeros(30 + 30 + 4 + 28),
                            Bytes{0, 0, 255}});
  EXPECT_EQ(file, Cat({kAudio, expected_tag}));

  // An empty ID3v1 tag takes the 128 bytes off again.
  ASSERT_TRUE(Save(GenericTag(TagFormat::kId3v1), file).has_value());
  EXPECT_EQ(file, kAudio);
}

// Reading turns each stored tag into a generic tag; saving them back in the
// order a tagged file holds them must leave the untouched formats as they
// were, byte for byte.
TEST(SaveTag, ClearingId3v2KeepsApeAndId3v1) {
  const Bytes ape = ApeTag({{"Title", "Ape title"}, {"Artist", "Ape artist"}});
  const Bytes id3v1 = Id3v1Tag("v1 title", 7, 12);
  const Bytes original = Cat({Id3v24TitleTag("v2 title"), kAudio, ape, id3v1});

  io::MemoryStream source(original);
  const std::span<const uint8_t> bytes(original);
  GenericTag id3v1_tag = tags::id3v1::ToGeneric(bytes.subspan(bytes.size() - 128));
  auto footer = tags::ape::ParseFooter(bytes.subspan(bytes.size() - 128 - 32, 32));
  ASSERT_TRUE(footer.has_value());
  auto items = tags::ape::ParseItems(bytes.subspan(bytes.size() - 128 - ape.size() + 32, ape.size() - 64), *footer);
  ASSERT_TRUE(items.has_value());
  GenericTag ape_tag = tags::ape::ToGeneric(*items);

  Bytes file = original;
  for (const GenericTag* tag : {&id3v1_tag, &ape_tag}) ASSERT_TRUE(Save(*tag, file).has_value());
  EXPECT_EQ(file, original);
  ASSERT_TRUE(Save(GenericTag(TagFormat::kId3v2), file).has_value());
  EXPECT_EQ(file, Cat({kAudio, ape, id3v1}));
}

// What a clear leaves when something stood between the leading ID3v2 tag and
// the first frame: the file must stay an MPEG file that reads, with the APE
// tag that was read (from in front of the audio) now at the end.
TEST(SaveTag, ClearingTakesWhatStoodBehindTheLeadingTagWithIt) {
  const Bytes ape = ApeTag({{"Title", "Lead"}});
  struct Case {
    const char* name;
    Bytes between;
    Bytes after;
  };
  const Case cases[] = {
      {"zeros and other bytes", Cat({Zeros(8), Text("MAC "), Zeros(3)}), kAudio},
      {"bytes that start like an MP4 box", Cat({Bytes{0, 0, 0, 8}, Text("ftypM4A ")}), kAudio},
      {"bytes that start like a tag", Cat({Text("ID3"), Bytes{9, 0, 0}}), kAudio},
      {"a leading APE tag", ape, Cat({kAudio, ape})},
  };
  for (const Case& c : cases) {
    const Bytes original = Cat({kForeignId3v2, c.between, kAudio});
    io::MemoryStream source(original);
    auto read = Read(source, Recognise(source).value());
    ASSERT_TRUE(read.has_value()) << c.name;
    read->InsertTag(GenericTag(TagFormat::kId3v2));
    io::MemoryStream saved(original);
    auto plan = PlanSaves(*read, saved);
    ASSERT_TRUE(plan.has_value()) << c.name << ": " << plan.error().Text();
    ASSERT_TRUE(ApplyInPlace(*plan, saved).has_value()) << c.name;
    EXPECT_EQ(saved.bytes(), c.after) << c.name;
    io::MemoryStream again(saved.bytes());
    auto type = Recognise(again);
    ASSERT_TRUE(type.has_value() && type->has_value()) << c.name;
    EXPECT_EQ(**type, formats::FileType::kMpeg) << c.name;
    EXPECT_TRUE(Read(again, *type).has_value()) << c.name;
  }
}

// The last 128 bytes of a short Musepack file may begin "TAG" inside its
// stream header: reading takes no ID3v1 tag from there, and neither does a
// save, so the APE tag goes behind the header, not into it.
TEST(SaveTag, NoEndTagIsTakenFromInsideTheStreamHeader) {
  Bytes body = testing::Sv7Header(0x17);
  body[20] = 'T', body[21] = 'A', body[22] = 'G';
  body.resize(148, 0x5A);  // the last 128 bytes start at 20
  {
    io::MemoryStream stream(body);
    auto read = Read(stream, FileType::kMpc);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_TRUE(read->tags.empty());
  }
  Bytes file = body;
  ASSERT_TRUE(Save(TitleTag(TagFormat::kApe, "A"), file).has_value());
  EXPECT_EQ(file, Cat({body, ApeTag({{"Title", "A"}})}));
  io::MemoryStream saved(file);
  auto again = Read(saved, FileType::kMpc);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  ASSERT_EQ(again->tags.size(), 1u);
  EXPECT_EQ(again->tags[0].FirstText(ItemKey::kTitle), "A");
}

struct RemoveOnlyCase {
  const char* name;
  Bytes body;  // what follows the leading ID3v2 tag
};

TEST(SaveTag, Id3v2IsRemoveOnlyInApeAndFlac) {
  const RemoveOnlyCase cases[] = {
      {"Ape", testing::MacHeader()},
      {"Flac", Cat({Text("fLaC"), Bytes{0x80, 0, 0, 0x22}, Zeros(34)})},
  };
  for (const RemoveOnlyCase& c : cases) {
    Bytes file = Cat({kForeignId3v2, Id3v2Tag(4, Id3v24TextFrame("TALB", "Second")), c.body});
    ASSERT_TRUE(Save(TitleTag(TagFormat::kId3v2), file).has_value()) << c.name;
    EXPECT_EQ(file, c.body) << c.name;
  }
}

TEST(SaveTag, MusepackRefusesId3v2WithFramesAndRemovesAnEmptyOne) {
  const Bytes mpc = testing::Sv8Stream(8);
  const Bytes original = Cat({kForeignId3v2, mpc});

  Bytes file = original;
  io::Status refused = Save(TitleTag(TagFormat::kId3v2), file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "Attempted to write a tag to a format that does not support it");
  EXPECT_EQ(file, original);

  // A tag whose only item makes no frame counts as empty.
  GenericTag no_frames =
      TagWith(TagFormat::kId3v2, {Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}}});
  ASSERT_TRUE(Save(no_frames, file).has_value());
  EXPECT_EQ(file, mpc);
}

TEST(SaveTag, ApeGoesToTheEndOfEveryApeCarrier) {
  const Bytes id3v1 = Id3v1Tag("v1");
  const Bytes bodies[] = {
      kAudio,
      testing::MacHeader(),
      testing::Sv8Stream(8),
      testing::WavPackBlock(0x410),
  };
  for (const Bytes& body : bodies) {
    Bytes file = Cat({body, Id3v1Tag("v1")});
    ASSERT_TRUE(Save(TitleTag(TagFormat::kApe, "A"), file).has_value());
    EXPECT_EQ(file, Cat({body, ApeTag({{"Title", "A"}}), id3v1}));
  }
}

TEST(SaveTag, AnApeHeaderWhereAnId3v1TagWouldStartIsNoId3v1Tag) {
  // 32 + (8 + "Title" + 1 + 53) + 32 = 131 bytes: the "TAG" inside the
  // header's "APETAGEX" stands exactly 128 bytes before the end.
  const std::string title(53, 't');
  const Bytes body = testing::WavPackBlock(0x410);
  const Bytes tagged = Cat({body, ApeTag({{"Title", title}})});
  ASSERT_EQ(tagged.size() - body.size(), 131u);
  Bytes file = body;
  ASSERT_TRUE(Save(TitleTag(TagFormat::kApe, title), file).has_value());
  ASSERT_EQ(file, tagged);
  // The next saves find that tag where it is: the same APE tag again, and an
  // empty ID3v1 tag that has nothing to cut.
  ASSERT_TRUE(Save(TitleTag(TagFormat::kApe, title), file).has_value());
  EXPECT_EQ(file, tagged);
  ASSERT_TRUE(Save(GenericTag(TagFormat::kId3v1), file).has_value());
  EXPECT_EQ(file, tagged);
}

struct UnsupportedCase {
  const char* name;
  Bytes file;
  TagFormat format;
};

Bytes Ogg(std::string_view codec_at_28) {
  Bytes page = Cat({Text("OggS"), Zeros(24), Text(codec_at_28)});
  page.resize(64, 0);
  return page;
}

TEST(SaveTag, RefusesFormatsTheFileTypeDoesNotCarry) {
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
    Bytes file = c.file;
    io::Status status = Save(TitleTag(c.format), file);
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error().Text(), "Attempted to write a tag to a format that does not support it") << c.name;
    EXPECT_EQ(file, c.file) << c.name;
  }
}

TEST(SaveTag, UnrecognisedStreamIsRefused) {
  for (const Bytes& original : {Bytes{}, Text("plain text, no audio here"), Cat({Text("ID3"), Zeros(6)})}) {
    Bytes file = original;
    io::Status status = Save(TitleTag(TagFormat::kId3v2), file);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().Text(), "No format could be determined from the provided file");
    EXPECT_EQ(file, original);
  }
}

// A file shrinks only if the handle really truncates it.
TEST(SaveTag, ShrinksAFileOnDisk) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tagforge_save_test_" + std::to_string(::getpid()) + ".mp3");
  const Bytes original = Cat({Id3v24TitleTag("A long title that takes room"), kForeignId3v2, kAudio});
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
  }
  {
    auto stream = io::FileStream::Open(path.string(), io::OpenMode::kReadWrite);
    ASSERT_TRUE(stream.has_value()) << stream.error().Text();
    io::Status status = SaveTag(TitleTag(TagFormat::kId3v2, "T"), *stream);
    ASSERT_TRUE(status.has_value()) << status.error().Text();
  }
  std::ifstream in(path, std::ios::binary);
  Bytes on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  EXPECT_EQ(on_disk, Cat({Id3v24TitleTag("T"), kAudio}));
}

}  // namespace
}  // namespace tagforge::formats
