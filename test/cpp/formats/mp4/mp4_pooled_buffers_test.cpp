// SPDX-License-Identifier: MIT
// The item list of a stream that does not lend its bytes is read into a
// pooled buffer: that buffer goes back to the pool whether the list parses
// or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/mp4_builders.h"
#include "formats/mp4/mp4_file.h"
#include "io/buffer_pool.h"
#include "support/copying_stream.h"

namespace tagforge::formats::mp4 {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Text;
using testing::Zeros;
using testing::mp4::Atom;
using testing::mp4::Atoms;
using testing::mp4::Hdlr;
using testing::mp4::MakeFile;
using testing::mp4::Meta;
using testing::mp4::TextItem;
using testing::mp4::U32;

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

}  // namespace
}  // namespace tagforge::formats::mp4
