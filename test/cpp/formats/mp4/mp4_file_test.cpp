// SPDX-License-Identifier: MIT
#include "formats/mp4/mp4_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "formats/formats.h"
#include "formats/plan_commit.h"
#include "support/mp4_builders.h"
#include "formats/plan_view.h"
#include "formats/region.h"
#include "io/buffer_pool.h"
#include "io/endian.h"
#include "io/memory_stream.h"
#include "io/test_temp_dir.h"
#include "support/copying_stream.h"
#include "support/planned_edits.h"
#include "formats/plan_view.h"

namespace tagforge::formats::mp4 {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;
using testing::mp4::Atom;
using testing::mp4::Atoms;
using testing::mp4::Free;
using testing::mp4::Ftyp;
using testing::mp4::Hdlr;
using testing::mp4::MakeFile;
using testing::mp4::Mdat;
using testing::mp4::Meta;
using testing::mp4::Stco;
using testing::mp4::TextItem;
using testing::mp4::Trak;
using testing::mp4::U32;
using testing::mp4::U64;
using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using tags::TagFormat;

// Checks that MP4 item lists are read, located and saved correctly, with the surrounding atoms and
// file offsets kept consistent. Most tests build a small file in memory, plan a save from a tag,
// apply the plan to a copy and walk the result with an atom finder independent of the code under
// test. Planning is separate from applying, so refusals and untouched ranges can be checked on the
// plan alone. Files of several gigabytes are simulated by a sparse stream and are planned but not
// applied.
GenericTag Titled(std::string_view title) {
  GenericTag tag(TagFormat::kMp4Ilst);
  tag.AddItem(Item::Text(ItemKey::kTitle, std::string(title)));
  return tag;
}

// The list takes the title's length plus 32 bytes, so IlstOf("T") is 33 bytes. Many expected sizes
// below rest on this sum.
Bytes IlstOf(std::string_view title) { return Atoms("ilst", {TextItem("\xA9nam", {title})}); }

io::Result<Plan> PlanSave(const GenericTag& tag, const Bytes& file) {
  io::MemoryStream stream{std::span<const uint8_t>(file)};
  TF_ASSIGN_OR_RETURN(Layout layout, Locate(stream));
  return tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteIlst(tag, stream, layout, e); });
}

// Returns the input unchanged when planning or applying fails, so the caller still has a
// well-formed file to inspect. The failure is recorded with EXPECT because gtest's ASSERT macros
// need a function that returns void.
Bytes Saved(const GenericTag& tag, const Bytes& file) {
  auto plan = PlanSave(tag, file);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().Text());
  if (!plan) return file;
  io::MemoryStream stream{std::span<const uint8_t>(file)};
  auto out = ApplyToMemory(*plan, stream);
  EXPECT_TRUE(out.has_value());
  return out ? *out : file;
}

// The marker "<planned>" makes an unexpected success show up as a plain text mismatch in the
// caller's comparison.
std::string ErrorOfSave(const GenericTag& tag, const Bytes& file) {
  auto plan = PlanSave(tag, file);
  return plan ? "<planned>" : plan.error().Text();
}

std::optional<std::string> TitleOf(const Bytes& file) {
  io::MemoryStream stream{std::span<const uint8_t>(file)};
  auto read = formats::Read(stream, formats::FileType::kMp4);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().Text());
  if (!read || read->tags.empty()) return std::nullopt;
  auto title = read->tags[0].FirstText(ItemKey::kTitle);
  return title ? std::optional<std::string>(*title) : std::optional<std::string>("<tag without title>");
}

// An atom found by its path of types ("moov/udta/meta/ilst").
struct Found {
  // Position of the atom's size field, counted from the start of the file even for nested atoms.
  // The size includes the header, so offset + size is where the next sibling begins.
  size_t offset = 0;
  size_t size = 0;
};

// Walks the siblings between start and end, and on a match searches the rest of the path inside
// that atom. The first match at each level is final: a later sibling of the same type is not tried
// if the rest of the path is missing from the first. Pass start and end to reach such a sibling.
std::optional<Found> Find(const Bytes& b, std::string_view path, size_t start = 0, size_t end = SIZE_MAX) {
  end = std::min(end, b.size());
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (size_t at = start; at + 8 <= end;) {
    size_t size = io::LoadU32Be(&b[at]);
    size_t header = 8;
    // A size field of 1 means the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (size == 1) size = static_cast<size_t>(io::LoadU64Be(&b[at + 8])), header = 16;
    // Size 0 means the atom runs to the end of its parent, or of the file at the top level.
    if (size == 0) size = end - at;
    // A size below 8 would stall the walk or step inside a header, and one past the end would
    // leave the parent, so either ends the search.
    if (size < 8 || at + size > end) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(&b[at + 4]), 4) == first) {
      if (slash == std::string_view::npos) return Found{at, size};
      // The children of meta start 4 bytes later because of its version and flags. A meta written
      // without them cannot be searched with this helper.
      return Find(b, path.substr(slash + 1), at + header + (first == "meta" ? 4 : 0), at + size);
    }
    at += size;
  }
  return std::nullopt;
}

// The first entry of the first chunk-offset table.
uint64_t FirstChunk(const Bytes& b) {
  // The first entry sits at 16: 8 bytes of header, 4 of version and flags, 4 of entry count. This
  // holds for tables with the short header and at least one entry. The co64 lookup below uses the
  // same layout, and 0 means neither table was found.
  if (auto stco = Find(b, "moov/trak/mdia/minf/stbl/stco")) return io::LoadU32Be(&b[stco->offset + 16]);
  auto co64 = Find(b, "moov/trak/mdia/minf/stbl/co64");
  return co64 ? io::LoadU64Be(&b[co64->offset + 16]) : 0;
}

// Builds the usual nesting of udta, meta, hdlr and ilst, with any extra children placed behind the
// list.
Bytes Udta(const Bytes& ilst, std::initializer_list<Bytes> more_meta = {}) {
  return Atoms("udta", {Meta({Hdlr(), ilst, Cat(more_meta)})});
}

// ---------------------------------------------------------------------------
// Reading.

