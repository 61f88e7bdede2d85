// SPDX-License-Identifier: MIT
// Tags written by real taggers (and two hand-built ones for 2.2 and
// compressed frames): what reading gives, and that a save of the unchanged
// tag reads back the same. Expected values are what another reader sees in
// these files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "id3v2_builder.h"

namespace tagforge::tags::id3v2 {
namespace {

using namespace testing;  // NOLINT

// Reads sample files from the fixture directory and checks the ID3v2 tags at their start.
// LeadingTags cuts the tags out of a file, ParseAll merges them into one generic tag, and the
// result is compared with the expected Lines. The same tag is then rendered and parsed again,
// which must lose nothing. A last test hands a rendered tag to mutagen through a temporary file
// and a Python process and compares what it prints.
Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TAGFORGE_FIXTURES) + "/" + name, std::ios::binary);
  // An unreadable file records a failure but does not stop the test; the Bytes returned are then
  // empty and LeadingTags finds no tag in them.
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The leading tags, each sliced out by its own header.
std::vector<Bytes> LeadingTags(const Bytes& file) {
  std::vector<Bytes> tags;
  size_t at = 0;
  while (at < file.size()) {
    // The first bytes that are no tag header, normally the start of the audio, end the list.
    auto h = ParseHeader(std::span(file).subspan(at));
    if (!h.has_value()) break;
    // TotalSize counts the header as well as the body, so the next tag starts right here. In
    // mp3_two_id3v2.mp3 the first tag spans 0 to 103 and the second 103 to 173.
    size_t end = at + static_cast<size_t>(h->TotalSize());
    EXPECT_LE(end, file.size());
    tags.emplace_back(file.data() + at, file.data() + end);
    at = end;
  }
  return tags;
}

// The spans only view the vectors in tags, which therefore have to outlive the call; their order
// is the merge order, later tags winning.
io::Result<GenericTag> ParseAll(const std::vector<Bytes>& tags) {
  return ParseTags(std::vector<std::span<const uint8_t>>(tags.begin(), tags.end()));
}

// One file with the byte length of each leading tag in file order, and the Lines expected once
// those tags are merged.
struct FixtureCase {
  const char* file;
  std::vector<size_t> tag_lengths;
  std::vector<std::string> lines;
};

std::vector<FixtureCase> Cases() {
  // Eight copies of 26 characters make 208, more than the 201 bytes of the whole tag, so the
  // comment can only match if its frame was really inflated.
  std::string compressed_comment;
  for (int i = 0; i < 8; ++i) compressed_comment += "Compressed comment frame. ";
  return {
      {"mp3_id3v24.mp3",
       {524},
       {"Title=Caf\xC3\xA9 \xC3\x98resund", "Track artist=Mara Quinlan", "Track number=3", "Track total=12",
        "Album=Harbour Lights", "Disc number=1", "Disc total=2", "Recording date=2019-04-12", "Genre=Folk",
        "Album artist=The Quay Ensemble", "Comment[eng|note]=Recorded at the pier", "Track artists=Mara Quinlan",
        "Track artists=Tobias Wren"}},
      {"mp3_id3v23_tyer_tdat_time.mp3",
       {536},
       {"Title=Ebb and Flow", "Track artist=Mara Quinlan", "Album=Harbour Lights", "Recording date=1999-05-03T12:30",
        "Genre=Rock", "Track number=11", "Comment[eng|session]=Second take"}},
      {"mp3_id3v23_apic_front_back.mp3",
       {3462},
       {"Title=Two Covers", "Track artist=Mara Quinlan", "Album=Harbour Lights", "pic:4/image/jpeg/Back/325",
        "pic:3/image/png/Front/2812"}},
      {"mp3_id3v23_compressed.mp3",
       {201},
       {"Title=Squeezed Title", "Track artist=Mara Quinlan", "Comment[eng|]=" + compressed_comment}},
      {"mp3_id3v22.mp3",
       {348},
       {"Title=Old Format", "Track artist=Mara Quinlan", "Album=Harbour Lights", "Recording date=2001",
        "Track number=2", "Track total=8", "Genre=Jazz", "Comment[eng|]=Version 2.2 tag", "pic:3/image/png/cover/175"}},
      {"mp3_tcon_number.mp3",
       {88},
       {"Title=Numbered Genre", "Track artist=Mara Quinlan", "Track number=9", "Genre=Leftfield"}},
      // The second tag's title replaces the first's.
      {"mp3_two_id3v2.mp3",
       {103, 70},
       {"Title=Second Tag Title", "Track artist=Mara Quinlan", "Album=Harbour Lights", "Genre=Folk"}},
  };
}

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Works in two halves: the file's tags against the table, then the parsed tag against its own
// rendered and reparsed form.
TEST_P(FixtureTest, ReadsAndRoundTrips) {
  const FixtureCase& c = GetParam();
  auto tags = LeadingTags(ReadFixture(c.file));
  std::vector<size_t> lengths;
  for (const Bytes& t : tags) lengths.push_back(t.size());
  // Checked before parsing, so that a wrong cut is reported as such and not as odd items.
  ASSERT_EQ(lengths, c.tag_lengths);
  auto tag = ParseAll(tags);
  ASSERT_TRUE(tag.has_value()) << tag.error().Text();
  EXPECT_EQ(Lines(*tag), c.lines);

  auto rendered = RenderTag(*tag);
  ASSERT_TRUE(rendered.has_value()) << rendered.error().Text();
  auto again = Parse(*rendered);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  // Saving moves TRCK and TPOS to the front; nothing else changes.
  auto before = Lines(*tag), after = Lines(*again);
  // Sorting takes the order of items out of the comparison but still notices lost, added or
  // doubled lines.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  // Lines shows just the size of a picture, so the pictures are compared whole as well, here with
  // their order.
  EXPECT_EQ(again->pictures(), tag->pictures());
  // A second save has to give the same bytes: whatever the first one reordered is settled by then.
  EXPECT_EQ(RenderTag(*again).value(), *rendered);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "mp3_id3v22.mp3"
// becomes "mp3_id3v22_mp3".
INSTANTIATE_TEST_SUITE_P(Id3v2, FixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param_info) {
  std::string n = param_info.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Id3v2Fixture, PictureBytesAreTheImages) {
  struct {
    const char* file;
    std::vector<const char*> images;
  } cases[] = {
      {"mp3_id3v23_apic_front_back.mp3", {"images/baseline.jpg", "images/cover_rgba_600.png"}},
      {"mp3_id3v22.mp3", {"images/indexed16.png"}},
  };
  for (const auto& c : cases) {
    auto tag = ParseAll(LeadingTags(ReadFixture(c.file)));
    ASSERT_TRUE(tag.has_value()) << tag.error().Text();
    // Has to stop the test on a mismatch, since the loop below indexes pictures() by the number of
    // images.
    ASSERT_EQ(tag->pictures().size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); ++i)
      EXPECT_EQ(tag->pictures()[i].data, ReadFixture(c.images[i])) << c.file << " " << i;
  }
}

