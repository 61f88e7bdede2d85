// SPDX-License-Identifier: MIT
// Where saved tags land: ID3v2 at the start (every leading tag replaced),
// ID3v1 in the last 128 bytes, APE in front of ID3v1 and Lyrics3 v2 with
// read-only items kept; and refusals that plan nothing. Each plan is applied
// both in memory and to a file through a small window. Then the same writers
// through the whole save procedure, in the containers of the family: the
// exact bytes of each format's save, and what the saves of one format leave
// of the others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "formats/formats.h"
#include "formats/mpeg/mpeg_file.h"
#include "formats/mpeg_family/mpeg_family_writers.h"
#include "support/byte_builders.h"
#include "support/planned_edits.h"
#include "support/saves.h"
#include "formats/plan_commit.h"
#include "io/memory_stream.h"
#include "io/test_temp_dir.h"
#include "tags/ape/ape_tag.h"
#include "tags/id3v1/id3v1_tag.h"

namespace tagforge::formats::mpeg_family {
namespace {

using testing::ApeItemSpec;
using testing::ApeFooterBytes;
using testing::ApeTag;
using testing::Bytes;
using testing::Cat;
using testing::Id3v1Tag;
using testing::Id3v23TextFrame;
using testing::Id3v24TextFrame;
using testing::Id3v2Header;
using testing::Id3v2Tag;
using testing::Lyrics3Block;
using testing::MpegAudio;
using testing::Text;
using testing::Zeros;

// Runs whole saves and compares the outcome with the exact bytes expected. Save locates the tags,
// has a Writer make a plan, and applies that plan to memory and to a temporary file. A Writer
// binds one tag to one planning function, so the ID3v2, ID3v1 and APE tests can share this path.
// The Locator decides what is checked beforehand: mpeg::Locate is the default, and TagsOnly is
// passed where the audio should not matter.
const Bytes kAudio = MpegAudio();

// A stand-in for a rendered tag; placement does not look inside it.
const Bytes kNewTag = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "New"), Zeros(1024)}));

using Writer = std::function<io::Result<Plan>(io::Stream&, const Layout&)>;
using Locator = io::Result<Layout> (*)(io::Stream&);

// The tags alone, for streams that hold no audio a container would accept.
io::Result<Layout> TagsOnly(io::Stream& stream) { return LocateTags(stream, formats::FileType::kMpeg, true); }

// What a save makes of `before`: located, planned, and applied in memory
// and, through a window of a few bytes, to a file; both must agree.
struct Saved {
  // Holds the first error met while locating, planning or applying in memory, else the outcome of
  // the commit. After an early error both byte buffers stay empty.
  io::Status status = io::Ok();
  Bytes memory;
  Bytes file;
};

// An error in the first three steps returns before the temporary file is made, so a refused tag
// does not reach a write. Save does not compare its two results; that is left to the caller.
Saved Save(const Bytes& before, const Writer& write, Locator locate = mpeg::Locate) {
  Saved out;
  io::MemoryStream stream(before);
  auto layout = locate(stream);
  if (!layout) {
    out.status = std::move(layout).error();
    return out;
  }
  auto plan = write(stream, *layout);
  if (!plan) {
    out.status = std::move(plan).error();
    return out;
  }
  auto applied = ApplyToMemory(*plan, stream);
  if (!applied) {
    out.status = std::move(applied).error();
    return out;
  }
  out.memory = std::move(*applied);
  testing::TempDir dir;
  const std::string path = dir.Write("f", std::string(before.begin(), before.end()));
  int fd = ::open(path.c_str(), O_RDWR);
  // A window of 7 bytes sends even short tails through many steps, where a wrong order or offset
  // would show. The status is stored and not acted on here, so the file is read back even after a
  // failed commit.
  out.status = CommitToFile(*plan, fd, 7);
  ::close(fd);
  const std::string after = testing::ReadFileText(path);
  out.file.assign(after.begin(), after.end());
  return out;
}

