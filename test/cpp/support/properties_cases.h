// SPDX-License-Identifier: MIT
// The audio properties corpus (test/fixtures/properties/expected-*.json:
// files made by encoders, with ffmpeg's decoded sample count and ffprobe's
// stream values) read through each type's row from a file stream, and the
// properties of streams built in code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "formats/container.h"
#include "formats/formats.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "support/manifest.h"

namespace tagforge::testing {

inline const Json& PropertiesCorpus(std::string_view name) {
  static std::map<std::string, Json, std::less<>> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    std::ifstream in(FixturePath("properties/" + std::string(name)));
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    it = loaded.emplace(std::string(name), JsonReader(text).Parse()).first;
  }
  return it->second;
}

/// Every entry of `corpus` of one of `types`: recognised as its type, and
/// its properties as the oracle says: codec, exactness, rate, channels and
/// sample size equal, the duration within 1 ms of the played length where
/// exact (1 % where not), the sample count within a millisecond's worth,
/// the bit rate within 2 % of the audio bytes over the played length.
inline void ExpectCorpusProperties(std::string_view corpus, std::initializer_list<formats::FileType> types) {
  size_t checked = 0;
  for (const Json& e : PropertiesCorpus(corpus).array) {
    const std::optional<formats::FileType> type = formats::FileTypeNamed(e["fileType"].text);
    ASSERT_TRUE(type.has_value()) << e["fileType"].text;
    if (std::find(types.begin(), types.end(), *type) == types.end()) continue;
    SCOPED_TRACE(e["file"].text);
    ++checked;
    auto stream = io::FileStream::Open(FixturePath(e["file"].text), io::OpenMode::kRead);
    ASSERT_TRUE(stream.has_value()) << stream.error().Text();
    auto recognised = formats::Recognise(*stream);
    ASSERT_TRUE(recognised.has_value() && *recognised == type);
    ASSERT_TRUE(stream->SeekTo(0).has_value());
    auto p = formats::ContainerOf(*type).properties(*stream);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    EXPECT_EQ(p->file_type, *type);
    EXPECT_EQ(p->codec, e["codec"].text);
    EXPECT_EQ(p->exact, e["exact"].boolean);
    EXPECT_EQ(p->sample_rate, e["sampleRate"].number);
    EXPECT_EQ(p->channels, e["channels"].number);
    if (e["bitsPerSample"].is_null()) {
      EXPECT_FALSE(p->bits_per_sample.has_value());
    } else {
      EXPECT_EQ(p->bits_per_sample, e["bitsPerSample"].number);
    }
    const double played = e["playedSamples"].is_null() ? e["decodedSamples"].number : e["playedSamples"].number;
    const double ms = played * 1000.0 / e["sampleRate"].number;
    EXPECT_NEAR(p->duration_ms, ms, e["exact"].boolean ? 1.0 : ms / 100);
    if (p->exact) {
      ASSERT_TRUE(p->samples.has_value());
      EXPECT_NEAR(static_cast<double>(*p->samples), played, e["sampleRate"].number / 1000);
    }
    const double rate = e["audioBytes"].number * 8 / ms;
    EXPECT_NEAR(p->bitrate, rate, rate * 0.02);
  }
  EXPECT_GT(checked, 0u) << "no file of these types in " << corpus;
}

/// The properties of `bytes` read as `type` from the start of a memory stream.
inline io::Result<formats::AudioProperties> PropertiesOf(formats::FileType type, const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  return formats::ContainerOf(type).properties(stream);
}

/// "ok", or the error's text.
inline std::string PropertiesOutcome(const io::Result<formats::AudioProperties>& r) {
  return r.has_value() ? "ok" : r.error().Text();
}

}  // namespace tagforge::testing