TEST(Mp4Read, TheItemListIsReadUnderUdtaAndMetaOnly) {
  struct Case {
    const char* what;
    Bytes udta;
    std::optional<std::string> title;
  };
  const Bytes ilst = IlstOf("T");
  // An empty list still counts as a tag, hence the marker there, while a list in the wrong place
  // or a missing one must give no tag at all.
  const Case cases[] = {
      {"udta/meta/ilst", Udta(ilst), "T"},
      {"meta without version and flags", Atoms("udta", {Atoms("meta", {Hdlr(), ilst})}), "T"},
      {"udta ending in four zero bytes", Atom("udta", Cat({Meta({Hdlr(), ilst}), Zeros(4)})), "T"},
      {"empty ilst", Udta(Atom("ilst", {})), "<tag without title>"},
      {"ilst right under moov", ilst, std::nullopt},
      {"meta without ilst", Atoms("udta", {Meta({Hdlr()})}), std::nullopt},
      {"no udta", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With mdat in front, the reader has to get past it to reach moov. Both orders must give the
    // same answer.
    for (bool moov_first : {true, false}) EXPECT_EQ(TitleOf(MakeFile(c.udta, moov_first).bytes), c.title);
  }
}

// A file whose mdat the stream cannot give, as if it were gigabytes: reading
// must get by with the atom headers.
TEST(Mp4Read, ReadingSeeksOverMdat) {
  const testing::mp4::File f = MakeFile(Udta(IlstOf("T")), false, 4096);
  const Bytes& b = f.bytes;
  // Counts reads of bytes past the mdat header.
  class Guard : public tagforge::testing::CopyingStream {
   public:
    Guard(std::span<const uint8_t> bytes, uint64_t from, uint64_t to) : CopyingStream(bytes), from_(from), to_(to) {}
    io::Result<size_t> Read(std::span<uint8_t> out) override {
      const uint64_t at = *inner_.Position();
      if (at < to_ && at + out.size() > from_ + 8) ADD_FAILURE() << "read of mdat bytes at " << at;
      return inner_.Read(out);
    }

   private:
    uint64_t from_, to_;
  };
  auto mdat = Find(b, "mdat");
  ASSERT_TRUE(mdat);
  Guard stream(b, mdat->offset, mdat->offset + mdat->size);
  auto read = formats::Read(stream, formats::FileType::kMp4);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->tags.at(0).FirstText(ItemKey::kTitle), "T");
}

// The item list of a stream that does not lend its bytes is read into a
// pooled buffer: that buffer goes back to the pool whether the list parses
// or not.
class Mp4PooledBuffers : public ::testing::Test {
 protected:
  void SetUp() override { io::EmptyBufferPool(); }
  void TearDown() override { io::EmptyBufferPool(); }
};

TEST_F(Mp4PooledBuffers, TheItemListBufferGoesBackWhetherTheListParsesOrNot) {
  // Large enough for the pool to keep.
  constexpr size_t kSize = io::kPooledBufferMin * 2;
  struct Case {
    const char* what;
    Bytes item;
    std::string error;  ///< empty when the list parses
  };
  const Case cases[] = {
      {"a title that parses", TextItem("\xA9nam", {std::string(kSize, 'T')}), ""},
      // The item's one child claims more bytes than the item holds.
      {"an item whose child runs past it", Atom("\xA9nam", Cat({U32(0x7FFFFFF0), Text("data"), Zeros(kSize)})),
       "MP4 Atom: Unable to read entire container"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io::EmptyBufferPool();
    const Bytes ilst = Atom("ilst", c.item);
    tagforge::testing::CopyingStream stream(MakeFile(Atoms("udta", {Meta({Hdlr(), ilst})})).bytes);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    ASSERT_EQ(io::BufferPoolBytes(), 0u);
    auto read = Read(stream, *layout);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().Text();
      EXPECT_EQ(read->tags.at(0).FirstText(tags::ItemKey::kTitle), std::string(kSize, 'T'));
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().Text(), c.error);
    }
    // The one buffer the body was read into, given back once.
    EXPECT_EQ(io::BufferPoolBytes(), ilst.size() - 8);
  }
}

// One damaged or unsupported file with the exact error text expected for it, shared by the
// locating and the offset tests.
struct ErrorCase {
  const char* what;
  Bytes file;
  std::string text;
};

TEST(Mp4Locate, BrokenStructuresGiveTheirFixedErrors) {
  const Bytes moov = Atoms("moov", {Trak(Stco({0}))});
  const std::string container = "MP4 Atom: Unable to read entire container";
  // Apart from the ftyp cases, the entries mostly declare more than is there. The stco entry, for
  // example, claims three offsets but holds two, and the tfra entry claims two entries of 11 bytes
  // but has 8 bytes left. The tfhd has the flag for a base offset set and ends before that field.
  const ErrorCase cases[] = {
      {"first atom no ftyp", Cat({Atom("free", {}), Ftyp(), moov}), "No format could be determined from the provided file"},
      {"ftyp of 10 bytes", Cat({U32(10), Text("ftypM4"), moov}), R"(Mp4: "\"ftyp\" atom too short")"},
      {"file of 10 bytes", Cat({U32(24), Text("ftypM4")}), R"(Mp4: "\"ftyp\" atom too short")"},
      {"major brand not UTF-8", Cat({Atom("ftyp", Cat({{0xFF, 0xFE, 0xFD, 0xFC}, Zeros(4)})), moov}),
       R"(MP4 Atom: Unable to parse "ftyp"'s major brand)"},
      {"ftyp past the end", Cat({U32(40), Text("ftypM4A "), Zeros(4)}), container},
      {"top-level size past the end", Cat({Ftyp(), U32(uint32_t(moov.size() + 1)), Bytes(moov.begin() + 4, moov.end())}),
       container},
      {"top-level size 4", Cat({Ftyp(), U32(4), Text("free"), moov}), container},
      {"64-bit size of 2^64 - 1", Cat({Ftyp(), U32(1), Text("mdat"), U64(~uint64_t{0}), moov}), container},
      {"64-bit size below its header", Cat({Ftyp(), U32(1), Text("mdat"), U64(8), moov}), container},
      {"64-bit size field cut off", Cat({Ftyp(), moov, U32(1), Text("mdat"), Zeros(4)}), container},
      {"child past its parent", Cat({Ftyp(), Atom("moov", Cat({U32(100), Text("trak"), Zeros(8)}))}), container},
      {"stco count past its atom", Cat({Ftyp(), Atoms("moov", {Trak(Atom("stco", Cat({U32(0), U32(3), U32(8), U32(9)})))})}),
       container},
      {"co64 count of 2^32 - 1", Cat({Ftyp(), Atoms("moov", {Trak(Atom("co64", Cat({U32(0), U32(~0u), U64(8)})))})}),
       container},
      {"tfra count past its atom", Cat({Ftyp(), moov, Atoms("mfra", {Atom("tfra", Cat({U32(0), U32(1), U32(0), U32(2), U64(0)}))})}),
       container},
      // Version and flags of 0, then a child whose size field reads "hdlr":
      // no meta without version and flags, whose hdlr would run to the end.
      {"meta child of size \"hdlr\"",
       Cat({Ftyp(), Atoms("moov", {Trak(Stco({0})), Atoms("udta", {Atom("meta", Cat({U32(0), Text("hdlr"), Text("hdlr"), Zeros(8)}))})})}),
       container},
      {"tfhd too short for its base offset", Cat({Ftyp(), moov, Atoms("moof", {Atoms("traf", {Atom("tfhd", Cat({U32(1), U32(1)}))})})}),
       container},
  };
  for (const ErrorCase& c : cases) {
    io::MemoryStream stream{std::span<const uint8_t>(c.file)};
    auto layout = Locate(stream);
    // ASSERT stops here on an unexpected success, since the next line reads the error and there
    // would be none.
    ASSERT_FALSE(layout.has_value()) << c.what;
    EXPECT_EQ(layout.error().Text(), c.text) << c.what;
    // Saving locates the same way and refuses the same way.
    EXPECT_EQ(ErrorOfSave(Titled("x"), c.file), c.text) << c.what;
  }
}