Writer Id3v2(Bytes new_tag) {
  return [tag = std::move(new_tag)](io::Stream& s, const Layout& l) {
    return tagforge::testing::PlanOfEdits(s, [&](Edits& e) { return ReplaceId3v2AtStart(tag, s, l, e); });
  };
}

struct Id3v2Case {
  const char* name;
  Bytes before;
  // Empty means that the leading tags are removed and nothing takes their place.
  Bytes new_tag;
  Bytes after;
};

// A new tag replaces the bytes from offset 0 to the end of the last leading tag. Removal goes
// further, up to the first frame, but only behind a tag; this needs the frame position, hence the
// default locator. With an old tag, 500 zeros and audio, a new tag leaves the zeros in place and
// an empty one takes them away.
TEST(PlaceId3v2AtStart, ReplacesEveryLeadingTag) {
  const Bytes v23 = Id3v2Tag(3, Cat({Id3v23TextFrame("TIT2", "Old"), Zeros(20)}));
  const Bytes v24 = Id3v2Tag(4, Cat({Id3v24TextFrame("TPE1", "Older"), Zeros(7)}));
  // The 0x10 flag adds a 10-byte footer that the size in the header leaves out. Overlooking it
  // would leave 10 stray bytes in front of the audio.
  const Bytes v24_footer = Id3v2Tag(4, Id3v24TextFrame("TALB", "Foot"), 0x10);
  // "Odd" is as long as "New", so the two tags have the same size and the audio can stay where it
  // is, but the tag's bytes must still change.
  const Bytes same_size_other = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Odd"), Zeros(1024)}));
  const Id3v2Case cases[] = {
      {"no tag: inserted", kAudio, kNewTag, Cat({kNewTag, kAudio})},
      {"one tag replaced", Cat({v23, kAudio}), kNewTag, Cat({kNewTag, kAudio})},
      {"several consecutive tags all replaced", Cat({v23, v24, v24_footer, kAudio}), kNewTag,
       Cat({kNewTag, kAudio})},
      {"footer removed with its tag", Cat({v24_footer, kAudio}), kNewTag, Cat({kNewTag, kAudio})},
      {"same size, other bytes", Cat({same_size_other, kAudio}), kNewTag, Cat({kNewTag, kAudio})},
      {"empty tag removes all", Cat({v23, v24, kAudio}), {}, kAudio},
      {"empty tag, no tag: unchanged", kAudio, {}, kAudio},
      {"a tag after the audio stays", Cat({v23, kAudio, v24}), kNewTag, Cat({kNewTag, kAudio, v24})},
      // Zeros left outside a tag are stepped over only behind an ID3v2 tag.
      {"removal takes a zero gap before the first frame", Cat({v23, Zeros(500), kAudio}), {}, kAudio},
      {"a new tag keeps the gap", Cat({v23, Zeros(500), kAudio}), kNewTag, Cat({kNewTag, Zeros(500), kAudio})},
      // Whatever stands between the tags and the first frame reading found
      // is stepped over only behind a tag: it goes with the tags.
      {"removal takes junk before the first frame", Cat({v23, Zeros(8), Text("MAC "), kAudio}), {}, kAudio},
      {"removal takes junk that starts like a tag", Cat({v23, Text("ID3"), Zeros(3), kAudio}), {}, kAudio},
      {"removal takes a leading APE tag before the frame", Cat({v23, ApeTag({{"Title", "A"}}), kAudio}), {},
       kAudio},
  };
  for (const Id3v2Case& c : cases) {
    Saved saved = Save(c.before, Id3v2(c.new_tag));
    ASSERT_TRUE(saved.status.has_value()) << c.name << ": " << saved.status.error().Text();
    EXPECT_EQ(saved.memory, c.after) << c.name;
    EXPECT_EQ(saved.file, c.after) << c.name << " (through the window)";
  }
}

