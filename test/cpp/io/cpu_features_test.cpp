// SPDX-License-Identifier: MIT
#include "io/cpu_features.h"

#include <gtest/gtest.h>

namespace tagforge::io {
namespace {

// The tests are built with g++ and clang, whose builtin asks the same
// questions of the processor: the two must agree on the machine at hand.
TEST(CpuHas, AgreesWithTheCompilersBuiltin) {
#if defined(TAGFORGE_NO_CPU_BUILTIN)
  GTEST_SKIP() << "this compiler's runtime lacks __builtin_cpu_supports (the static musl build's)";
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  const struct {
    CpuFeature feature;
    bool builtin;
    const char* name;
  } cases[] = {
      {CpuFeature::kSsse3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
      {CpuFeature::kPclmul, __builtin_cpu_supports("pclmul") != 0, "pclmul"},
      {CpuFeature::kAvx2, __builtin_cpu_supports("avx2") != 0, "avx2"},
  };
  for (const auto& c : cases) EXPECT_EQ(CpuHas(c.feature), c.builtin) << c.name;
#else
  EXPECT_FALSE(CpuHas(CpuFeature::kSsse3));
  EXPECT_FALSE(CpuHas(CpuFeature::kAvx2));
#endif
}

}  // namespace
}  // namespace tagforge::io
