// SPDX-License-Identifier: MIT
// Where saved tags land: ID3v2 at the start (every leading tag replaced),
// ID3v1 in the last 128 bytes, APE in front of ID3v1 and Lyrics3 v2 with
// read-only items kept; and refusals that leave the stream untouched.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/placement/placement.h"
#include "formats/placement/test_bytes.h"
#include "io/memory_stream.h"

namespace tagforge::formats::placement {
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

// Each test lays out a whole stream as bytes, calls one placement function on it and compares the
// entire result, so a byte lost or moved anywhere shows up. The ID3v2 and APE tests run the same
// cases through a memory stream and a forwarding stream, because the two move the tail by
// different code and must end with equal bytes. An empty tag stands for removal in all three
// functions. The refusal tests compare the stream with its own starting bytes, which holds only if
// every check comes before the first write. This audio is the shared, constant payload that has to
// survive.
const Bytes kAudio = MpegAudio();

// A stand-in for a rendered tag; placement does not look inside it.
const Bytes kNewTag = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "New"), Zeros(1024)}));

// Streams other than memory streams (files) move the tail through a bounded
// buffer; this one forwards to memory without being a memory stream.
class ForwardingStream final : public io::Stream {
 public:
  explicit ForwardingStream(Bytes bytes) : inner_(std::move(bytes)) {}
  io::Result<size_t> Read(std::span<uint8_t> out) override { return inner_.Read(out); }
  io::Status Write(std::span<const uint8_t> bytes) override { return inner_.Write(bytes); }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override { return inner_.Seek(from, offset); }
  io::Result<uint64_t> Position() override { return inner_.Position(); }
  io::Result<uint64_t> Length() override { return inner_.Length(); }
  io::Status Truncate(uint64_t length) override { return inner_.Truncate(length); }
  const Bytes& bytes() const { return inner_.bytes(); }

 private:
  // Held as a member rather than inherited from: a derived class would still pass as a memory
  // stream, and the buffered path would go untested.
  io::MemoryStream inner_;
};

// One run of the ID3v2 placement. The new tag is given as finished bytes, and an empty one asks
// for removal; before and after are complete streams, not just the tag area.
struct Id3v2Case {
  const char* name;
  Bytes before;
  Bytes new_tag;
  Bytes after;
};

TEST(PlaceId3v2AtStart, ReplacesEveryLeadingTag) {
  const Bytes v23 = Id3v2Tag(3, Cat({Id3v23TextFrame("TIT2", "Old"), Zeros(20)}));
  const Bytes v24 = Id3v2Tag(4, Cat({Id3v24TextFrame("TPE1", "Older"), Zeros(7)}));
  // Flag 0x10 marks a v2.4 tag that ends in a 10-byte footer. The size in the tag header does not
  // count it, so the footer has to be added when stepping over the tag, or its ten bytes would be
  // left in front of the audio.
  const Bytes v24_footer = Id3v2Tag(4, Id3v24TextFrame("TALB", "Foot"), 0x10);
  // "Odd" is as long as "New", so this tag has the length of kNewTag. The tail can stay where it
  // is, but the tag bytes must still be replaced.
  const Bytes same_size_other = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Odd"), Zeros(1024)}));
  // The gap cases turn on both the new tag and what follows the zeros. 500 zeros before a frame go
  // when the tag is removed but stay when one is written, while 8 zeros before "MAC " stay even on
  // removal.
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
      {"zeros before anything but a frame stay", Cat({v23, Zeros(8), Text("MAC "), kAudio}), {},
       Cat({Zeros(8), Text("MAC "), kAudio})},
  };
  for (const Id3v2Case& c : cases) {
    io::MemoryStream memory(c.before);
    ForwardingStream other(c.before);
    // The casts give both list entries one pointer type; without them the type of the braced list
    // could not be deduced.
    for (io::Stream* stream : {static_cast<io::Stream*>(&memory), static_cast<io::Stream*>(&other)}) {
      io::Status status = PlaceId3v2AtStart(c.new_tag, *stream);
      ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Text();
    }
    EXPECT_EQ(memory.bytes(), c.after) << c.name;
    EXPECT_EQ(other.bytes(), c.after) << c.name << " (through the buffer)";
  }
}