// A stream that does not lend its bytes and fails the test on any read of
// the body of the atom at [from, to).
class BodyGuard : public tagforge::testing::CopyingStream {
 public:
  BodyGuard(std::span<const uint8_t> bytes, uint64_t from, uint64_t to) : CopyingStream(bytes), from_(from), to_(to) {}
  io::Result<size_t> Read(std::span<uint8_t> out) override {
    const uint64_t at = *inner_.Position();
    if (at < to_ && at + out.size() > from_ + 8) ADD_FAILURE() << "read of body bytes at " << at;
    return inner_.Read(out);
  }

 private:
  uint64_t from_, to_;
};

// Thousands of small top-level atoms behind "mdat" (a file padded with
// them): their headers come through the window, a 64-bit one at every
// alignment against its edge, and the item list behind them is found,
// through a view and through reads alike, without a byte of "mdat" read. A
// flood that ends in an atom longer than the stream or a cut 64-bit header
// fails as a short file does; a few bytes too short for a header are left.
TEST(Mp4Locate, AFloodOfSmallTopLevelAtomsIsReadThroughTheWindow) {
  const Bytes head = Cat({Ftyp(), Mdat(4096)});
  const Bytes moov = Atoms("moov", {Trak(Stco({0})), Udta(IlstOf("T"))});
  auto flood = [](size_t small) {
    Bytes b;
    for (size_t i = 0; i < small; ++i) b = Cat({b, Free(8)});
    return b;
  };
  const Bytes wide = testing::mp4::WideAtom("free", Zeros(8));
  // The walk reads ahead from the 17th small atom on, 4 KiB first: the
  // 64-bit header crosses the window's edge for one of these counts.
  for (size_t before = 520; before < 536; ++before) {
    SCOPED_TRACE(before);
    const Bytes file = Cat({head, flood(before), wide, flood(100), moov});
    EXPECT_EQ(TitleOf(file), "T");
    BodyGuard guarded(file, Ftyp().size(), head.size());
    auto read = formats::Read(guarded, formats::FileType::kMp4);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(read->tags.at(0).FirstText(ItemKey::kTitle), "T");
  }
  const std::string container = "MP4 Atom: Unable to read entire container";
  const Bytes many = flood(3000);
  const ErrorCase cases[] = {
      {"an atom longer than the stream", Cat({head, moov, many, U32(100), Text("free")}), container},
      {"a 64-bit header cut short", Cat({head, moov, many, U32(1), Text("free"), Zeros(4)}), container},
      {"a few bytes too short for a header", Cat({head, moov, many, Zeros(7)}), ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    io::MemoryStream viewed{std::span<const uint8_t>(c.file)};
    tagforge::testing::CopyingStream read(c.file);
    for (io::Stream* stream : {static_cast<io::Stream*>(&viewed), static_cast<io::Stream*>(&read)}) {
      auto layout = Locate(*stream);
      EXPECT_EQ(layout.has_value() ? "" : layout.error().Text(), c.text);
      EXPECT_EQ(*stream->Position(), layout.has_value() ? c.file.size() : 0u);
    }
  }
}

TEST(Mp4Locate, NoMoovOrNoTrackFailsToReadAndNoMoovFailsToSave) {
  const Bytes no_moov = Cat({Ftyp(), Mdat(16)});
  const Bytes no_track = Cat({Ftyp(), Atoms("moov", {Udta(IlstOf("T"))}), Mdat(16)});
  for (const Bytes& file : {no_moov, no_track}) {
    io::MemoryStream stream{std::span<const uint8_t>(file)};
    EXPECT_FALSE(formats::Read(stream, formats::FileType::kMp4).has_value());
  }
  EXPECT_EQ(ErrorOfSave(Titled("x"), no_moov), R"(Mp4: "Could not find \"moov\" atom in target file")");
}

// ---------------------------------------------------------------------------
// Saving.

TEST(Mp4Write, WithoutUdtaTheNewOneOpensMoovAndOffsetsBehindMoovMove) {
  for (bool moov_first : {true, false}) {
    SCOPED_TRACE(moov_first ? "moov first" : "moov at the end");
    const testing::mp4::File f = MakeFile({}, moov_first);
    const Bytes out = Saved(Titled("Title"), f.bytes);
    auto moov = Find(out, "moov");
    ASSERT_TRUE(moov);
    // udta, meta (version 0), hdlr (mdir, appl), ilst, first thing in moov.
    const Bytes ilst = IlstOf("Title");
    const Bytes udta = Atoms("udta", {Atom("meta", Cat({U32(0), Hdlr(), ilst}))});
    EXPECT_EQ(Bytes(out.data() + moov->offset + 8, out.data() + moov->offset + 8 + udta.size()), udta);
    // The media data behind moov moves once, and a free atom of the
    // standard size follows the new udta for later saves.
    const size_t padding = moov_first ? 1024 : 0;
    EXPECT_EQ(out.size(), f.bytes.size() + udta.size() + padding);
    EXPECT_EQ(moov->size, Find(f.bytes, "moov")->size + udta.size() + padding);
    EXPECT_EQ(FirstChunk(out), moov_first ? f.chunk + udta.size() + padding : f.chunk);
    auto free = Find(out, "moov/free");
    EXPECT_EQ(free ? std::optional<size_t>(free->size) : std::nullopt,
              moov_first ? std::optional<size_t>(1024) : std::nullopt);
    auto mdat = Find(out, "mdat");
    ASSERT_TRUE(mdat);
    EXPECT_EQ(FirstChunk(out), mdat->offset + 8) << "the chunk offset points at the media data";
    EXPECT_EQ(TitleOf(out), "Title");
  }
}

TEST(Mp4Write, TheMediaDataStaysOneKeptRange) {
  const testing::mp4::File f = MakeFile(Udta(IlstOf("short")), true, 1000);
  auto plan = PlanSave(Titled("a title that makes the item list grow"), f.bytes);
  ASSERT_TRUE(plan.has_value());
  // The position is taken from the original file because a kept piece names a range of the source,
  // not of the output.
  auto mdat = Find(f.bytes, "mdat");
  bool kept = false;
  // One kept piece has to cover all of mdat, header included. If the range were split, or its
  // bytes carried as inserted data, saving a large file would cost far more than the tag change
  // needs.
  for (const Piece& p : plan->pieces())
    if (p.is_kept() && p.source.offset <= mdat->offset && p.source.end() >= mdat->offset + mdat->size) kept = true;
  EXPECT_TRUE(kept);
}

TEST(Mp4Write, FreeAtomsAbsorbWhatTheItemListGivesUp) {
  // "©nam" and the data header add 24 bytes, "ilst" 8: the list is title + 32.
  const std::string title(200, 't');
  const testing::mp4::File f = MakeFile(Udta(IlstOf(title)));
  struct Case {
    const char* what;
    size_t new_title;
    long growth;                   ///< of the file
    std::optional<size_t> free_size;  ///< of the free atom after the list
  };
  const Case cases[] = {
      {"shrink by 3", 197, 1021, 1024},
      {"shrink by 7", 193, 1017, 1024},
      {"shrink by 8", 192, 0, 8},
      {"shrink by 100", 100, 0, 100},
      {"same size", 200, 0, std::nullopt},
      {"grow by 5: the media data moves once, with the standard padding", 205, 5 + 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes out = Saved(Titled(std::string(c.new_title, 'n')), f.bytes);
    EXPECT_EQ(long(out.size()) - long(f.bytes.size()), c.growth);
    auto ilst = Find(out, "moov/udta/meta/ilst");
    ASSERT_TRUE(ilst);
    EXPECT_EQ(ilst->size, c.new_title + 32);
    auto free = Find(out, "moov/udta/meta/free");
    EXPECT_EQ(free ? std::optional<size_t>(free->size) : std::nullopt, c.free_size);
    if (free) {
      EXPECT_EQ(free->offset, ilst->offset + ilst->size);
    }
    EXPECT_EQ(FirstChunk(out), f.chunk + size_t(c.growth));
    EXPECT_EQ(Find(out, "moov")->size, Find(f.bytes, "moov")->size + size_t(c.growth));
    EXPECT_EQ(TitleOf(out), std::string(c.new_title, 'n'));
  }
}

TEST(Mp4Write, ASecondSaveFitsTheFreeAtomAndChangesOnlyBytesInsideMeta) {
  const testing::mp4::File f = MakeFile(Udta(IlstOf(std::string(100, 'a'))));
  const Bytes first = Saved(Titled(std::string(97, 'b')), f.bytes);  // leaves a 1024-byte free atom
  // The space is a list of 97 + 32 = 129 bytes plus 1024 free, 1153 in all. Title lengths of 97,
  // 120 and 1112 leave free atoms of 1024, 1001 and 9 bytes.
  for (size_t length : {size_t{97}, size_t{120}, size_t{97 + 1024 - 9}}) {
    SCOPED_TRACE(length);
    const Bytes second = Saved(Titled(std::string(length, 'c')), first);
    ASSERT_EQ(second.size(), first.size());
    // The allowed range starts 12 bytes into meta, behind its size, type, version and flags. A
    // difference before that would mean a parent's size or a chunk offset was rewritten, which a
    // save in place must not need.
    auto meta = Find(first, "moov/udta/meta");
    for (size_t i = 0; i < first.size(); ++i)
      if (first[i] != second[i]) {
        ASSERT_TRUE(i >= meta->offset + 12 && i < meta->offset + meta->size) << i;
      }
    auto free = Find(second, "moov/udta/meta/free");
    ASSERT_TRUE(free);
    EXPECT_EQ(free->size, 1024 + 97 - length);
  }
  // One byte more than the space less 9 no longer fits: the list grows.
  EXPECT_NE(Saved(Titled(std::string(97 + 1024 - 8, 'c')), first).size(), first.size());
}

// moov first: a list that grows by 100 takes the room of the nearest free
// atom behind meta, udta or moov that can give it up, and the media data
// stays; without one it moves once, and the standard padding follows the list.
TEST(Mp4Write, AGrowingListTakesTheRoomOfAFreeAtomBehindItsContainers) {
  const Bytes ilst = IlstOf("old");
  const GenericTag tag = Titled(std::string(103, 'n'));
  // ftyp, moov (track, `udta`), `behind_moov`, mdat.
  auto file = [](const Bytes& udta, const Bytes& behind_moov) {
    const Bytes ftyp = Ftyp();
    const uint64_t probe = Atoms("moov", {Trak(Stco({0})), udta}).size();
    const uint64_t chunk = ftyp.size() + probe + behind_moov.size() + 8;
    return testing::mp4::File{Cat({ftyp, Atoms("moov", {Trak(Stco({chunk})), udta}), behind_moov, Mdat(64)}), chunk};
  };
  struct Case {
    const char* name;
    testing::mp4::File before;
    long growth;                         ///< of the file
    const char* free_path;               ///< where a free atom is looked for afterwards
    std::optional<size_t> free_size;
  };
  const Case cases[] = {
      {"behind meta in udta", file(Atoms("udta", {Meta({Hdlr(), ilst}), Free(300)}), {}), 0, "moov/udta/free", 200},
      {"behind udta in moov", file(Cat({Udta(ilst), Free(300)}), {}), 0, "moov/free", 200},
      {"behind moov", file(Udta(ilst), Free(300)), 0, "free", 200},
      {"exactly the growth: the free atom goes", file(Atoms("udta", {Meta({Hdlr(), ilst}), Free(100)}), {}), 0,
       "moov/udta/free", std::nullopt},
      {"the nearest one first", file(Atoms("udta", {Meta({Hdlr(), ilst}), Free(300)}), Free(300)), 0, "free", 300},
      {"too small for a free atom left over: the next one",
       file(Atoms("udta", {Meta({Hdlr(), ilst}), Free(104)}), Free(300)), 0, "free", 200},
      {"none large enough: the data moves with the standard padding",
       file(Atoms("udta", {Meta({Hdlr(), ilst}), Free(104)}), {}), 100 + 1024, "moov/udta/meta/free", 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes out = Saved(tag, c.before.bytes);
    EXPECT_EQ(long(out.size()) - long(c.before.bytes.size()), c.growth);
    EXPECT_EQ(FirstChunk(out), c.before.chunk + size_t(c.growth));
    auto mdat = Find(out, "mdat");
    ASSERT_TRUE(mdat);
    EXPECT_EQ(FirstChunk(out), mdat->offset + 8) << "the chunk offset points at the media data";
    auto free = Find(out, c.free_path);
    EXPECT_EQ(free ? std::optional<size_t>(free->size) : std::nullopt, c.free_size);
    EXPECT_EQ(TitleOf(out), std::string(103, 'n'));
    EXPECT_EQ(Saved(tag, out), out) << "a second save changes nothing";
  }
}

TEST(Mp4Write, TheSpaceInPlaceIsTheListAndTheFreeAtomsAroundIt) {
  const testing::mp4::File f = MakeFile(Atoms("udta", {Meta({Hdlr(), Free(40), IlstOf("old"), Free(30), Free(20)})}));
  const Bytes out = Saved(Titled(std::string(50, 'n')), f.bytes);
  // An unchanged file size means that no enclosing atom size and no chunk offset has to change
  // either.
  ASSERT_EQ(out.size(), f.bytes.size());
  auto hdlr = Find(out, "moov/udta/meta/hdlr");
  auto ilst = Find(out, "moov/udta/meta/ilst");
  ASSERT_TRUE(hdlr && ilst);
  EXPECT_EQ(ilst->offset, hdlr->offset + hdlr->size) << "the list starts the space";
  // 40 + 35 + 30 + 20 = 125 bytes of space, 82 taken: one free atom of 43.
  auto free = Find(out, "moov/udta/meta/free");
  ASSERT_TRUE(free);
  EXPECT_EQ(free->offset, ilst->offset + ilst->size);
  // This atom accounts for every spare byte, so with the file size unchanged none of the three old
  // free atoms can remain beside it.
  EXPECT_EQ(free->size, 125u - 82u);
  EXPECT_EQ(FirstChunk(out), f.chunk);
}

TEST(Mp4Write, ReplacingTakesTheFreeAtomsInFrontAndKeepsThoseBehind) {
  // 9 + 35 + 8 = 52 bytes of space: a list of 44 leaves 8, too few for a free
  // atom in place, so the free atom in front goes and the one behind stays.
  const testing::mp4::File f = MakeFile(Atoms("udta", {Meta({Hdlr(), Free(9), IlstOf("old"), Free(8)})}));
  // Twelve characters make a list of 12 + 32 = 44 bytes, exactly the size of the front free atom
  // and the old list together.
  const Bytes out = Saved(Titled(std::string(12, 'n')), f.bytes);
  auto ilst = Find(out, "moov/udta/meta/ilst");
  auto hdlr = Find(out, "moov/udta/meta/hdlr");
  ASSERT_TRUE(ilst && hdlr);
  // The list directly behind hdlr proves that the front free atom is gone. The free atom found
  // further down is therefore the one that stood behind.
  EXPECT_EQ(ilst->offset, hdlr->offset + hdlr->size);
  // 44 replaces 9 + 35 = 44: same size, nothing added.
  EXPECT_EQ(out.size(), f.bytes.size());
  auto free = Find(out, "moov/udta/meta/free");
  ASSERT_TRUE(free);
  EXPECT_EQ(free->offset, ilst->offset + ilst->size);
  EXPECT_EQ(free->size, 8u);
}

TEST(Mp4Write, MissingMetaOrIlstIsAdded) {
  const Bytes other = Atom("name", Text("x"));
  {
    // A new meta opens udta, before what udta held.
    const testing::mp4::File f = MakeFile(Atoms("udta", {other}));
    const Bytes out = Saved(Titled("T"), f.bytes);
    auto udta = Find(out, "moov/udta");
    auto meta = Find(out, "moov/udta/meta");
    ASSERT_TRUE(udta && meta);
    EXPECT_EQ(meta->offset, udta->offset + 8);
    EXPECT_TRUE(Find(out, "moov/udta/name"));
    // With the media data behind moov, the standard padding follows meta.
    EXPECT_EQ(FirstChunk(out), f.chunk + meta->size + 1024);
    EXPECT_EQ(TitleOf(out), "T");
  }
  {
    // The list goes after the last child of meta.
    const testing::mp4::File f = MakeFile(Atoms("udta", {Meta({Hdlr(), other})}));
    const Bytes out = Saved(Titled("T"), f.bytes);
    auto last = Find(out, "moov/udta/meta/name");
    auto ilst = Find(out, "moov/udta/meta/ilst");
    ASSERT_TRUE(last && ilst);
    EXPECT_EQ(ilst->offset, last->offset + last->size);
    EXPECT_EQ(FirstChunk(out), f.chunk + ilst->size + 1024);
  }
  {
    // A last child of size 0 runs to the end of meta, wherever that moves:
    // it gets its size, or it would take in the list behind it.
    Bytes to_end = Atom("name", Text("x"));
    std::fill_n(to_end.begin(), 4, 0);
    const testing::mp4::File f = MakeFile(Atoms("udta", {Meta({Hdlr(), to_end})}));
    const Bytes out = Saved(Titled("T"), f.bytes);
    auto hdlr = Find(out, "moov/udta/meta/hdlr");
    ASSERT_TRUE(hdlr);
    const size_t child = hdlr->offset + hdlr->size;
    EXPECT_EQ(io::LoadU32Be(&out[child]), to_end.size());
    auto ilst = Find(out, "moov/udta/meta/ilst");
    ASSERT_TRUE(ilst);
    EXPECT_EQ(ilst->offset, child + to_end.size());
    EXPECT_EQ(TitleOf(out), "T");
  }
  // Nothing to write where nothing is: no change at all.
  for (const Bytes& udta : {Bytes{}, Atoms("udta", {other}), Atoms("udta", {Meta({Hdlr()})})}) {
    const testing::mp4::File f = MakeFile(udta);
    auto plan = PlanSave(GenericTag(TagFormat::kMp4Ilst), f.bytes);
    ASSERT_TRUE(plan.has_value());
    EXPECT_TRUE(plan->IsIdentity());
  }
}

// Clearing takes the list out instead of turning it into free space, so the file gets shorter.
TEST(Mp4Write, ClearingRemovesIlstAloneAndASecondClearChangesNothing) {
  const testing::mp4::File f = MakeFile(Atoms("udta", {Meta({Hdlr(), IlstOf("T"), Free(16)})}));
  const Bytes once = Saved(GenericTag(TagFormat::kMp4Ilst), f.bytes);
  EXPECT_FALSE(Find(once, "moov/udta/meta/ilst"));
  EXPECT_TRUE(Find(once, "moov/udta/meta/hdlr"));
  EXPECT_TRUE(Find(once, "moov/udta/meta/free"));
  // The offset moves back by the 33 bytes of the list. Had the 16-byte free atom been dropped as
  // well, it would move by 49.
  EXPECT_EQ(FirstChunk(once), f.chunk - IlstOf("T").size());
  auto plan = PlanSave(GenericTag(TagFormat::kMp4Ilst), once);
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->IsIdentity());
}

TEST(Mp4Write, AMoovOfSizeZeroStillRunsToTheEnd) {
  // moov goes last because a top-level atom of size 0 runs to the end of the file and would
  // otherwise take in mdat.
  testing::mp4::File f = MakeFile(Udta(IlstOf("T")), false);
  auto moov = Find(f.bytes, "moov");
  io::StoreU32Be(&f.bytes[moov->offset], 0);
  const Bytes out = Saved(Titled("a longer title"), f.bytes);
  // moov holds 13 bytes more than before, yet its size field must stay 0, which still means "to
  // the end". Nothing in front of moov changes, so its old offset is valid in the output.
  EXPECT_EQ(io::LoadU32Be(&out[moov->offset]), 0u);
  EXPECT_EQ(TitleOf(out), "a longer title");
}

// ---------------------------------------------------------------------------
// Chunk offsets.

TEST(Mp4Write, EveryKindOfOffsetBehindTheChangeMoves) {
  // moov (a co64 table), moof (tfhd with a base offset), mdat, mfra (tfra
  // of version 0 and 1), built twice: the offsets do not change the sizes.
  auto build = [](uint64_t moof, uint64_t mdat, bool co64_wide_header) {
    // The first entry points at the media data behind the change and has to move. The second, 4,
    // points into ftyp in front of it and must stay.
    const Bytes co64_body = Cat({U32(0), U32(2), U64(mdat + 8), U64(4)});
    const Bytes co64 = co64_wide_header ? testing::mp4::WideAtom("co64", co64_body) : Atom("co64", co64_body);
    const Bytes moov = Atoms("moov", {Trak(co64), Udta(IlstOf("T"))});
    // Flag 1 announces the base data offset, which follows the track number. It therefore sits 8 +
    // 4 + 4 = 16 bytes into the atom.
    const Bytes tfhd = Atom("tfhd", Cat({U32(1), U32(1), U64(mdat + 8)}));
    const Bytes moof_atom = Atoms("moof", {Atoms("traf", {tfhd})});
    // Version 0: 32-bit time and offset, one byte each for the three numbers.
    const Bytes tfra0 = Atom("tfra", Cat({U32(0), U32(1), U32(0), U32(2), U32(0), U32(uint32_t(moof)), {1, 1, 1},
                                         U32(0), U32(3), {1, 1, 1}}));
    // Version 1 in the top byte makes both time and offset 64 bits wide, so the offset is 8 bytes
    // into the entry and not 4.
    const Bytes tfra1 = Atom("tfra", Cat({U32(0x01000000), U32(1), U32(0), U32(1), U64(0), U64(moof), {1, 1, 1}}));
    return Cat({Ftyp(), moov, moof_atom, Mdat(32), Atoms("mfra", {tfra0, tfra1})});
  };
  for (bool wide_header : {false, true}) {
    SCOPED_TRACE(wide_header ? "co64 in the 64-bit size form" : "co64 in the 32-bit size form");
    // Offsets of 0 are enough to measure where moof and mdat fall. The second build then stores
    // the real positions without shifting anything.
    const Bytes probe = build(0, 0, wide_header);
    const size_t moof = Find(probe, "moof")->offset;
    const size_t mdat = Find(probe, "mdat")->offset;
    const Bytes file = build(moof, mdat, wide_header);
    const Bytes out = Saved(Titled(std::string(40, 'x')), file);
    // The growth is measured, not assumed, and then serves as the expected shift of everything
    // behind the list.
    const size_t grown = out.size() - file.size();
    ASSERT_GT(grown, 0u);
    const size_t new_moof = Find(out, "moof")->offset;
    const size_t new_mdat = Find(out, "mdat")->offset;
    ASSERT_EQ(new_mdat, mdat + grown);
    auto co64 = Find(out, "moov/trak/mdia/minf/stbl/co64");
    // Skips the header in either form, then version, flags and entry count, to reach the first
    // 64-bit entry.
    const size_t first = co64->offset + (wide_header ? 16 : 8) + 8;
    EXPECT_EQ(io::LoadU64Be(&out[first]), new_mdat + 8);
    EXPECT_EQ(io::LoadU64Be(&out[first + 8]), 4u) << "an offset in front of the change stays";
    auto tfhd = Find(out, "moof/traf/tfhd");
    EXPECT_EQ(io::LoadU64Be(&out[tfhd->offset + 16]), new_mdat + 8);
    auto mfra = Find(out, "mfra");
    auto tfra0 = Find(out, "mfra/tfra");
    // Behind the 8-byte header come 16 bytes of version, track, field lengths and count, then a
    // 4-byte time before the offset.
    EXPECT_EQ(io::LoadU32Be(&out[tfra0->offset + 8 + 16 + 4]), new_moof);
    // A version 0 entry here is 4 + 4 + 3 = 11 bytes, which leads to the second entry. Its offset
    // of 3 lies in front of the change and stays.
    EXPECT_EQ(io::LoadU32Be(&out[tfra0->offset + 8 + 16 + 11 + 4]), 3u);
    // A path lookup would return the first tfra again, so the search restarts behind it and ends
    // with mfra.
    auto tfra1 = Find(out, "tfra", tfra0->offset + tfra0->size, mfra->offset + mfra->size);
    EXPECT_EQ(io::LoadU64Be(&out[tfra1->offset + 8 + 16 + 8]), new_moof);
  }
}

TEST(Mp4Write, OffsetTablesThatCannotMoveStopTheSaveBeforeAnythingIsPlanned) {
  const std::string extended_stco = R"(Mp4: "Found an extended `stco` atom")";
  const std::string extended_tfhd = R"(Mp4: "Found an extended `tfhd` atom")";
  const std::string too_much = "Attempted to read/write an abnormally large amount of data";
  // Puts the table under test into a full file with a list in moov, so growing the list pushes all
  // later atoms back. Cases that test another table pass an empty stco, which has no entry that
  // could refuse first.
  auto with = [](const Bytes& table, const Bytes& after_moov = {}) {
    return Cat({Ftyp(), Atoms("moov", {Trak(table), Udta(IlstOf("T"))}), after_moov, Mdat(8)});
  };
  const ErrorCase cases[] = {
      {"stco in the 64-bit size form", with(testing::mp4::WideAtom("stco", Cat({U32(0), U32(1), U32(1000)}))), extended_stco},
      {"tfhd in the 64-bit size form",
       with(Stco({}), Atoms("moof", {Atoms("traf", {testing::mp4::WideAtom("tfhd", Cat({U32(1), U32(1), U64(500)}))})})),
       extended_tfhd},
      {"stco entry that would pass 2^32", with(Stco({0xFFFFFFF0u})), too_much},
      {"tfra version 0 entry that would pass 2^32",
       Cat({with(Stco({})), Atoms("mfra", {Atom("tfra", Cat({U32(0), U32(1), U32(0), U32(1), U32(0), U32(0xFFFFFFF0u), {1, 1, 1}}))})}),
       too_much},
  };
  // A 64-character title grows the list by 63 bytes. An offset of 0xFFFFFFF0 is 16 short of 2^32,
  // so it would overflow by 47.
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOfSave(Titled(std::string(64, 'g')), c.file), c.text) << c.what;
  // Offsets that need not move refuse nothing.
  EXPECT_EQ(ErrorOfSave(Titled("T"), cases[0].file), "<planned>") << "a save in place moves no offset";
}

// A stream of `length` bytes that holds `head` at its start, `tail` at
// `tail_at` and zeros elsewhere: files of gigabytes without the memory.
class SparseStream : public io::Stream {
 public:
  SparseStream(Bytes head, uint64_t tail_at, Bytes tail)
      : head_(std::move(head)), tail_at_(tail_at), tail_(std::move(tail)) {}
  // Returns fewer bytes near the end and 0 at or past it. Comparing the position with the length
  // first keeps the unsigned subtraction from wrapping.
  io::Result<size_t> Read(std::span<uint8_t> out) override {
    const uint64_t length = tail_at_ + tail_.size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), pos_ < length ? length - pos_ : 0));
    for (size_t i = 0; i < n; ++i, ++pos_) {
      // The head wins over the tail, so tail_at must not lie inside the head or the start of the
      // tail would be hidden.
      out[i] = pos_ < head_.size() ? head_[pos_] : pos_ >= tail_at_ ? tail_[pos_ - tail_at_] : 0;
    }
    return n;
  }
  io::Status Write(std::span<const uint8_t>) override { return io::Error::Io("read-only"); }
  io::Result<uint64_t> Seek(io::SeekFrom from, int64_t offset) override {
    // Only absolute seeks work, so planning on this stream must not seek relative to the current
    // position or the end.
    if (from != io::SeekFrom::kStart) return io::Error::Io("unsupported");
    pos_ = static_cast<uint64_t>(offset);
    return pos_;
  }
  io::Result<uint64_t> Position() override { return pos_; }
  io::Result<uint64_t> Length() override { return tail_at_ + tail_.size(); }
  io::Status Truncate(uint64_t) override { return io::Error::Io("read-only"); }

 private:
  Bytes head_;
  uint64_t tail_at_;
  Bytes tail_;
  uint64_t pos_ = 0;
};

