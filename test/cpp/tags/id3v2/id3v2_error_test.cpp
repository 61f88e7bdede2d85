// SPDX-License-Identifier: MIT
// The texts of the ID3v2 faults that reach callers.
#include "tags/id3v2/id3v2_error.h"

#include <gtest/gtest.h>

namespace tagforge::tags::id3v2 {
namespace {

// Turns sample faults into io::Error values and compares their whole texts, so any rewording shows
// here; the version fault prints its two numbers 5 and 1 as "v5.1", and the decompression fault
// appends its detail after the colon.
TEST(Id3v2Error, EveryFaultHasItsText) {
  const struct {
    io::Error error;
    const char* text;
  } cases[] = {
      {Error(Fault::kBadVersion, {}, 5, 1), "ID3v2: Found an invalid version (v5.1), expected any major revision in: (2, 3, 4)"},
      {Error(Fault::kCompressedV22), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {Error(Fault::kBadExtendedHeaderSize), "ID3v2: Found an extended header with an invalid size"},
      {Error(Fault::kEncryptedWithoutLength), "ID3v2: Encountered an encrypted frame without a data length indicator"},
      {Error(Fault::kDecompression, "invalid stored block lengths"),
       "ID3v2: Failed to decompress frame: invalid stored block lengths"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.Text(), c.text);
    // Callers that branch on the kind see each of these faults as a format error.
    EXPECT_EQ(c.error.kind(), io::ErrorKind::kFormat);
  }
}

}  // namespace
}  // namespace tagforge::tags::id3v2
