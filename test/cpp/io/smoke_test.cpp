// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "io/error.h"

// Checks that a file encoding error renders as type name, colon and quoted description, with inner
// quotes escaped.
TEST(Error, QuotesFileDecodingDescription) {
  using tagforge::io::Error;
  using tagforge::io::FileType;
  EXPECT_EQ(Error::FileEncoding(FileType::kMp4, "Could not find \"moov\" atom in target file").Text(),
            "Mp4: \"Could not find \\\"moov\\\" atom in target file\"");
}