// The first `size` bytes the plan's content holds, read without carrying
// the plan out.
Bytes ContentHead(const Plan& plan, io::Stream& source, size_t size) {
  PlanView view(source, plan);
  Bytes out(size);
  EXPECT_TRUE(view.ReadExact(out).has_value());
  return out;
}

bool Holds(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(Mp4Write, SizesPast32BitsTakeThe64BitFormOrStopTheSave) {
  // moov a little under 4 GiB: a track, the item list, then zeros, which
  // read as one atom running to the end of moov; mdat behind it, its data
  // 50 bytes short of 2^32.
  const Bytes ftyp = Ftyp();
  const uint64_t moov_size = 0xFFFFFFFFu - ftyp.size() - 8 - 50;
  const uint64_t mdat_at = ftyp.size() + moov_size;
  auto build = [&](bool wide_offsets) {
    const Bytes table = Stco({mdat_at + 8}, wide_offsets);
    return Cat({ftyp, U32(uint32_t(moov_size)), Text("moov"), Trak(table), Udta(IlstOf("T"))});
  };
  const Bytes mdat = Cat({U32(16), Text("mdat"), Zeros(8)});
  const GenericTag tag = Titled(std::string(101, 'x'));  // the list grows by 100
  {
    SparseStream stream(build(true), mdat_at, mdat);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    auto plan = tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteIlst(tag, stream, *layout, e); });
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    // The list grows by 100 and takes the standard padding after it.
    EXPECT_EQ(plan->length(), mdat_at + mdat.size() + 100 + 1024 + 8);
    const Bytes head = ContentHead(*plan, stream, build(true).size() + 8);
    // moov in the 64-bit form, and the chunk offset moved by the change and
    // the 8 bytes of the longer header.
    EXPECT_TRUE(Holds(head, Cat({ftyp, U32(1), Text("moov"), U64(moov_size + 1132)})));
    EXPECT_TRUE(Holds(head, Stco({mdat_at + 8 + 1132}, true)));
  }
  {
    // A 32-bit chunk offset cannot follow it.
    SparseStream stream(build(false), mdat_at, mdat);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value());
    auto plan = tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteIlst(tag, stream, *layout, e); });
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().Text(), "Attempted to read/write an abnormally large amount of data");
  }
  {
    // A free atom past 2^32 bytes behind the list is more than a save
    // keeps: the list and the standard padding take its place.
    const uint64_t free_size = (uint64_t{1} << 32) + 200;
    const Bytes hdlr = Hdlr();
    const Bytes ilst = IlstOf("T");
    const uint64_t meta_size = 16 + 4 + hdlr.size() + ilst.size() + free_size;
    const uint64_t udta_size = 16 + meta_size;
    const uint64_t moov = 16 + Trak(Stco({})).size() + udta_size;
    const Bytes head = Cat({ftyp, U32(1), Text("moov"), U64(moov), Trak(Stco({})), U32(1), Text("udta"), U64(udta_size),
                            U32(1), Text("meta"), U64(meta_size), U32(0), hdlr, ilst, U32(1), Text("free"), U64(free_size)});
    SparseStream stream(head, ftyp.size() + moov, mdat);
    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    auto plan = tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteIlst(tag, stream, *layout, e); });
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    const uint64_t gone = ilst.size() + free_size - (101 + 32 + 1024);
    EXPECT_EQ(plan->length(), ftyp.size() + moov + mdat.size() - gone);
    const Bytes out_head = ContentHead(*plan, stream, head.size() - 16 + 101 + 32 - ilst.size() + 1024);
    EXPECT_TRUE(Holds(out_head, Cat({ftyp, U32(1), Text("moov"), U64(moov - gone)})));
    EXPECT_TRUE(Holds(out_head, Cat({U32(1), Text("meta"), U64(meta_size - gone)})));
    EXPECT_TRUE(Holds(out_head, Cat({U32(1024), Text("free"), Zeros(1016)})));
  }
}

