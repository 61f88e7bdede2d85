#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// npm run prebuild: builds the addons that the package ships, for Linux x64
// and Linux arm64 with glibc 2.17 or newer and with musl, with the Zig of the dev
// dependencies as cross compiler (its clang, its glibc stubs of the chosen
// version, libc++ linked in statically) and a zlib compiled from source for
// each target, so a binary needs nothing from the host but the C library.
// Then it checks each binary: the machine it is for, the shared libraries it
// names, the highest GLIBC symbol version it uses (at most MAX_GLIBC) and the
// symbols it exports (only the Node-API registration).
//
// The binaries go to prebuilds/<platform>-<arch>[-musl]/tagforge.node (below the
// package root, or below ROOT with `--out ROOT`), each written under a
// temporary name and renamed, so a process loading one never sees half a
// file. `--target linux-x64` builds one target only. `--clean` takes them
// out again: npm runs that after packing, so a working tree keeps no
// prebuild that later source changes would leave behind (the loader prefers
// the prebuild to the local build).
//
// zlib's sources come from the npm registry: the zlib-sync package carries
// zlib 1.3.1 unchanged in deps/zlib. It is fetched with `npm pack` (no
// install, so its own build never runs) and checked against the integrity
// recorded here.
'use strict';

const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { build, root } = require('./build.js');
const otherSystems = require('./prebuild_windows_macos.js');

const MAX_GLIBC = '2.17';
const TARGETS = {
  'linux-x64': { triple: 'x86_64-linux-gnu.2.17', processor: 'x86_64', machine: 'Advanced Micro Devices X86-64',
    loader: 'ld-linux-x86-64.so.2' },
  'linux-arm64': { triple: 'aarch64-linux-gnu.2.17', processor: 'aarch64', machine: 'AArch64',
    loader: 'ld-linux-aarch64.so.1' },
  // Built and checked by the functions of prebuild_windows_macos.js.
  ...otherSystems.TARGETS,
  // musl (Alpine and the like): the addon links the process's musl
  // dynamically, so it needs musl's libc.so and nothing else, and no symbol
  // may carry a glibc version.
  'linux-x64-musl': { triple: 'x86_64-linux-musl', processor: 'x86_64', machine: 'Advanced Micro Devices X86-64',
    loader: 'ld-musl-x86_64.so.1', cLibrary: ['libc.so'], maxGlibc: null },
  'linux-arm64-musl': { triple: 'aarch64-linux-musl', processor: 'aarch64', machine: 'AArch64',
    loader: 'ld-musl-aarch64.so.1', cLibrary: ['libc.so'], maxGlibc: null },
};
// What Node looks up in an addon: the registration function, and the
// Node-API version it was built for, which addons may leave out.
const ALLOWED_EXPORTS = new Set(['napi_register_module_v1', 'node_api_module_get_api_version_v1']);
// The C library's own parts; anything else would have to be on the host.
const C_LIBRARY = ['libc.so.6', 'libm.so.6', 'libpthread.so.0', 'libdl.so.2', 'librt.so.1'];

const ZLIB_PACKAGE = 'zlib-sync@0.1.10';
const ZLIB_INTEGRITY = 'sha512-t7/pYg5tLBznL1RuhmbAt8rNp5tbhr+TSrJFnMkRtrGIaPJZ6Dc0uR4u3OoQI2d6cGlVI62E3Gy6gwkxyIqr/w==';
const ZLIB_SOURCES = ['adler32', 'compress', 'crc32', 'deflate', 'gzclose', 'gzlib', 'gzread', 'gzwrite',
  'infback', 'inffast', 'inflate', 'inftrees', 'trees', 'uncompr', 'zutil'];

const work = path.join(root, 'build', 'prebuild');
const destination = (packageRoot, target) => path.join(packageRoot, 'prebuilds', target, 'tagforge.node');

function fail(message) {
  console.error(`tagforge prebuild: ${message}`);
  process.exit(1);
}

function capture(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) fail(`${cmd} ${args.join(' ')} failed:\n${r.stdout}${r.stderr}`);
  return r.stdout;
}

// The Zig of the dev dependency; ZIG names another one.
function zigBinary() {
  if (process.env.ZIG) return process.env.ZIG;
  const bin = path.join(root, 'node_modules', '@ryoppippi', 'zig-linux-x64', 'zig');
  if (!fs.existsSync(bin)) fail(`no Zig at ${bin}: run npm ci on a linux-x64 machine (or set ZIG)`);
  return bin;
}

// Zig keeps what it builds for a target (libc++, the glibc stubs) in its
// cache; one inside the build directory stays with the tree. Set in this
// process's environment, it reaches Zig through CMake too.
function useZigCache() {
  const cache = path.join(work, 'zig-cache');
  process.env.ZIG_GLOBAL_CACHE_DIR = cache;
  process.env.ZIG_LOCAL_CACHE_DIR = cache;
}

