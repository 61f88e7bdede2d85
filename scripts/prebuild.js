#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// npm run prebuild: builds the addon that the package ships for Linux x64, in
// a build directory of its own, with libstdc++, libgcc and zlib linked in
// statically, so the binary needs nothing from the host but the C library.
// It then checks what the binary asks of the host: the shared libraries it
// names and the highest GLIBC symbol version it uses, which must not exceed
// MAX_GLIBC (the oldest C library the README promises).
//
// The binary goes to prebuilds/linux-x64/tagforge.node (below the package
// root, or below ROOT with `--out ROOT`), written under a temporary name and
// renamed, so a process loading it never sees half a file. `--clean` takes it
// out again: npm runs that after packing, so a working tree keeps no
// prebuild that later source changes would leave behind (the loader prefers
// the prebuild to the local build).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, root } = require('./build.js');

// What a Debian 12 toolchain gives: the static libstdc++ 12 calls arc4random
// (GLIBC_2.36) from its random_device, which its string instantiations pull
// in, and the static unwinder of libgcc calls _dl_find_object (GLIBC_2.35).
const MAX_GLIBC = '2.36';
// Everything else the host provides: the C library's own parts.
const ALLOWED_NEEDED = new Set(['libc.so.6', 'libm.so.6', 'ld-linux-x86-64.so.2']);

const target = `${process.platform}-${process.arch}`;
const dir = path.join(root, 'build', 'prebuild');
const destination = (packageRoot) => path.join(packageRoot, 'prebuilds', target, 'tagforge.node');

function fail(message) {
  console.error(`tagforge prebuild: ${message}`);
  process.exit(1);
}

function capture(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) fail(`${cmd} ${args.join(' ')} failed:\n${r.stderr}`);
  return r.stdout;
}

// The static zlib of the toolchain's library path (zlib1g-dev on Debian).
function staticZlib() {
  const cxx = process.env.CXX || 'c++';
  const found = capture(cxx, ['-print-file-name=libz.a']).trim();
  if (!path.isAbsolute(found) || !fs.existsSync(found)) fail('no static zlib (libz.a) found; install zlib1g-dev');
  return found;
}

// Compares dotted versions part by part: 2.3.2 is older than 2.34.
function compareVersions(a, b) {
  const pa = a.split('.').map(Number);
  const pb = b.split('.').map(Number);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d) return d;
  }
  return 0;
}

// The shared libraries the binary names and the GLIBC versions of the symbols
// it imports, as readelf and objdump report them.
function inspect(file) {
  const needed = [...capture('readelf', ['-d', file]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)]
    .map((m) => m[1]);
  const glibc = [...new Set([...capture('objdump', ['-T', file]).matchAll(/\bGLIBC_(\d+(?:\.\d+)+)/g)]
    .map((m) => m[1]))].sort(compareVersions);
  return { needed, maxGlibc: glibc.at(-1) ?? 'none' };
}

function clean() {
  const prebuilds = path.join(root, 'prebuilds');
  fs.rmSync(destination(root), { force: true });
  // Only folders this script made, and only when nothing else is in them.
  for (const d of [path.dirname(destination(root)), prebuilds]) {
    try {
      fs.rmdirSync(d);
    } catch {
      // not empty, or not there
    }
  }
}

function main(argv) {
  if (argv[0] === '--clean') return clean();
  const out = destination(argv[0] === '--out' && argv[1] ? path.resolve(argv[1]) : root);
  if (target !== 'linux-x64') fail(`prebuilt binaries are made for linux-x64 only, not ${target}`);
  const zlib = staticZlib();
  // -s strips the symbol table; only napi_register_module_v1 is exported anyway.
  build({
    dir,
    extra: [`-DZLIB_LIBRARY=${zlib}`, '-DCMAKE_MODULE_LINKER_FLAGS=-static-libstdc++ -static-libgcc -s'],
    targets: ['tagforge_addon'],
  });
  const built = path.join(dir, 'tagforge.node');
  const { needed, maxGlibc } = inspect(built);
  const foreign = needed.filter((n) => !ALLOWED_NEEDED.has(n));
  if (foreign.length) fail(`${built} still needs ${foreign.join(', ')}`);
  if (maxGlibc !== 'none' && compareVersions(maxGlibc, MAX_GLIBC) > 0) {
    fail(`${built} needs GLIBC_${maxGlibc}, more than the GLIBC_${MAX_GLIBC} the package promises`);
  }

  fs.mkdirSync(path.dirname(out), { recursive: true });
  const tmp = `${out}.${process.pid}.tmp`;
  fs.copyFileSync(built, tmp);
  fs.renameSync(tmp, out);
  const size = fs.statSync(out).size;
  console.log(`tagforge prebuild: ${out}, ${size} bytes, needs ${needed.join(' ')}, ` +
    `highest symbol version GLIBC_${maxGlibc}`);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { inspect, compareVersions, MAX_GLIBC };