TEST(Mp4Write, ChunkOffsetsKeepTheirBytesWhenEnclosingAtomsTakeThe64BitForm) {
  // Four chunks, each an atom holding its eight-byte name: in front of moov,
  // inside moov in front of udta, inside udta in front of meta, and behind
  // moov. A zeros atom running to the end of udta or of moov keeps them a
  // little under 4 GiB, so that the longer item list takes them past it. The
  // save is read back through its plan, without carrying it out.
  struct Case {
    const char* what;
    bool wide_moov;  // moov already in the 64-bit form
    bool big_udta;   // the zeros inside udta, which takes the 64-bit form too; else behind udta
  };
  const Case cases[] = {
      {"moov takes the 64-bit form", false, false},
      {"udta and moov take the 64-bit form", false, true},
      {"moov already has the 64-bit form", true, false},
  };
  const Bytes ftyp = Ftyp();
  const Bytes chunk_a = Atom("mdat", Text("chunk-A!"));
  const Bytes chunk_b = Atom("free", Text("chunk-B!"));
  const Bytes chunk_d = Atom("free", Text("chunk-D!"));
  const Bytes chunk_c = Atom("mdat", Text("chunk-C!"));
  const Bytes meta = Meta({Hdlr(), IlstOf("T")});
  const size_t trak_size = Trak(Stco({0, 0, 0, 0}, true)).size();  // the values do not change the size
  const GenericTag tag = Titled(std::string(301, 'x'));            // the list grows by 300

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t moov_at = ftyp.size() + chunk_a.size();
    const uint64_t moov_size = 0xFFFFFFFFu - 50;
    const Bytes moov_header =
        c.wide_moov ? Cat({U32(1), Text("moov"), U64(moov_size)}) : Cat({U32(uint32_t(moov_size)), Text("moov")});
    const uint64_t udta_at = moov_at + moov_header.size() + trak_size + chunk_b.size();
    const uint64_t udta_size = c.big_udta ? moov_at + moov_size - udta_at : 8 + chunk_d.size() + meta.size();
    const struct {
      const char* where;
      uint64_t offset;
      const Bytes& atom;
    } chunks[] = {
        {"in front of moov", ftyp.size() + 8, chunk_a},
        {"in moov, in front of udta", udta_at - chunk_b.size() + 8, chunk_b},
        {"in udta, in front of meta", udta_at + 8 + 8, chunk_d},
        {"behind moov", moov_at + moov_size + 8, chunk_c},
    };
    const Bytes co64 = Stco({chunks[0].offset, chunks[1].offset, chunks[2].offset, chunks[3].offset}, true);
    const Bytes head = Cat({ftyp, chunk_a, moov_header, Trak(co64), chunk_b, U32(uint32_t(udta_size)), Text("udta"),
                            chunk_d, meta, Zeros(8)});
    SparseStream stream(head, moov_at + moov_size, chunk_c);

    auto layout = Locate(stream);
    ASSERT_TRUE(layout.has_value()) << layout.error().Text();
    auto plan = tagforge::testing::PlanOfEdits(stream, [&](Edits& e) { return WriteIlst(tag, stream, *layout, e); });
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    PlanView saved(stream, *plan);
    auto after = Locate(saved);
    ASSERT_TRUE(after.has_value()) << after.error().Text();
    EXPECT_TRUE(after->moov->extended());
    EXPECT_EQ(after->udta->extended(), c.big_udta);
    ASSERT_EQ(after->chunk_offsets.size(), 1u);
    const auto& table = after->chunk_offsets[0].atom;
    auto entries = ReadRegion(saved, {table.body() + 8, 8 * std::size(chunks)});
    ASSERT_TRUE(entries.has_value());
    for (size_t i = 0; i < std::size(chunks); ++i) {
      const uint64_t offset = io::LoadU64Be(entries->data() + 8 * i);
      auto bytes = ReadRegion(saved, {offset, 8});
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(*bytes, Bytes(chunks[i].atom.begin() + 8, chunks[i].atom.end()))
          << "the chunk " << chunks[i].where << ", now at " << offset;
    }
  }
}

