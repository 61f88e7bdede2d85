// SPDX-License-Identifier: MIT
// The AAC (ADTS) reader on any bytes, recognition skipped.
#include "read_as.h"

TAGFORGE_READ_AS_FUZZER(kAac)
