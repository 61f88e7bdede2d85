// SPDX-License-Identifier: MIT
// Plans for the tests of plans, their views and their commit: a source whose
// bytes differ from their neighbours, the plain in-memory application that
// the other ways of carrying a plan out are checked against, and random
// plans of the shapes writers make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "formats/plan.h"
#include "io/memory_stream.h"

namespace tagforge::testing {

inline std::vector<uint8_t> Source(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return out;
}

/// The content of `plan` over `source`, applied in memory.
inline std::vector<uint8_t> Reference(const formats::Plan& plan, const std::vector<uint8_t>& source) {
  io::MemoryStream stream(source);
  auto out = formats::ApplyToMemory(plan, stream);
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::vector<uint8_t>{};
}

/// Kept ranges in source order with gaps, new bytes between, and patches
/// here and there, over a source of `n` bytes.
inline formats::Plan RandomPlan(std::mt19937& rng, uint64_t n) {
  formats::Plan p(n);
  auto patches = std::make_shared<std::vector<formats::Patch>>();
  for (uint64_t at = rng() % 16; at + 8 < n; at += 97 + rng() % 200) {
    formats::Patch patch;
    patch.offset = at;
    patch.size = static_cast<uint8_t>(1 + rng() % 8);
    for (auto& b : patch.bytes) b = static_cast<uint8_t>(rng());
    patches->push_back(patch);
  }
  uint64_t at = 0;
  while (at < n) {
    if (rng() % 3 == 0) p.Insert(std::vector<uint8_t>(rng() % 300, static_cast<uint8_t>(rng())));
    const uint64_t skip = rng() % 4 == 0 ? rng() % 200 : 0;
    at = std::min(n, at + skip);
    const uint64_t keep = std::min<uint64_t>(n - at, rng() % 700);
    p.Keep(at, keep, rng() % 2 ? patches : nullptr);
    at += keep;
  }
  if (rng() % 2) p.Insert(std::vector<uint8_t>(rng() % 50, 'Z'));
  return p;
}

}  // namespace tagforge::testing
