// SPDX-License-Identifier: MIT
#include "io/cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define TF_CPUID 1
#endif

namespace tagforge::io {
namespace {

#ifdef TF_CPUID
struct Features {
  bool ssse3 = false;
  bool pclmul = false;
  bool avx2 = false;
};

Features Detect() {
  Features f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.ssse3 = (ecx & bit_SSSE3) != 0;
  f.pclmul = (ecx & bit_PCLMUL) != 0;
  // AVX2 needs the system to save the YMM registers too: OSXSAVE, then XCR0
  // with both the SSE and the AVX state bits.
  const bool osxsave = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
  if (!osxsave) return f;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6u) != 0x6u) return f;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  f.avx2 = (ebx & bit_AVX2) != 0;
  return f;
}
#endif

}  // namespace

bool CpuHas(CpuFeature feature) {
#ifdef TF_CPUID
  static const Features features = Detect();
  switch (feature) {
    case CpuFeature::kSsse3: return features.ssse3;
    case CpuFeature::kPclmul: return features.pclmul;
    case CpuFeature::kAvx2: return features.avx2;
  }
  return false;
#else
  (void)feature;
  return false;
#endif
}

}  // namespace tagforge::io
