// SPDX-License-Identifier: MIT
#include "formats/file_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tagforge::formats {
namespace {

// Walks kFileTypes to check that each type's name is non-empty, unique, leads back to its type and
// opens its error texts.
TEST(FileTypes, EveryTypeNamesItsErrorsAndIsFoundByName) {
  std::set<std::string_view> names;
  for (FileType type : kFileTypes) {
    const std::string_view name = FileTypeName(type);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(FileTypeNamed(name), type);
    EXPECT_EQ(DecodingError(type, "d").Text(), std::string(name) + ": \"d\"");
    EXPECT_EQ(EncodingError(type, "e").Text(), std::string(name) + ": \"e\"");
  }
  // A text that names no type gives nullopt, not some default type.
  EXPECT_EQ(FileTypeNamed("mp4"), std::nullopt);
}

}  // namespace
}  // namespace tagforge::formats
