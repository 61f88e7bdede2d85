// SPDX-License-Identifier: MIT
// A table of first bytes and the file type recognition must find for them
// (or none), each tried at the start of a stream and again behind other
// bytes, since recognition starts from the stream's position and must leave
// it where it was.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"

namespace tagforge::testing {

struct RecogniseCase {
  const char* name;
  Bytes bytes;
  std::optional<formats::FileType> expected;
};

inline std::string TypeName(std::optional<formats::FileType> t) {
  return t ? std::string(formats::FileTypeName(*t)) : "none";
}

inline void ExpectRecognised(const std::vector<RecogniseCase>& cases) {
  const Bytes prefix = Text("\xFF\xFBpre");
  for (const RecogniseCase& c : cases) {
    for (bool behind : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (behind ? " (behind a prefix)" : ""));
      io::MemoryStream stream(behind ? Cat({prefix, c.bytes}) : c.bytes);
      uint64_t start = behind ? prefix.size() : 0;
      ASSERT_TRUE(stream.SeekTo(start).has_value());
      auto found = formats::Recognise(stream);
      ASSERT_TRUE(found.has_value()) << found.error().Text();
      EXPECT_EQ(TypeName(*found), TypeName(c.expected));
      EXPECT_EQ(*stream.Position(), start);
    }
  }
}

}  // namespace tagforge::testing
