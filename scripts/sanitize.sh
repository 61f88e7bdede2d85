#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the C++ unit tests (and the fuzz targets as corpus replays) with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of
# their own, then runs them with ctest. Any finding aborts the test that hit
# it, so a green run means no sanitizer report.
#
# Usage: scripts/sanitize.sh [BUILD_DIR]   (default: build/asan)
# CXX picks the compiler (g++ by default; clang++ works too).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/asan}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="${CXX:-g++}" \
  -DTAGFORGE_BUILD_ADDON=OFF -DTAGFORGE_BUILD_TESTS=ON -DTAGFORGE_SANITIZE=ON
cmake --build "$dir" --parallel "$jobs"

# Leaks count as findings; halt_on_error makes ASan reports fatal like UBSan's.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
