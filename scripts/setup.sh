#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that this machine lacks: those that building
# the addon from source needs, and with --test also those of the test suite,
# the sanitizer build and the fuzz targets, and Bun and Deno from npm. CI
# installs through this script too (.ci/run runs npm run test:fresh), so the
# list lives here only.
#
# Usage: scripts/setup.sh [--test]    (as root, or with sudo at hand)
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
# zlib1g-dev also brings the static libz.a that the prebuild links.
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
if [ "${1:-}" = --test ]; then
  command -v objdump >/dev/null || need+=(binutils)
  # The prebuilds' checks of PE and Mach-O files, and the macOS ones' linker.
  command -v llvm-readobj >/dev/null || need+=(llvm)
  { command -v ld64.lld-14 >/dev/null || command -v ld64.lld >/dev/null; } || need+=(lld)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  # GoogleTest's sources, built for musl by scripts/musl_tests.js, and
  # musl's dynamic loader, which opens the musl prebuild there.
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  [ "$(uname -m)" != x86_64 ] || [ -e /lib/ld-musl-x86_64.so.1 ] || need+=(musl)
  command -v ffmpeg >/dev/null || need+=(ffmpeg)
  command -v metaflac >/dev/null || need+=(flac)
  /usr/bin/python3 -c 'import mutagen' 2>/dev/null || need+=(python3-mutagen)
  # Another reader of WAV files' ID3 chunks.
  command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
  # Encoders and a tagger whose fresh output the Ogg tests save into.
  { command -v oggenc >/dev/null && command -v vorbiscomment >/dev/null; } || need+=(vorbis-tools)
  command -v opusenc >/dev/null || need+=(opus-tools)
  command -v speexenc >/dev/null || need+=(speex)
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
  # The arm64 prebuild's tests: qemu-user and the arm64 C and C++ runtime
  # libraries that the arm64 Node links against.
  if [ "$(uname -m)" = x86_64 ]; then
    [ -x /usr/libexec/qemu-binfmt/aarch64-binfmt-P ] || need+=(qemu-user-static)
    [ -f /usr/aarch64-linux-gnu/lib/libc.so.6 ] || need+=(libc6-arm64-cross)
    [ -f /usr/aarch64-linux-gnu/lib/libstdc++.so.6 ] || need+=(libstdc++6-arm64-cross)
    # The win32-x64 prebuild's smoke run under Wine (scripts/wine_smoke.js).
    command -v wine >/dev/null || need+=(wine wine64)
  fi
fi

# qemu for arm64 executables, so that the processes an arm64 Node starts
# run too. Debian registers it at boot through systemd-binfmt; a container
# or a machine without that gets it here, once per boot.
register_arm64() {
  local binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/qemu-aarch64" ] && return 0
  [ "$(id -u)" -eq 0 ] || { echo "setup: need root to register qemu for arm64 executables" >&2; return 1; }
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  cat /usr/lib/binfmt.d/qemu-aarch64.conf > "$binfmt/register"
}

# The Wine prefix of the smoke run, made once: wineboot takes half a minute.
# Node for Windows wants Windows 8.1 or later, and Wine 8 says 7 by default.
wine_prefix() {
  local prefix
  prefix="$(cd "$(dirname "$0")/.." && pwd)/build/wine"
  [ -f "$prefix/system.reg" ] && return 0
  echo "setup: making the Wine prefix $prefix" >&2
  mkdir -p "$prefix"
  # No Mono or Gecko: Wine would offer to download them.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init >/dev/null 2>&1
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver --wait
  [ -f "$prefix/system.reg" ] || { echo "setup: wineboot made no prefix in $prefix" >&2; return 1; }
}
# Bun and Deno from their npm packages (pinned in test/runtimes), for the
# smoke test of the prebuild under each; their install scripts take the
# binary from the platform package beside them.
runtimes() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/test/runtimes"
  [ -x "$dir/node_modules/.bin/bun" ] && [ -x "$dir/node_modules/.bin/deno" ] && return 0
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}
if [ "${1:-}" = --test ]; then runtimes; fi

arm64=false
[ "${1:-}" = --test ] && [ "$(uname -m)" = x86_64 ] && arm64=true
if [ ${#need[@]} -eq 0 ]; then
  if $arm64; then register_arm64; wine_prefix; fi
  exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${need[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${need[@]}"
if $arm64; then register_arm64; wine_prefix; fi