// Through the save procedure: a refused save leaves the stream as it was.
TEST(Mp4Write, ARefusedSaveLeavesTheStreamUnchanged) {
  const testing::mp4::File f = MakeFile(Udta(IlstOf("T")));
  GenericTag tag = Titled("T");
  // The title equals the one already in the file, so the TIFF picture is the one thing the save
  // can refuse.
  tag.pictures().push_back(tags::Picture{tags::picture_type::kCoverFront, {tags::MimeKind::kTiff, {}}, {}, {1, 2}});
  io::MemoryStream stream{std::span<const uint8_t>(f.bytes)};
  auto saved = SaveTag(tag, stream);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Text(), R"(Mp4: "Attempted to write an unsupported picture format")");
  // Compares the whole content, so bytes written before the refusal would show up here.
  EXPECT_EQ(stream.bytes(), f.bytes);
}

// ---------------------------------------------------------------------------
// Saves committed to a file.

// A file like MakeFile's whose media data differs from byte to byte and
// holds three chunks, so that an offset that misses its chunk shows.
struct SampledFile {
  Bytes bytes;
  std::vector<uint64_t> chunks;  ///< where each chunk starts
};

SampledFile MakeSampledFile(const Bytes& udta, bool moov_first) {
  const Bytes ftyp = Ftyp();
  Bytes samples(600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13 + (i >> 5) + 1);
  const Bytes mdat = Atom("mdat", samples);
  // The moov's size does not depend on the chunk offsets' values.
  const Bytes probe = Atoms("moov", {Trak(Stco({0, 0, 0})), udta});
  const uint64_t data = moov_first ? ftyp.size() + probe.size() + 8 : ftyp.size() + 8;
  const std::vector<uint64_t> chunks = {data, data + 200, data + 450};
  const Bytes moov = Atoms("moov", {Trak(Stco({chunks[0], chunks[1], chunks[2]})), udta});
  return {moov_first ? Cat({ftyp, moov, mdat}) : Cat({ftyp, mdat, moov}), chunks};
}