// Several chunks' worth of tail, moved both ways, by both kinds of stream.
TEST(PlaceId3v2AtStart, MovesALongTailIntact) {
  Bytes long_audio = MpegAudio(1);
  long_audio.resize(3 * 1024 * 1024 + 12345);
  // The first four bytes are left alone to keep the MPEG frame header. i * 131 by itself repeats
  // every 256 bytes; i >> 12 adds one for each 4096, so a block written 4096 bytes off its place
  // no longer compares equal.
  for (size_t i = 4; i < long_audio.size(); ++i) long_audio[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  const Bytes small = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Small"), Zeros(16)}));
  const Bytes big = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Big"), Zeros(5000)}));

  io::MemoryStream memory(Cat({small, long_audio}));
  ForwardingStream other(Cat({small, long_audio}));
  // Growing shifts the tail towards the end by far less than its own length, so old and new places
  // overlap. The move has to begin with the last bytes, or it would overwrite some it has not read
  // yet.
  ASSERT_TRUE(PlaceId3v2AtStart(big, memory).has_value());
  ASSERT_TRUE(PlaceId3v2AtStart(big, other).has_value());
  EXPECT_TRUE(memory.bytes() == Cat({big, long_audio})) << "growing in memory";
  EXPECT_TRUE(other.bytes() == Cat({big, long_audio})) << "growing through the buffer";
  // These calls rely on the big tag written just above. The tail now moves towards the start, so
  // the copy has to begin with its first bytes, and the stream must be cut afterwards to drop the
  // leftover end.
  ASSERT_TRUE(PlaceId3v2AtStart(small, memory).has_value());
  ASSERT_TRUE(PlaceId3v2AtStart(small, other).has_value());
  EXPECT_TRUE(memory.bytes() == Cat({small, long_audio})) << "shrinking in memory";
  EXPECT_TRUE(other.bytes() == Cat({small, long_audio})) << "shrinking through the buffer";
}

// Shared by the ID3v2 and APE refusal tests. The starting bytes are also the expected final ones,
// and the text is the full error message.
struct RefusalCase {
  const char* name;
  Bytes before;
  std::string text;
};

TEST(PlaceId3v2AtStart, RefusesUnusableTagsBeforeWriting) {
  // v2.3 extended header: 4-byte size that excludes itself; v2.4: synchsafe.
  const Bytes v23_ext_too_big = Cat({Id3v2Header(3, 0x40, 20), Bytes{0, 0, 0, 20}, Zeros(16), kAudio});
  // Both bodies hold the 20 bytes their tag header declares, 4 of size and 16 of zeros, so only
  // the extended header is at fault. The v2.4 size of 30 exceeds 20; being under 128, it reads the
  // same as synchsafe or plain. The v2.3 size of 20 leaves no room for its own 4 bytes.
  const Bytes v24_ext_too_big = Cat({Id3v2Header(4, 0x40, 20), Bytes{0, 0, 0, 30}, Zeros(16), kAudio});
  // Flag 0x40 means compression in v2.2 but an extended header in v2.3 and v2.4, so the version
  // decides which error is due. The case with a good first tag shows that the whole run of leading
  // tags is checked before anything is replaced.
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
    io::MemoryStream stream(c.before);
    io::Status status = PlaceId3v2AtStart(kNewTag, stream);
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error().Text(), c.text) << c.name;
    EXPECT_EQ(stream.bytes(), c.before) << c.name;
  }
}

TEST(PlaceId3v2AtStart, AcceptsAnExtendedHeaderSmallerThanTheTag) {
  // The extended header takes 6 bytes plus its own 4 of size, 10 in all, which fits the 16
  // declared for the tag. The 4 and 12 bytes given here make up those 16.
  const Bytes tag = Cat({Id3v2Header(3, 0x40, 16), Bytes{0, 0, 0, 6}, Zeros(12)});
  io::MemoryStream stream(Cat({tag, kAudio}));
  ASSERT_TRUE(PlaceId3v2AtStart(kNewTag, stream).has_value());
  EXPECT_EQ(stream.bytes(), Cat({kNewTag, kAudio}));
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
  // Only 63 bytes, so there is no position 128 bytes before the end to look at. The opening "TAG"
  // must count as content, with the new tag added behind it.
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
    // Left without a value, this asks for the tag to be removed; an array full of zeros would
    // instead be written as a tag.
    std::optional<std::array<uint8_t, 128>> rendered;
    if (c.write) {
      rendered.emplace();
      // The copy does not check the array's bounds, so the built tag must be no longer than 128
      // bytes.
      std::copy(new_tag.begin(), new_tag.end(), rendered->begin());
    }
    io::MemoryStream stream(c.before);
    io::Status status = PlaceId3v1AtEnd(rendered, stream);
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Text();
    EXPECT_EQ(stream.bytes(), c.after) << c.name;
  }
}

// Builds the tag in its generic form. The title key has to come out as the APE item "Title" for
// the byte comparisons below to hold.
tags::GenericTag ApeWithTitle(std::string title) {
  tags::GenericTag tag(tags::TagFormat::kApe);
  tag.PushItem(tags::Item::Text(tags::ItemKey::kTitle, std::move(title)));
  return tag;
}

// Unlike the ID3v2 cases, the tag is passed unrendered: the result depends on the read-only items
// of the old tag, which are known only once the stream has been read.
struct ApeCase {
  const char* name;
  Bytes before;
  tags::GenericTag tag;
  Bytes after;
};

