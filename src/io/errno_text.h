// SPDX-License-Identifier: MIT
// The texts of the errno values that errors report, fixed here so that a
// message reads the same whatever C library or system the addon runs on:
// each value is named by its symbol (whose number differs between systems)
// and reported with the number and the words it has on Linux with glibc.
#pragma once

#include <span>
#include <string_view>

namespace tagforge::io {

struct ErrnoText {
  int value;             // this system's errno value
  int number;            // the same error's number on Linux
  std::string_view text;  // and its glibc wording
};

/// Every errno value with a fixed text, the first entry of a value winning
/// where two symbols share it (EAGAIN and EWOULDBLOCK on most systems).
std::span<const ErrnoText> ErrnoTexts();

/// The entry of `errno_value`, or nullptr for a value without one.
const ErrnoText* FindErrnoText(int errno_value);

}  // namespace tagforge::io