// Several windows' worth of tail, moved both ways.
TEST(PlaceId3v2AtStart, MovesALongTailIntact) {
  Bytes long_audio = MpegAudio(1);
  long_audio.resize(3 * 1024 * 1024 + 12345);
  for (size_t i = 4; i < long_audio.size(); ++i) long_audio[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  const Bytes small = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Small"), Zeros(16)}));
  const Bytes big = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Big"), Zeros(5000)}));

  for (const auto& [from, to, what] : {std::tuple{small, big, "growing"}, std::tuple{big, small, "shrinking"}}) {
    const Bytes before = Cat({from, long_audio});
    testing::TempDir dir;
    const std::string path = dir.Write("f", std::string(before.begin(), before.end()));
    io::MemoryStream stream(before);
    auto layout = TagsOnly(stream);
    ASSERT_TRUE(layout.has_value());
    // Captured by name: clang 14 cannot capture a structured binding.
    auto plan = tagforge::testing::PlanOfEdits(
        stream, [&, &to = to](Edits& e) { return ReplaceId3v2AtStart(to, stream, *layout, e); });
    ASSERT_TRUE(plan.has_value());
    auto memory = ApplyToMemory(*plan, stream);
    ASSERT_TRUE(memory.has_value());
    EXPECT_TRUE(*memory == Cat({to, long_audio})) << what << " in memory";
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_TRUE(CommitToFile(*plan, fd, 1 << 20).has_value());
    ::close(fd);
    EXPECT_TRUE(testing::BytesOf(testing::ReadFileText(path)) == Cat({to, long_audio})) << what << " in a file";
  }
}

struct RefusalCase {
  const char* name;
  Bytes before;
  std::string text;
};

TEST(PlaceId3v2AtStart, RefusesUnusableTagsBeforeWriting) {
  // v2.3 extended header: 4-byte size that excludes itself; v2.4: synchsafe.
  const Bytes v23_ext_too_big = Cat({Id3v2Header(3, 0x40, 20), Bytes{0, 0, 0, 20}, Zeros(16), kAudio});
  const Bytes v24_ext_too_big = Cat({Id3v2Header(4, 0x40, 20), Bytes{0, 0, 0, 30}, Zeros(16), kAudio});
  const RefusalCase cases[] = {
      {"major version 5", Cat({Id3v2Header(5, 0, 4), Zeros(4), kAudio}),
       "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {"compressed 2.2", Cat({Id3v2Header(2, 0x40, 4), Zeros(4), kAudio}),
       "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {"v2.3 extended header not smaller than the tag", v23_ext_too_big,
       "ID3v2: Found an extended header with an invalid size"},
      {"v2.4 extended header not smaller than the tag", v24_ext_too_big,
       "ID3v2: Found an extended header with an invalid size"},
      {"second tag's extended header", Cat({Id3v2Tag(3, Zeros(8)), v24_ext_too_big}),
       "ID3v2: Found an extended header with an invalid size"},
      {"tag claims more than the stream", Cat({Id3v2Header(4, 0, 5000), kAudio}), "failed to fill whole buffer"},
  };
  for (const RefusalCase& c : cases) {
    Saved saved = Save(c.before, Id3v2(kNewTag), TagsOnly);
    ASSERT_FALSE(saved.status.has_value()) << c.name;
    EXPECT_EQ(saved.status.error().Text(), c.text) << c.name;
  }
}

// The v2.3 size of 6 leaves out its own 4 bytes, so the extended header takes 10 of the tag's 16
// bytes.
TEST(PlaceId3v2AtStart, AcceptsAnExtendedHeaderSmallerThanTheTag) {
  const Bytes tag = Cat({Id3v2Header(3, 0x40, 16), Bytes{0, 0, 0, 6}, Zeros(12)});
  Saved saved = Save(Cat({tag, kAudio}), Id3v2(kNewTag));
  ASSERT_TRUE(saved.status.has_value()) << saved.status.error().Text();
  EXPECT_EQ(saved.memory, Cat({kNewTag, kAudio}));
  EXPECT_EQ(saved.file, Cat({kNewTag, kAudio}));
}

struct Id3v1Case {
  const char* name;
  Bytes before;
  bool write;  // write kId3v1 or save an empty tag
  Bytes after;
};

TEST(PlaceId3v1AtEnd, OverwritesAppendsOrCuts) {
  const Bytes old_tag = Id3v1Tag("Old title", 3, 12);
  const Bytes new_tag = Id3v1Tag("New title", 0, 255);
  const Bytes short_tag_lookalike = Cat({Text("TAG"), Zeros(60)});
  const Id3v1Case cases[] = {
      {"appended without a tag", kAudio, true, Cat({kAudio, new_tag})},
      {"written over an existing tag", Cat({kAudio, old_tag}), true, Cat({kAudio, new_tag})},
      {"empty tag cuts 128 bytes", Cat({kAudio, old_tag}), false, kAudio},
      {"empty tag without a tag: unchanged", kAudio, false, kAudio},
      {"a stream under 128 bytes has no tag", short_tag_lookalike, true, Cat({short_tag_lookalike, new_tag})},
      {"\"TAG\" not at the last 128 bytes stays", Cat({old_tag, kAudio}), false, Cat({old_tag, kAudio})},
  };
  for (const Id3v1Case& c : cases) {
    std::optional<std::array<uint8_t, 128>> rendered;
    if (c.write) {
      rendered.emplace();
      std::copy(new_tag.begin(), new_tag.end(), rendered->begin());
    }
    Saved saved = Save(
        c.before,
        [&](io::Stream& s, const Layout& l) {
          return tagforge::testing::PlanOfEdits(s, [&](Edits& e) { return ReplaceId3v1AtEnd(rendered, l, e); });
        },
        TagsOnly);
    ASSERT_TRUE(saved.status.has_value()) << c.name << ": " << saved.status.error().Text();
    EXPECT_EQ(saved.memory, c.after) << c.name;
    EXPECT_EQ(saved.file, c.after) << c.name << " (in a file)";
  }
}

tags::GenericTag ApeWithTitle(std::string title) {
  tags::GenericTag tag(tags::TagFormat::kApe);
  tag.PushItem(tags::Item::Text(tags::ItemKey::kTitle, std::move(title)));
  return tag;
}

Writer Ape(const tags::GenericTag& tag) {
  return [&tag](io::Stream& s, const Layout& l) {
    return tagforge::testing::PlanOfEdits(s, [&](Edits& e) { return ReplaceApeAtEnd(tag, s, l, e); });
  };
}

struct ApeCase {
  const char* name;
  Bytes before;
  tags::GenericTag tag;
  Bytes after;
};

// The order at the end is APE, Lyrics3 v2, ID3v1. The new tag goes where the first of the other
// two begins, or at the end of the stream if there is neither. An old APE tag is dropped both
// there and between the leading ID3v2 tag and the audio, so that two do not remain side by side.
TEST(PlaceApeAtEnd, PutsTheTagInFrontOfId3v1AndLyrics3) {
  const Bytes id3v1 = Id3v1Tag("v1");
  const Bytes lyrics = Lyrics3Block();
  const Bytes leading = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Lead"), Zeros(10)}));
  const Bytes new_ape = ApeTag({{"Title", "New"}});
  const Bytes old_ape = ApeTag({{"Title", "Old"}, {"Artist", "Someone"}});
  // Other taggers' flags: header 0xA0000000, footer 0x80000000.
  const Bytes old_ape_foreign = ApeTag({{"Title", "Old"}}, 0xA0000000, 0x80000000);
  // With footer flags of 0 nothing announces a header, so the region to replace is just the items
  // and the footer.
  const Bytes old_ape_no_header = ApeTag({{"Title", "Old"}}, 0, 0);
  const ApeCase cases[] = {
      {"inserted at the end", kAudio, ApeWithTitle("New"), Cat({kAudio, new_ape})},
      {"inserted in front of ID3v1", Cat({kAudio, id3v1}), ApeWithTitle("New"), Cat({kAudio, new_ape, id3v1})},
      {"inserted in front of Lyrics3 and ID3v1", Cat({kAudio, lyrics, id3v1}), ApeWithTitle("New"),
       Cat({kAudio, new_ape, lyrics, id3v1})},
      {"replaced", Cat({kAudio, old_ape, id3v1}), ApeWithTitle("New"), Cat({kAudio, new_ape, id3v1})},
      {"replaced behind Lyrics3", Cat({kAudio, old_ape, lyrics, id3v1}), ApeWithTitle("New"),
       Cat({kAudio, new_ape, lyrics, id3v1})},
      {"foreign flags replaced", Cat({kAudio, old_ape_foreign}), ApeWithTitle("New"), Cat({kAudio, new_ape})},
      {"header-less tag replaced", Cat({kAudio, old_ape_no_header, id3v1}), ApeWithTitle("New"),
       Cat({kAudio, new_ape, id3v1})},
      {"empty tag removes", Cat({kAudio, old_ape, lyrics, id3v1}), tags::GenericTag(tags::TagFormat::kApe),
       Cat({kAudio, lyrics, id3v1})},
      {"leading ID3v2 untouched", Cat({leading, kAudio, old_ape}), ApeWithTitle("New"),
       Cat({leading, kAudio, new_ape})},
      // Saves put the tag at the end, so one in front goes.
      {"a leading APE tag moves to the end", Cat({leading, old_ape, kAudio, id3v1}), ApeWithTitle("New"),
       Cat({leading, kAudio, new_ape, id3v1})},
      {"a leading APE tag goes beside one at the end", Cat({leading, old_ape, kAudio, old_ape}),
       ApeWithTitle("New"), Cat({leading, kAudio, new_ape})},
  };
  for (const ApeCase& c : cases) {
    Saved saved = Save(c.before, Ape(c.tag), TagsOnly);
    ASSERT_TRUE(saved.status.has_value()) << c.name << ": " << saved.status.error().Text();
    EXPECT_EQ(saved.memory, c.after) << c.name;
    EXPECT_EQ(saved.file, c.after) << c.name << " (through the window)";
  }
}

TEST(PlaceApeAtEnd, KeepsReadOnlyItemsOnceUnlessSet) {
  const Bytes id3v1 = Id3v1Tag("v1");
  const Bytes old_ape = ApeTag({{"Title", "Locked", 1}, {"Artist", "Free"}});
  const Bytes only_locked = ApeTag({{"Title", "Locked", 1}});

  // Clearing: the read-only item survives in a tag of its own.
  const tags::GenericTag empty(tags::TagFormat::kApe);
  Saved cleared = Save(Cat({kAudio, old_ape, id3v1}), Ape(empty));
  ASSERT_TRUE(cleared.status.has_value());
  EXPECT_EQ(cleared.memory, Cat({kAudio, only_locked, id3v1}));

  // Writing the title that the read-only item holds keeps that item, flags
  // included; writing another title replaces it, once.
  Saved same = Save(Cat({kAudio, old_ape, id3v1}), Ape(ApeWithTitle("Locked")));
  ASSERT_TRUE(same.status.has_value());
  EXPECT_EQ(same.memory, Cat({kAudio, only_locked, id3v1}));
  const tags::GenericTag changed = ApeWithTitle("Changed");
  Saved written = Save(Cat({kAudio, old_ape, id3v1}), Ape(changed));
  ASSERT_TRUE(written.status.has_value());
  const Bytes new_title = ApeTag({{"Title", "Changed"}});
  EXPECT_EQ(written.memory, Cat({kAudio, new_title, id3v1}));
  Saved again = Save(written.memory, Ape(changed));
  ASSERT_TRUE(again.status.has_value());
  EXPECT_EQ(again.memory, Cat({kAudio, new_title, id3v1}));
}

// An APE size counts back from the end of the footer. into_leading claims kAudio.size() + 37
// bytes, but only kAudio.size() + 32 follow the leading tag, so it would begin 5 bytes inside that
// tag, and replacing it would destroy the tag's end.
TEST(PlaceApeAtEnd, RefusesAnOldTagOfImpossibleSize) {
  const Bytes leading = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Lead"), Zeros(10)}));
  Bytes reaches_before_start = ApeTag({{"Title", "Old"}});
  reaches_before_start[reaches_before_start.size() - 32 + 14] = 0x10;  // footer size: over 1 MiB
  // A footer whose size covers the audio and part of the leading ID3v2 tag.
  Bytes into_leading = ApeFooterBytes(static_cast<uint32_t>(kAudio.size() + 32 + 5), 0, 0);
  // The size includes the 32-byte footer itself, so 16 is impossible.
  Bytes too_small = ApeFooterBytes(16, 0, 0);
  const RefusalCase cases[] = {
      {"reaches before the start", Cat({kAudio, reaches_before_start}),
       "Ape: \"File has a tag with an invalid size\""},
      {"reaches into the leading ID3v2 tag", Cat({leading, kAudio, into_leading}),
       "Ape: \"File has a tag with an invalid size\""},
      {"size under 32", Cat({kAudio, too_small}), "Ape: \"APE tag has an invalid size (< 32)\""},
  };
  // Kept in a variable for the whole loop, as the Writer made from it only refers to it.
  const tags::GenericTag tag = ApeWithTitle("New");
  for (const RefusalCase& c : cases) {
    Saved saved = Save(c.before, Ape(tag), TagsOnly);
    ASSERT_FALSE(saved.status.has_value()) << c.name;
    EXPECT_EQ(saved.status.error().Text(), c.text) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Through the save procedure.

using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;
using testing::Id3v24TitleTag;
using testing::SaveInto;
using testing::TagWith;
using testing::TitleTag;

TEST(MpegFamilySave, Id3v2TitleIntoUntaggedMp3IsExact) {
  Bytes file = kAudio;
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kId3v2), file).has_value());
  const Bytes expected = Cat({Text("ID3"), Bytes{4, 0, 0, 0, 0, 0x08, 0x10},  // 16 + 1024 = 0x410
                              Text("TIT2"), Bytes{0, 0, 0, 6, 0, 0, 3}, Text("Hello"), Zeros(1024), kAudio});
  EXPECT_EQ(file, expected);

  Bytes again = file;
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kId3v2), again).has_value());
  EXPECT_EQ(again, expected);
}

