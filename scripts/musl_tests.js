#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The C++ unit tests (and the fuzz corpus replays) as static musl
// executables for x86_64 and aarch64, built with the Zig of the dev
// dependencies against a GoogleTest compiled from Debian's sources
// (/usr/src/googletest, package googletest) and a zlib from source, then run
// with ctest on this machine (the aarch64 ones under qemu-user).
// No Node for musl comes from the npm registry, so the JavaScript tests
// cannot run on musl; these cover the core the musl prebuilds are made of.
// Then the linux-x64-musl prebuild is opened under musl's dynamic loader.
//
// Usage: node scripts/musl_tests.js   (build/musl-tests/<arch>; CI runs it from npm test)
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, run, root } = require('./build.js');
const prebuild = require('./prebuild.js');

const GTEST_SOURCES = process.env.GTEST_SOURCES || '/usr/src/googletest';

function fail(message) {
  console.error(`tagforge musl tests: ${message}`);
  process.exit(1);
}

// The musl prebuild, opened with musl's own dynamic loader (Debian's musl
// package) by a small musl program linked with a shared library of stubs in
// place of Node's Node-API functions: every other symbol the addon imports
// must then be found in musl's libc.so (dlopen with RTLD_NOW), its static
// initialisers run, and the registration must be there. No Node for musl
// comes from npm to go further.
function loadsUnderMusl(dir, tools) {
  const loader = '/lib/ld-musl-x86_64.so.1';
  if (!fs.existsSync(loader)) fail(`no ${loader} here (scripts/setup.sh --test installs Debian's musl)`);
  const out = path.join(dir, 'package');
  run(process.execPath, [path.join(__dirname, 'prebuild.js'), '--target', 'linux-x64-musl', '--out', out]);
  const addon = path.join(out, 'prebuilds', 'linux-x64-musl', 'tagforge.node');
  const napi = prebuild.inspect(addon).imported.filter((n) => /^(napi|node_api)_/.test(n));
  const stubs = path.join(dir, 'napi_stubs.c');
  fs.writeFileSync(stubs, `#include <stdlib.h>\n${napi.map((n) => `void ${n}(void) { abort(); }`).join('\n')}\n`);
  const probe = path.join(dir, 'load_probe.c');
  fs.writeFileSync(probe, `#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char** argv) {
  (void)argc;
  void* addon = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!addon) { fprintf(stderr, "%s\\n", dlerror()); return 1; }
  if (!dlsym(addon, "napi_register_module_v1")) { fprintf(stderr, "no napi_register_module_v1\\n"); return 1; }
  return 0;
}
`);
  const lib = path.join(dir, 'libnapi_stubs.so');
  run(tools.cc, ['-shared', '-fPIC', '-O1', stubs, '-o', lib]);
  // Linked with a shared library, the program is a dynamic one for musl's loader.
  run(tools.cc, ['-O1', probe, lib, '-o', path.join(dir, 'load_probe')]);
  console.log(`\n# ${path.relative(root, addon)} opened under ${loader}, ${napi.length} Node-API imports stubbed`);
  const open = (file) => spawnSync(path.join(dir, 'load_probe'), [file], { encoding: 'utf8' });
  const r = open(addon);
  if (r.status !== 0) fail(`the musl prebuild does not load under musl: ${r.stderr.trim() || r.error || r.signal}`);
  // The glibc build beside it must not, or the probe proves nothing.
  const glibc = path.join(root, 'build', 'Release', 'tagforge.node');
  if (fs.existsSync(glibc) && open(glibc).status === 0) fail(`the probe opens ${glibc} too, a glibc build`);
  console.log('ok');
}

const ARCHES = {
  x64: { triple: 'x86_64-linux-musl', processor: 'x86_64',
    // Zig's compiler runtime has no __cpu_model for the builtin that one
    // test compares the feature check with.
    flags: '-DTAGFORGE_NO_CPU_BUILTIN' },
  arm64: { triple: 'aarch64-linux-musl', processor: 'aarch64', flags: '' },
};

