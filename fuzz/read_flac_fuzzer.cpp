// SPDX-License-Identifier: MIT
// The FLAC reader on any bytes, recognition skipped.
#include "read_as.h"

TAGFORGE_READ_AS_FUZZER(kFlac)
