#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan,
# then runs them on their seed corpora.
#
#   fuzz/run.sh SECONDS [TARGET...]   each target for SECONDS; new inputs are
#                                     kept in fuzz/out/corpus/<target>/
#   fuzz/run.sh --ci [TARGET...]      each target for a fixed number of runs
#                                     from a fixed seed (FUZZ_RUNS, default
#                                     2000), nothing kept; for CI
#
# Environment: FUZZ_BUILD_DIR (default build/fuzz), FUZZ_OUT (default
# fuzz/out), FUZZ_JOBS (targets run at once; default half the cores), CXX
# (default clang++). A finding stops that
# target; its input is saved as fuzz/out/artifacts/<target>-crash-*, and the
# script exits non-zero after the other targets have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { sed -n '4,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }

[ $# -ge 1 ] || usage
mode="$1"
shift
if [ "$mode" = "--ci" ]; then
  seconds=0
elif [[ "$mode" =~ ^[0-9]+$ ]] && [ "$mode" -gt 0 ]; then
  seconds="$mode"
else
  usage
fi

cxx="${CXX:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz/run.sh: $cxx not found (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    "$cxx" -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null; then
  echo "fuzz/run.sh: $cxx cannot link libFuzzer (Debian package libclang-rt-14-dev)" >&2
  exit 1
fi

build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
out="${FUZZ_OUT:-$root/fuzz/out}"
cores="$(nproc 2>/dev/null || echo 2)"
jobs="${FUZZ_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}"

# Coverage and the sanitizers on every library, not only on the target files.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link" \
  -DTAGFORGE_BUILD_ADDON=OFF -DTAGFORGE_BUILD_TESTS=OFF -DTAGFORGE_SANITIZE=ON \
  -DTAGFORGE_BUILD_FUZZERS=ON -DTAGFORGE_FUZZ_ENGINE=libfuzzer >/dev/null
cmake --build "$build" --parallel "$cores" --target fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz/targets.txt"
fi

mkdir -p "$out/artifacts" "$out/logs"
# Two runs on one output folder would share corpora and overwrite logs.
exec 9>"$out/.lock"
if ! flock -n 9; then
  echo "fuzz/run.sh: another run uses $out" >&2
  exit 1
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1" exe="$build/fuzz/$1_fuzzer" work
  local -a args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=65536
                 -artifact_prefix="$out/artifacts/$t-" -print_final_stats=1)
  [ -f "$root/fuzz/${t}_fuzzer.dict" ] && args+=(-dict="$root/fuzz/${t}_fuzzer.dict")
  if [ "$seconds" -eq 0 ]; then
    # New inputs go to the first folder: a throwaway one, so CI changes nothing.
    work="$(mktemp -d)"
    args+=(-runs="${FUZZ_RUNS:-2000}" -seed=1 "$work")
  else
    work="$out/corpus/$t"
    mkdir -p "$work"
    args+=(-max_total_time="$seconds" "$work")
  fi
  if "$exe" "${args[@]}" "$root/fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1; then
    echo "ok      $t ($(grep -ao 'stat::number_of_executed_units: [0-9]*' "$out/logs/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "FINDING $t: see $out/logs/$t.log"
    grep -a -m1 -E 'ERROR: |runtime error|fuzz invariant broken' "$out/logs/$t.log" || true
    ls -t "$out/artifacts/$t-"* 2>/dev/null | head -1 || true
    [ "$seconds" -eq 0 ] && rm -rf "$work"
    return 1
  fi
  [ "$seconds" -eq 0 ] && rm -rf "$work"
  return 0
}
export -f run_one
export build out root seconds

set +e
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} | tee "$out/logs/summary.txt"
set -e
passed=$(grep -c '^ok ' "$out/logs/summary.txt" || true)
failed=$(grep -c '^FINDING ' "$out/logs/summary.txt" || true)
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq "${#targets[@]}" ]