TEST(PlaceApeAtEnd, PutsTheTagInFrontOfId3v1AndLyrics3) {
  const Bytes id3v1 = Id3v1Tag("v1");
  const Bytes lyrics = Lyrics3Block();
  const Bytes leading = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Lead"), Zeros(10)}));
  const Bytes new_ape = ApeTag({{"Title", "New"}});
  const Bytes old_ape = ApeTag({{"Title", "Old"}, {"Artist", "Someone"}});
  // Other taggers' flags: header 0xA0000000, footer 0x80000000.
  const Bytes old_ape_foreign = ApeTag({{"Title", "Old"}}, 0xA0000000, 0x80000000);
  // With both flag words 0 the tag has no header, so its items begin right where the size in the
  // footer points. Taking off another 32 bytes for a header would eat into the audio.
  const Bytes old_ape_no_header = ApeTag({{"Title", "Old"}}, 0, 0);
  // The order at the end is always audio, APE, Lyrics3, ID3v1. An old APE tag is therefore found
  // only after stepping back over the ID3v1 tag and the lyrics block, and both must come out
  // unchanged behind the new tag, whether it is longer, shorter or absent.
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
  };
  for (const ApeCase& c : cases) {
    io::MemoryStream memory(c.before);
    ForwardingStream other(c.before);
    for (io::Stream* stream : {static_cast<io::Stream*>(&memory), static_cast<io::Stream*>(&other)}) {
      io::Status status = PlaceApeAtEnd(c.tag, *stream);
      ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Text();
    }
    EXPECT_EQ(memory.bytes(), c.after) << c.name;
    EXPECT_EQ(other.bytes(), c.after) << c.name << " (through the buffer)";
  }
}

TEST(PlaceApeAtEnd, KeepsReadOnlyItemsOnce) {
  const Bytes id3v1 = Id3v1Tag("v1");
  // The 1 sets the read-only bit in the item's flags. The artist lacks it, so it marks the
  // difference: it is dropped by every save below, while the title stays.
  const Bytes old_ape = ApeTag({{"Title", "Locked", 1}, {"Artist", "Free"}});
  const Bytes only_locked = ApeTag({{"Title", "Locked", 1}});

  // Clearing: the read-only item survives in a tag of its own.
  io::MemoryStream cleared(Cat({kAudio, old_ape, id3v1}));
  ASSERT_TRUE(PlaceApeAtEnd(tags::GenericTag(tags::TagFormat::kApe), cleared).has_value());
  EXPECT_EQ(cleared.bytes(), Cat({kAudio, only_locked, id3v1}));

  // Writing a title over a read-only title: the kept item replaces the new
  // one rather than standing beside it, and saving again changes nothing.
  io::MemoryStream written(Cat({kAudio, old_ape, id3v1}));
  ASSERT_TRUE(PlaceApeAtEnd(ApeWithTitle("Changed"), written).has_value());
  EXPECT_EQ(written.bytes(), Cat({kAudio, only_locked, id3v1}));
  // The second save starts from a tag that holds just the kept title. It would show a duplicate if
  // kept items were added without first dropping new ones with the same key.
  ASSERT_TRUE(PlaceApeAtEnd(ApeWithTitle("Changed"), written).has_value());
  EXPECT_EQ(written.bytes(), Cat({kAudio, only_locked, id3v1}));
}

TEST(PlaceApeAtEnd, RefusesAnOldTagOfImpossibleSize) {
  const Bytes leading = Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", "Lead"), Zeros(10)}));
  Bytes reaches_before_start = ApeTag({{"Title", "Old"}});
  // The footer is the last 32 bytes, with its little-endian size at offsets 12 to 15. Offset 14 is
  // the third byte, so 0x10 there adds 0x100000.
  reaches_before_start[reaches_before_start.size() - 32 + 14] = 0x10;  // footer size: over 1 MiB
  // A footer whose size covers the audio and part of the leading ID3v2 tag.
  Bytes into_leading = ApeFooterBytes(static_cast<uint32_t>(kAudio.size() + 32 + 5), 0, 0);
  // The size counts the 32-byte footer itself, so 16 cannot be true even for a tag without items.
  Bytes too_small = ApeFooterBytes(16, 0, 0);
  // In the second case the size is the audio, the footer and 5 more bytes. The computed start is
  // still inside the stream but 5 bytes within the leading ID3v2 tag, so a check against offset 0
  // alone would let it through.
  const RefusalCase cases[] = {
      {"reaches before the start", Cat({kAudio, reaches_before_start}),
       "Ape: \"File has a tag with an invalid size\""},
      {"reaches into the leading ID3v2 tag", Cat({leading, kAudio, into_leading}),
       "Ape: \"File has a tag with an invalid size\""},
      {"size under 32", Cat({kAudio, too_small}), "Ape: \"APE tag has an invalid size (< 32)\""},
  };
  for (const RefusalCase& c : cases) {
    io::MemoryStream stream(c.before);
    io::Status status = PlaceApeAtEnd(ApeWithTitle("New"), stream);
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error().Text(), c.text) << c.name;
    // A refused save must leave even the old, faulty tag as it was.
    EXPECT_EQ(stream.bytes(), c.before) << c.name;
  }
}

}  // namespace
}  // namespace tagforge::formats::placement
