// SPDX-License-Identifier: MIT
// The Monkey's Audio reader on any bytes, recognition skipped.
#include "read_as.h"

TAGFORGE_READ_AS_FUZZER(kApe)