TEST(MpegFamilySave, Id3v2UrlOutsideLatin1IsLeftOut) {
  Bytes file = kAudio;
  GenericTag tag = TitleTag(TagFormat::kId3v2);
  tag.PushItem(Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}});
  ASSERT_TRUE(SaveInto(tag, file).has_value());
  EXPECT_EQ(file, Cat({Id3v24TitleTag("Hello"), kAudio}));

  // With nothing else to write, no tag at all.
  Bytes only_url = kAudio;
  ASSERT_TRUE(SaveInto(TagWith(TagFormat::kId3v2, {Item{ItemKey::kAudioFileURL, tags::ItemValue::Locator("http://例え.jp/"), tags::kUnknownLanguage, {}}}),
                       only_url)
                  .has_value());
  EXPECT_EQ(only_url, kAudio);
}

TEST(MpegFamilySave, Id3v1TitleIsCutTo30BytesWithEmptyTrackAndGenre) {
  Bytes file = kAudio;
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kId3v1, "0123456789012345678901234567890123456789"), file).has_value());
  Bytes expected_tag = Cat({Text("TAG"), Text("012345678901234567890123456789"), Zeros(30 + 30 + 4 + 28),
                            Bytes{0, 0, 255}});
  EXPECT_EQ(file, Cat({kAudio, expected_tag}));

  // An empty ID3v1 tag takes the 128 bytes off again.
  ASSERT_TRUE(SaveInto(GenericTag(TagFormat::kId3v1), file).has_value());
  EXPECT_EQ(file, kAudio);
}