// Builds GoogleTest and the tests for one architecture in build/musl-tests/<arch>
// and runs them with ctest; the tools it built with are returned.
function testsFor(arch) {
  const { triple, processor, flags } = ARCHES[arch];
  const dir = path.join(root, 'build', 'musl-tests', arch);
  const tools = prebuild.toolchain(prebuild.zigBinary(), triple, path.join(dir, 'toolchain'));
  const zlibSrc = prebuild.zlibSources();
  const zlib = prebuild.buildZlib(tools, zlibSrc, path.join(prebuild.work, `linux-${arch}-musl`, 'zlib'));
  const cross = ['-DCMAKE_SYSTEM_NAME=Linux', `-DCMAKE_SYSTEM_PROCESSOR=${processor}`, '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_C_COMPILER=${tools.cc}`, `-DCMAKE_CXX_COMPILER=${tools.cxx}`,
    `-DCMAKE_AR=${tools.ar}`, `-DCMAKE_RANLIB=${tools.ranlib}`, '-DCMAKE_EXE_LINKER_FLAGS=-static'];

  const gtest = path.join(dir, 'gtest');
  if (!fs.existsSync(path.join(gtest, 'install', 'lib', 'libgtest.a'))) {
    run('cmake', ['-S', GTEST_SOURCES, '-B', path.join(gtest, 'build'), ...cross, '-DBUILD_GMOCK=ON',
      '-DINSTALL_GTEST=ON', `-DCMAKE_INSTALL_PREFIX=${path.join(gtest, 'install')}`]);
    run('cmake', ['--build', path.join(gtest, 'build'), '--parallel', process.env.CMAKE_BUILD_PARALLEL_LEVEL || '3']);
    run('cmake', ['--install', path.join(gtest, 'build')]);
  }

  build({
    dir: path.join(dir, 'cmake'),
    extra: [...cross, '-DTAGFORGE_BUILD_ADDON=OFF', '-DTAGFORGE_BUILD_TESTS=ON',
      `-DCMAKE_PREFIX_PATH=${path.join(gtest, 'install')}`, `-DZLIB_LIBRARY=${zlib}`, `-DZLIB_INCLUDE_DIR=${zlibSrc}`,
      // Warnings are the g++ and clang builds' business (see prebuild.js).
      '-DTAGFORGE_WERROR=OFF', `-DCMAKE_CXX_FLAGS=${flags}`],
  });

  // Static, so they run here without a musl loader (arm64 ones under
  // qemu-user); a dynamic one would not.
  const sample = path.join(dir, 'cmake', 'tf_io_tests');
  const header = spawnSync('readelf', ['-l', '-d', sample], { encoding: 'utf8' });
  if (header.status !== 0 || /interpreter|NEEDED/.test(header.stdout)) {
    fail(`${sample} is not a static executable:\n${header.stdout}${header.stderr}`);
  }
  // OS error texts come from our own table, so glibc's wording holds on musl too.
  console.log(`\n# C++ tests as static ${triple} executables`);
  const r = spawnSync('ctest', ['--test-dir', path.join(dir, 'cmake'), '--output-on-failure'], { stdio: 'inherit' });
  if (r.status !== 0) process.exit(r.status ?? 1);
  return { dir, tools };
}

function main() {
  if (!fs.existsSync(path.join(GTEST_SOURCES, 'CMakeLists.txt'))) {
    fail(`no GoogleTest sources at ${GTEST_SOURCES} (scripts/setup.sh --test installs Debian's googletest)`);
  }
  prebuild.useZigCache();
  const x64 = testsFor('x64');
  loadsUnderMusl(x64.dir, x64.tools);
  // The arm64 ones through qemu-user, which scripts/setup.sh --test registers.
  if (fs.existsSync('/proc/sys/fs/binfmt_misc/qemu-aarch64')) testsFor('arm64');
  else if (process.env.CI) fail('qemu-user is not registered for arm64 executables (scripts/setup.sh --test does it)');
  else console.log('\n# no qemu-user for arm64 executables here: the arm64 musl tests are left out');
}

main();
