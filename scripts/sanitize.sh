#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the C++ unit tests (and the fuzz targets as corpus replays) and the
# addon with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of their own, runs the unit tests with ctest, then the JavaScript
# tests of Buffer lifetimes against that addon, in a node that loads the
# sanitizer runtime first. Any finding aborts the test that hit it, so a
# green run means no sanitizer report.
#
# Usage: scripts/sanitize.sh [BUILD_DIR]   (default: build/asan)
# CXX picks the compiler (g++ by default; clang++ works too). The addon needs
# the node-api-headers package (npm ci).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/asan}"
jobs="$(nproc 2>/dev/null || echo 2)"
cxx="${CXX:-g++}"

fail() { echo "sanitize.sh: $*" >&2; exit 1; }

headers="$(cd "$root" && node -p "require('node-api-headers').include_dir" 2>/dev/null)" ||
  fail "the node-api-headers package is missing (run npm ci): the addon cannot be built"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" -DNODE_API_HEADERS_DIR="$headers" \
  -DTAGFORGE_BUILD_ADDON=ON -DTAGFORGE_BUILD_TESTS=ON -DTAGFORGE_SANITIZE=ON
cmake --build "$dir" --parallel "$jobs"

# Leaks count as findings; halt_on_error makes ASan reports fatal like UBSan's.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"

# node is not built with the sanitizer, so its runtime must be loaded before
# anything else for the addon to load at all. Node frees what it still holds
# only at exit, if ever: leaks are not looked for there.
case "$("$cxx" --version | head -1)" in
  *clang*) runtime="$("$cxx" -print-file-name=libclang_rt.asan-x86_64.so)" ;;
  *) runtime="$("$cxx" -print-file-name=libasan.so)" ;;
esac
[ -f "$runtime" ] || fail "no AddressSanitizer runtime found for $cxx (looked for $runtime)"
addon="$dir/tagforge.node"
[ -f "$addon" ] || fail "the sanitizer build made no addon ($addon)"
js_asan="detect_leaks=0:halt_on_error=1:abort_on_error=1"
# A run that cannot load the sanitized addon, or loads it without the
# runtime, would test nothing: refuse it.
LD_PRELOAD="$runtime" ASAN_OPTIONS="$js_asan" node -e "
  require(process.argv[1]);
  if (!/libasan|libclang_rt\.asan/.test(require('node:fs').readFileSync('/proc/self/maps', 'utf8'))) process.exit(1);" "$addon" ||
  fail "node could not load the sanitized addon with the AddressSanitizer runtime ($runtime)"
echo "# JavaScript tests of Buffer lifetimes against $addon"
LD_PRELOAD="$runtime" ASAN_OPTIONS="$js_asan" TAGFORGE_TEST_ADDON="$addon" \
  node --test "$root/test/js/buffer_lifetime.test.js"