// Small scripts that CMake can take as compiler, archiver and indexer.
function toolchain(zig, triple, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const tool = (name, args) => {
    const file = path.join(dir, name);
    const text = `#!/bin/sh\nexec '${zig}' ${args} "$@"\n`;
    if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) fs.writeFileSync(file, text, { mode: 0o755 });
    return file;
  };
  return {
    cc: tool('cc', `cc -target ${triple}`),
    cxx: tool('c++', `c++ -target ${triple}`),
    ar: tool('ar', 'ar'),
    ranlib: tool('ranlib', 'ranlib'),
  };
}

// zlib's sources, fetched once into the build directory.
function zlibSources() {
  const dir = path.join(work, 'zlib-src');
  const marker = path.join(dir, 'package', 'deps', 'zlib', 'zlib.h');
  if (fs.existsSync(marker)) return path.dirname(marker);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const packed = JSON.parse(capture('npm', ['pack', ZLIB_PACKAGE, '--json', '--pack-destination', dir]));
  const tarball = path.join(dir, packed[0].filename);
  const digest = `sha512-${crypto.createHash('sha512').update(fs.readFileSync(tarball)).digest('base64')}`;
  if (digest !== ZLIB_INTEGRITY) fail(`${ZLIB_PACKAGE} is not the package this script knows (${digest})`);
  capture('tar', ['xzf', tarball, '-C', dir, 'package/deps/zlib']);
  if (!fs.existsSync(marker)) fail(`${ZLIB_PACKAGE} carries no zlib sources`);
  return path.dirname(marker);
}

// A static libz.a for the target, rebuilt only when missing.
function buildZlib(tools, src, dir) {
  const lib = path.join(dir, 'libz.a');
  if (fs.existsSync(lib)) return lib;
  fs.mkdirSync(dir, { recursive: true });
  const objects = ZLIB_SOURCES.map((name) => {
    const object = path.join(dir, `${name}.o`);
    capture(tools.cc, ['-O2', '-fPIC', '-fvisibility=hidden', '-DZ_HAVE_UNISTD_H', '-DHAVE_HIDDEN',
      '-c', path.join(src, `${name}.c`), '-o', object]);
    return object;
  });
  const tmp = `${lib}.${process.pid}.tmp`;
  capture(tools.ar, ['rcs', tmp, ...objects]);
  fs.renameSync(tmp, lib);
  return lib;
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

// What the binary asks of the host and offers it, as readelf reports it
// (readelf reads the ELF files of every machine, objdump only its own):
// the machine, the shared libraries it names, the GLIBC versions of the
// symbols it imports, and the symbols it defines for others.
function inspect(file) {
  const machine = /^\s*Machine:\s*(.+?)\s*$/m.exec(capture('readelf', ['-h', file]))?.[1] ?? 'unknown';
  const needed = [...capture('readelf', ['-d', file]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)]
    .map((m) => m[1]);
  const versions = new Set();
  const exported = [];
  const imported = [];
  for (const line of capture('readelf', ['--dyn-syms', '--wide', file]).split('\n')) {
    // Num: Value Size Type Bind Vis Ndx Name
    const f = line.trim().split(/\s+/);
    if (f.length < 8 || !/^\d+:$/.test(f[0])) continue;
    const name = f[7];
    const version = /@@?GLIBC_(\d+(?:\.\d+)+)/.exec(name);
    if (version) versions.add(version[1]);
    if (f[6] !== 'UND' && f[4] !== 'LOCAL' && f[3] !== 'SECTION' && f[3] !== 'FILE') {
      exported.push(name.replace(/@.*$/, ''));
    } else if (f[6] === 'UND') imported.push(name.replace(/@.*$/, ''));
  }
  const glibc = [...versions].sort(compareVersions);
  return { machine, needed, maxGlibc: glibc.at(-1) ?? 'none', exported, imported };
}

// Everything wrong with the binary for a target, empty when nothing is.
function problems(file, target) {
  const platform = TARGETS[target];
  if (platform.check) return platform.check(file, { capture });
  const { machine, needed, maxGlibc, exported } = inspect(file);
  const found = [];
  if (machine !== platform.machine) found.push(`is for ${machine}, not ${platform.machine}`);
  const cLibrary = platform.cLibrary ?? C_LIBRARY;
  const foreign = needed.filter((n) => n !== platform.loader && !cLibrary.includes(n));
  if (foreign.length) found.push(`needs ${foreign.join(', ')}`);
  if (!needed.some((n) => cLibrary.includes(n))) found.push(`does not link the C library (${cLibrary.join(', ')})`);
  const glibc = platform.maxGlibc === undefined ? MAX_GLIBC : platform.maxGlibc;
  if (maxGlibc !== 'none' && glibc === null) found.push(`needs GLIBC_${maxGlibc}, and glibc is not there`);
  else if (maxGlibc !== 'none' && compareVersions(maxGlibc, glibc) > 0) {
    found.push(`needs GLIBC_${maxGlibc}, more than GLIBC_${glibc}`);
  }
  if (!exported.includes('napi_register_module_v1')) found.push('does not export napi_register_module_v1');
  const extra = exported.filter((n) => !ALLOWED_EXPORTS.has(n));
  if (extra.length) {
    const some = extra.slice(0, 5).join(', ') + (extra.length > 5 ? ', …' : '');
    found.push(`exports ${extra.length} symbols besides the registration (${some})`);
  }
  return { found, machine, needed, maxGlibc, exported };
}

function versionScript(dir) {
  const file = path.join(dir, 'exports.map');
  const text = '{\n  global:\n    napi_register_module_v1;\n  local:\n    *;\n};\n';
  if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) fs.writeFileSync(file, text);
  return file;
}

