// SPDX-License-Identifier: MIT
// Reading byte streams built in code through recognition and the reader of
// the type found, and a table of such reads: each must fail with its exact
// text, or give the tags it lists in the order a tagged file holds them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/formats.h"
#include "io/memory_stream.h"
#include "support/byte_builders.h"
#include "tags/generic_tag.h"

namespace tagforge::testing {

inline io::Result<formats::TaggedFile> RecogniseAndRead(const Bytes& bytes) {
  io::MemoryStream stream(bytes);
  TF_ASSIGN_OR_RETURN(std::optional<formats::FileType> type, formats::Recognise(stream));
  return formats::Read(stream, type);
}

/// "ok", or the error's text.
inline std::string ReadOutcome(const io::Result<formats::TaggedFile>& r) {
  return r.has_value() ? "ok" : r.error().Text();
}

/// The formats of the tags read, in the file's order.
inline std::vector<tags::TagFormat> FormatsIn(const formats::TaggedFile& file) {
  std::vector<tags::TagFormat> out;
  for (const auto& tag : file.tags) out.push_back(tag.format());
  return out;
}

inline const tags::GenericTag* TagIn(const formats::TaggedFile& file, tags::TagFormat format) {
  for (const auto& tag : file.tags)
    if (tag.format() == format) return &tag;
  return nullptr;
}

/// The first text of `key` in the tag of `format`, "<no tag>" or "<no item>".
inline std::string TextIn(const formats::TaggedFile& file, tags::TagFormat format, tags::ItemKey key) {
  const tags::GenericTag* tag = TagIn(file, format);
  if (!tag) return "<no tag>";
  auto text = tag->FirstText(key);
  return text ? std::string(*text) : "<no item>";
}

struct ReadCase {
  const char* name;
  Bytes bytes;
  std::string error;  // "ok" for a successful read
  std::vector<tags::TagFormat> formats = {};
  std::vector<std::pair<tags::TagFormat, std::string>> titles = {};
  std::optional<formats::FileType> type = std::nullopt;  // read as this type instead of recognising
};

/// Each case read (recognised, or as its type): the outcome, and for a read
/// that succeeds the formats of its tags and the titles listed.
inline void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    io::MemoryStream stream(c.bytes);
    auto read = c.type ? formats::Read(stream, c.type) : RecogniseAndRead(c.bytes);
    ASSERT_EQ(ReadOutcome(read), c.error);
    if (!read.has_value()) continue;
    EXPECT_EQ(FormatsIn(*read), c.formats);
    for (const auto& [format, title] : c.titles) EXPECT_EQ(TextIn(*read, format, tags::ItemKey::kTitle), title);
  }
}

}  // namespace tagforge::testing
