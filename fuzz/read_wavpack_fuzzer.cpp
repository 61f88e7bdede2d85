// SPDX-License-Identifier: MIT
// The WavPack reader on any bytes, recognition skipped.
#include "read_as.h"

TAGFORGE_READ_AS_FUZZER(kWavPack)
