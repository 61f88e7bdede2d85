// SPDX-License-Identifier: MIT
// Saving a tag into bytes built in code through the whole save procedure
// (recognition, reading, the container's writer, the plan applied in place),
// and a table of such saves that each must give exact bytes and then change
// nothing when repeated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "tags/generic_tag.h"

namespace tagforge::testing {

/// A tag of `format` holding `items` in order.
inline tags::GenericTag TagWith(tags::TagFormat format, std::initializer_list<tags::Item> items) {
  tags::GenericTag tag(format);
  for (const tags::Item& item : items) tag.PushItem(item);
  return tag;
}

/// A tag of `format` holding one title.
inline tags::GenericTag TitleTag(tags::TagFormat format, std::string title = "Hello") {
  return TagWith(format, {tags::Item::Text(tags::ItemKey::kTitle, std::move(title))});
}

/// What the ID3v2 writer makes of a tag holding one title: header, the TIT2
/// frame, 1024 bytes of padding.
inline Bytes Id3v24TitleTag(std::string_view title) {
  return Id3v2Tag(4, Cat({Id3v24TextFrame("TIT2", title), Zeros(1024)}));
}

/// What the ID3v2 writer makes of a tag holding one title when it takes the
/// room of an old tag of `room` bytes: the frame, padded to fill the room.
inline Bytes Id3v24TitleTagIn(std::string_view title, size_t room) {
  const Bytes frame = Id3v24TextFrame("TIT2", title);
  return Id3v2Tag(4, Cat({frame, Zeros(room - 10 - frame.size())}));
}

/// A leading ID3v2 tag as other taggers leave it.
inline Bytes ForeignId3v2() { return Id3v2Tag(3, Cat({Id3v23TextFrame("TIT2", "Old"), Zeros(64)})); }

/// Saves `tag` into `bytes` with formats::SaveTag; `bytes` takes the
/// stream's content whether the save succeeded or not. The stream is left at
/// its end first: the procedure starts from byte 0 wherever it stands.
inline io::Status SaveInto(const tags::GenericTag& tag, Bytes& bytes) {
  io::MemoryStream stream(bytes);
  EXPECT_TRUE(stream.Seek(io::SeekFrom::kEnd, 0).has_value());
  io::Status status = formats::SaveTag(tag, stream);
  bytes = stream.bytes();
  return status;
}

struct SaveCase {
  const char* what;
  Bytes before;
  tags::GenericTag tag;
  Bytes after;
};

/// Each case's save gives `after`; saving again finds its own output and
/// changes nothing.
inline void ExpectSaves(const std::vector<SaveCase>& cases) {
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.before;
    io::Status saved = SaveInto(c.tag, bytes);
    ASSERT_TRUE(saved.has_value()) << saved.error().Text();
    EXPECT_EQ(bytes, c.after);
    ASSERT_TRUE(SaveInto(c.tag, bytes).has_value());
    EXPECT_EQ(bytes, c.after);
  }
}

/// Reads the file, lets `change` edit its tags, saves every tag in turn:
/// what writing and clearing do.
inline Bytes Resave(Bytes bytes, const std::function<void(formats::TaggedFile&)>& change = nullptr) {
  io::MemoryStream source(bytes);
  auto file = formats::Read(source, formats::Recognise(source).value());
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  if (!file) return bytes;
  if (change) change(*file);
  for (const tags::GenericTag& tag : file->tags) {
    io::Status saved = SaveInto(tag, bytes);
    EXPECT_TRUE(saved.has_value()) << saved.error().Text();
  }
  return bytes;
}

}  // namespace tagforge::testing
