// SPDX-License-Identifier: MIT
// Performer values as musician-credit pairs and back: the instrument is
// the last, balanced parentheses after a blank; anything else is a name.
#include "tags/id3v2/id3v2_people.h"

#include <gtest/gtest.h>

namespace tagforge::tags::id3v2 {
namespace {

TEST(Id3v2People, PerformerValuesAsPairs) {
  struct Case {
    std::string_view value;
    std::string_view instrument;
    std::string_view musician;
  };
  const Case cases[] = {
      {"Ann (viola)", "viola", "Ann"},
      {"Ann", "", "Ann"},
      {"", "", ""},
      {"Cy (keys (synth))", "keys (synth)", "Cy"},
      {"Band (UK) (drums)", "drums", "Band (UK)"},
      {" (viola)", "viola", ""},
      // No blank before, nothing inside, nothing balanced: a name.
      {"Ann(viola)", "", "Ann(viola)"},
      {"Ann ()", "", "Ann ()"},
      {"(viola)", "", "(viola)"},
      {"Ann viola)", "", "Ann viola)"},
      {"Ann (viola))", "", "Ann (viola))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    Performance p = PerformanceOf(c.value);
    EXPECT_EQ(p.instrument, c.instrument);
    EXPECT_EQ(p.musician, c.musician);
    // A pair made from a value gives that value back.
    EXPECT_EQ(PerformerValue(p.instrument, p.musician), c.value);
  }
}

}  // namespace
}  // namespace tagforge::tags::id3v2
