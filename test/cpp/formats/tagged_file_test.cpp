// SPDX-License-Identifier: MIT
// The tagged files that readers make: the primary tag, and tag insertion
// that keeps one tag per format the container carries.
#include "formats/tagged_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/container.h"

namespace tagforge::formats {
namespace {

using F = tags::TagFormat;
using tags::GenericTag;
using tags::Item;
using tags::ItemKey;
using T = formats::FileType;

std::vector<F> FormatsIn(const TaggedFile& file) {
  std::vector<F> out;
  for (const GenericTag& t : file.tags) out.push_back(t.format());
  return out;
}

TEST(TaggedFile, PrimaryTagIsTheTagOfThePrimaryFormat) {
  TaggedFile file = EmptyTaggedFile(T::kMpeg);
  file.tags.emplace_back(F::kId3v1);
  file.tags.emplace_back(F::kApe);
  EXPECT_EQ(file.PrimaryTag(), nullptr);
  file.tags.emplace_back(F::kId3v2);
  ASSERT_NE(file.PrimaryTag(), nullptr);
  EXPECT_EQ(file.PrimaryTag(), &file.tags[2]);
}

TEST(TaggedFile, InsertReplacesTheSameFormatAndAppends) {
  TaggedFile file = EmptyTaggedFile(T::kMpeg);
  GenericTag old_id3v2(F::kId3v2);
  old_id3v2.PushItem(Item::Text(ItemKey::kTitle, "old"));
  file.tags.push_back(std::move(old_id3v2));
  file.tags.emplace_back(F::kId3v1);
  file.tags.emplace_back(F::kApe);

  file.InsertTag(GenericTag(F::kId3v2));
  EXPECT_EQ(FormatsIn(file), (std::vector<F>{F::kId3v1, F::kApe, F::kId3v2}));
  EXPECT_TRUE(file.PrimaryTag()->items().empty());

  // A format the type does not carry is not inserted.
  file.InsertTag(GenericTag(F::kVorbisComments));
  EXPECT_EQ(FormatsIn(file), (std::vector<F>{F::kId3v1, F::kApe, F::kId3v2}));

  TaggedFile flac = EmptyTaggedFile(T::kFlac);
  flac.InsertTag(GenericTag(F::kVorbisComments));
  EXPECT_EQ(FormatsIn(flac), (std::vector<F>{F::kVorbisComments}));
}

}  // namespace
}  // namespace tagforge::formats