// Reading turns each stored tag into a generic tag; saving them back in the
// order a tagged file holds them must leave the untouched formats as they
// were, byte for byte.
TEST(MpegFamilySave, ClearingId3v2KeepsApeAndId3v1) {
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
  for (const GenericTag* tag : {&id3v1_tag, &ape_tag}) ASSERT_TRUE(SaveInto(*tag, file).has_value());
  EXPECT_EQ(file, original);
  ASSERT_TRUE(SaveInto(GenericTag(TagFormat::kId3v2), file).has_value());
  EXPECT_EQ(file, Cat({kAudio, ape, id3v1}));
}

// What a clear leaves when something stood between the leading ID3v2 tag and
// the first frame: the file must stay an MPEG file that reads, with the APE
// tag that was read (from in front of the audio) now at the end.
TEST(MpegFamilySave, ClearingTakesWhatStoodBehindTheLeadingTagWithIt) {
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
    const Bytes original = Cat({testing::ForeignId3v2(), c.between, kAudio});
    io::MemoryStream source(original);
    auto read = formats::Read(source, formats::Recognise(source).value());
    ASSERT_TRUE(read.has_value()) << c.name;
    read->InsertTag(GenericTag(TagFormat::kId3v2));
    io::MemoryStream saved(original);
    auto plan = formats::PlanSaves(*read, saved);
    ASSERT_TRUE(plan.has_value()) << c.name << ": " << plan.error().Text();
    ASSERT_TRUE(formats::ApplyInPlace(*plan, saved).has_value()) << c.name;
    EXPECT_EQ(saved.bytes(), c.after) << c.name;
    io::MemoryStream again(saved.bytes());
    auto type = formats::Recognise(again);
    ASSERT_TRUE(type.has_value() && type->has_value()) << c.name;
    EXPECT_EQ(**type, formats::FileType::kMpeg) << c.name;
    EXPECT_TRUE(formats::Read(again, *type).has_value()) << c.name;
  }
}