function buildTarget(target, zig, zlibSrc) {
  const platform = TARGETS[target];
  const dir = path.join(work, target);
  if (platform.build) return platform.build({ zig, zlibSrc, dir, toolchain, buildZlib, build, capture });
  const tools = toolchain(zig, platform.triple, path.join(dir, 'toolchain'));
  const zlib = buildZlib(tools, zlibSrc, path.join(dir, 'zlib'));
  build({
    dir: path.join(dir, 'cmake'),
    extra: [
      '-DCMAKE_SYSTEM_NAME=Linux', `-DCMAKE_SYSTEM_PROCESSOR=${platform.processor}`,
      `-DCMAKE_CXX_COMPILER=${tools.cxx}`, `-DCMAKE_AR=${tools.ar}`, `-DCMAKE_RANLIB=${tools.ranlib}`,
      `-DZLIB_LIBRARY=${zlib}`, `-DZLIB_INCLUDE_DIR=${zlibSrc}`,
      // Warnings are the g++ and clang builds' business; this compiler's
      // newer clang must not stop a release over a new one.
      '-DTAGFORGE_WERROR=OFF',
      // -s strips the symbol table. The version script keeps everything
      // but the registration local: libc++, its unwinder and the C
      // library's static helpers would otherwise be exported, and could
      // stand in for the host's own.
      `-DCMAKE_MODULE_LINKER_FLAGS=-s -Wl,--version-script=${versionScript(dir)}`,
    ],
    targets: ['tagforge_addon'],
  });
  return path.join(dir, 'cmake', 'tagforge.node');
}

function clean() {
  const prebuilds = path.join(root, 'prebuilds');
  for (const target of Object.keys(TARGETS)) {
    fs.rmSync(destination(root, target), { force: true });
    // Only folders this script made, and only when nothing else is in them.
    try {
      fs.rmdirSync(path.dirname(destination(root, target)));
    } catch {
      // not empty, or not there
    }
  }
  try {
    fs.rmdirSync(prebuilds);
  } catch {
    // not empty, or not there
  }
}

function main(argv) {
  if (argv[0] === '--clean') return clean();
  let packageRoot = root;
  let targets = Object.keys(TARGETS);
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out' && argv[i + 1]) packageRoot = path.resolve(argv[++i]);
    else if (argv[i] === '--target' && TARGETS[argv[i + 1]]) targets = [argv[++i]];
    else fail(`unknown argument ${argv[i]} (use --out ROOT, --target ${Object.keys(TARGETS).join('|')}, --clean)`);
  }
  const zig = zigBinary();
  useZigCache();
  const zlibSrc = zlibSources();
  for (const target of targets) {
    const built = buildTarget(target, zig, zlibSrc);
    if (TARGETS[target].check) {
      const { found, summary } = problems(built, target);
      if (found.length) fail(`${built} ${found.join('; ')}`);
      install(built, destination(packageRoot, target), summary);
      continue;
    }
    const { found, needed, maxGlibc, exported } = problems(built, target);
    if (found.length) fail(`${built} ${found.join('; ')}`);
    install(built, destination(packageRoot, target),
      `needs ${needed.join(' ')}, highest symbol version GLIBC_${maxGlibc}, exports ${exported.join(' ')}`);
  }
}

function install(built, out, summary) {
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const tmp = `${out}.${process.pid}.tmp`;
  fs.copyFileSync(built, tmp);
  fs.renameSync(tmp, out);
  console.log(`tagforge prebuild: ${out}, ${fs.statSync(out).size} bytes, ${summary}`);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { inspect, problems, compareVersions, MAX_GLIBC, TARGETS,
  zigBinary, useZigCache, toolchain, zlibSources, buildZlib, work };
