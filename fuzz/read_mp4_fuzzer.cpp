// SPDX-License-Identifier: MIT
// The MP4 reader on any bytes, recognition skipped.
#include "read_as.h"

TAGFORGE_READ_AS_FUZZER(kMp4)