// An independent reader must see what we wrote. Needs a Python with mutagen:
// TAGFORGE_PYTHON names the interpreter (default Debian's, which has
// python3-mutagen, rather than whatever python3 comes first on PATH);
// skipped without.
TEST(Id3v2Oracle, MutagenReadsRenderedTag) {
  const char* py_env = std::getenv("TAGFORGE_PYTHON");
  std::string python = py_env != nullptr ? py_env : "/usr/bin/python3";
  if (std::system((python + " -c 'import mutagen' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no mutagen for " << python;

  Bytes file = ReadFixture("mp3_tcon_number.mp3");
  // The fixture's own tag is 88 bytes long, as its row in Cases says; what follows is the audio
  // that the rendered tag is put in front of.
  Bytes audio(file.begin() + 88, file.end());
  GenericTag tag(TagFormat::kId3v2);
  tag.PushItem(Item::Text(ItemKey::kTitle, "Caf\xC3\xA9"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "A"));
  // A second item under the same key: both must land in one TPE1 frame with two values.
  tag.PushItem(Item::Text(ItemKey::kTrackArtist, "B"));
  tag.PushItem(Item::Text(ItemKey::kTrackNumber, "3"));
  // Number and total are separate items here but share one TRCK frame, "3/12".
  tag.PushItem(Item::Text(ItemKey::kTrackTotal, "12"));
  tag.PushItem(Item::Text(ItemKey::kRecordingDate, "2021-06-01"));
  tag.PushItem(Item::Text(ItemKey::kTrackArtists, "A"));
  tag.PushItem(Item::Text(ItemKey::kComment, "hello"));
  Picture p;
  p.type_code = 3;
  p.mime = MimeType::FromText("image/png");
  p.data = ReadFixture("images/indexed16.png");
  tag.pictures().push_back(p);
  auto rendered = RenderTag(tag);
  ASSERT_TRUE(rendered.has_value());

  // The process id keeps test runs going on at the same time from writing to the same file.
  auto path = std::filesystem::temp_directory_path() / ("tagforge_id3v2_oracle_" + std::to_string(::getpid()) + ".mp3");
  {
    // The enclosing block closes the stream, which flushes it before Python opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rendered->data()), static_cast<std::streamsize>(rendered->size()));
    out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
  }
  std::string script =
      "import sys, mutagen.id3 as m\n"
      "t = m.ID3(sys.argv[1])\n"
      "print(t.version)\n"
      "for f in t.values():\n"
      "    if f.FrameID == 'APIC': print('APIC', f.mime, int(f.type), len(f.data))\n"
      "    elif f.FrameID == 'COMM': print('COMM', f.lang, repr(f.desc), f.text)\n"
      "    elif f.FrameID == 'TXXX': print('TXXX', f.desc, f.text)\n"
      "    else: print(f.FrameID, [str(x) for x in f.text])\n";
  // The script has newlines and single quotes of its own, so it travels in an environment
  // variable; the double quotes around it make the shell pass it on as one argument.
  std::string cmd = python + " -c \"$TF_SCRIPT\" '" + path.string() + "'";
  ::setenv("TF_SCRIPT", script.c_str(), 1);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
  int status = ::pclose(pipe);
  // Removed before the assertions, which would leave the function and the file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(status, 0) << output;
  // TRCK comes first although the title was pushed first, because rendering moves it to the front.
  // The comment was given no language and is written as XXX.
  EXPECT_EQ(output,
            "(2, 4, 0)\n"
            "TRCK ['3/12']\n"
            "TIT2 ['Caf\xC3\xA9']\n"
            "TPE1 ['A', 'B']\n"
            "TDRC ['2021-06-01']\n"
            "TXXX ARTISTS ['A']\n"
            "COMM XXX '' ['hello']\n"
            "APIC image/png 3 " + std::to_string(p.data.size()) + "\n");
}

}  // namespace
}  // namespace tagforge::tags::id3v2