TEST(MpegFamilySave, ApeGoesToTheEndOfEveryApeCarrier) {
  const Bytes id3v1 = Id3v1Tag("v1");
  const Bytes bodies[] = {
      kAudio,
      testing::MacHeader(),
      testing::Sv8Stream(8),
      testing::WavPackBlock(0x410),
  };
  for (const Bytes& body : bodies) {
    Bytes file = Cat({body, Id3v1Tag("v1")});
    ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kApe, "A"), file).has_value());
    EXPECT_EQ(file, Cat({body, ApeTag({{"Title", "A"}}), id3v1}));
  }
}

TEST(MpegFamilySave, AnApeHeaderWhereAnId3v1TagWouldStartIsNoId3v1Tag) {
  // 32 + (8 + "Title" + 1 + 53) + 32 = 131 bytes: the "TAG" inside the
  // header's "APETAGEX" stands exactly 128 bytes before the end.
  const std::string title(53, 't');
  const Bytes body = testing::WavPackBlock(0x410);
  const Bytes tagged = Cat({body, ApeTag({{"Title", title}})});
  ASSERT_EQ(tagged.size() - body.size(), 131u);
  Bytes file = body;
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kApe, title), file).has_value());
  ASSERT_EQ(file, tagged);
  // The next saves find that tag where it is: the same APE tag again, and an
  // empty ID3v1 tag that has nothing to cut.
  ASSERT_TRUE(SaveInto(TitleTag(TagFormat::kApe, title), file).has_value());
  EXPECT_EQ(file, tagged);
  ASSERT_TRUE(SaveInto(GenericTag(TagFormat::kId3v1), file).has_value());
  EXPECT_EQ(file, tagged);
}

}  // namespace
}  // namespace tagforge::formats::mpeg_family