// The entries of the first chunk-offset table.
std::vector<uint64_t> ChunkOffsets(const Bytes& b) {
  auto stco = Find(b, "moov/trak/mdia/minf/stbl/stco");
  if (!stco) return {};
  std::vector<uint64_t> out;
  const uint32_t count = io::LoadU32Be(&b[stco->offset + 12]);
  for (uint32_t i = 0; i < count; ++i) out.push_back(io::LoadU32Be(&b[stco->offset + 16 + 4 * i]));
  return out;
}

// The file's bytes after committing `plan` to a file holding `source`.
Bytes Committed(const Plan& plan, const Bytes& source, size_t window) {
  testing::TempDir dir;
  const std::string path = dir.Write("f.m4a", std::string(source.begin(), source.end()));
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  const io::Status done = CommitToFile(plan, fd, window);
  ::close(fd);
  EXPECT_TRUE(done.has_value()) << done.error().Text();
  return testing::BytesOf(testing::ReadFileText(path));
}

TEST(Mp4Write, ASaveCommittedToAFileGivesTheInMemoryBytesAndEachChunkItsSamples) {
  const GenericTag cleared(TagFormat::kMp4Ilst);
  struct Case {
    const char* what;
    Bytes udta;
    bool moov_first;
    GenericTag tag;
    long growth;  ///< of the file
  };
  const Case cases[] = {
      {"the list grows in place into the free atom behind it", Udta(IlstOf("old"), {Free(200)}), true,
       Titled(std::string(100, 'n')), 0},
      {"the list grows and moves the media data behind moov", Udta(IlstOf("short")), true,
       Titled(std::string(300, 'n')), 295 + 1024},
      {"the list grows with the media data in front of moov", Udta(IlstOf("short")), false,
       Titled(std::string(300, 'n')), 295},
      {"the list shrinks and a free atom takes the rest", Udta(IlstOf(std::string(200, 't'))), true,
       Titled(std::string(100, 'n')), 0},
      {"the list shrinks too little for a free atom: padding moves the data", Udta(IlstOf(std::string(200, 't'))),
       true, Titled(std::string(197, 'n')), 1021},
      {"the list is removed and the media data moves back", Udta(IlstOf("T")), true, cleared,
       -long(IlstOf("T").size())},
      {"the list is removed from a moov at the end", Udta(IlstOf("T")), false, cleared, -long(IlstOf("T").size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SampledFile f = MakeSampledFile(c.udta, c.moov_first);
    auto plan = PlanSave(c.tag, f.bytes);
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    io::MemoryStream stream{std::span<const uint8_t>(f.bytes)};
    auto memory = ApplyToMemory(*plan, stream);
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(long(memory->size()) - long(f.bytes.size()), c.growth);
    for (size_t window : {size_t{1}, size_t{7}, size_t{256}, kCommitWindow}) {
      SCOPED_TRACE(window);
      const Bytes file = Committed(*plan, f.bytes, window);
      ASSERT_TRUE(file == *memory) << "the file differs from the in-memory result";
    }
    const std::vector<uint64_t> offsets = ChunkOffsets(*memory);
    ASSERT_EQ(offsets.size(), f.chunks.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_LE(offsets[i] + 16, memory->size());
      EXPECT_EQ(Bytes(memory->data() + offsets[i], memory->data() + offsets[i] + 16),
                Bytes(f.bytes.data() + f.chunks[i], f.bytes.data() + f.chunks[i] + 16));
    }
    const auto title = c.tag.FirstText(ItemKey::kTitle);
    EXPECT_EQ(TitleOf(*memory), title ? std::optional<std::string>(*title) : std::nullopt);
  }
}

}  // namespace
}  // namespace tagforge::formats::mp4
