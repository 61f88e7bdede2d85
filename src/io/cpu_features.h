// SPDX-License-Identifier: MIT
// What the processor running us can do, for the few loops that have a
// vector form. Asked of cpuid directly rather than through the compiler's
// builtin, whose runtime support not every toolchain links in.
#pragma once

namespace tagforge::io {

enum class CpuFeature { kSsse3, kPclmul, kAvx2 };

// False on processors other than x86-64, and for AVX2 when the system does
// not save the wide registers across task switches.
bool CpuHas(CpuFeature feature);

}  // namespace tagforge::io
