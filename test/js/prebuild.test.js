// SPDX-License-Identifier: MIT
// The checks `npm run prebuild` makes of a binary before it ships, on the
// addon built from source here: g++ links libstdc++ as a shared library,
// exports the template instances it emits and takes the host glibc's newest
// symbol versions, so every check has something to find in it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { problems } = require('../../scripts/prebuild.js');

const localBuild = path.join(__dirname, '..', '..', 'build', 'Release', 'tagforge.node');

test('a binary that would not load everywhere fails the checks, each fault named', () => {
  const cases = [
    ['linux-x64', [/^needs .*libstdc\+\+\.so\.6/, /^needs GLIBC_2\.(1[89]|[2-9]\d)(\.\d+)?, more than GLIBC_2\.17$/,
      /^exports \d+ symbols besides the registration \(_Z/]],
    ['linux-arm64', [/^is for Advanced Micro Devices X86-64, not AArch64$/]],
    ['win32-x64', [/^is for EM_X86_64, not IMAGE_FILE_MACHINE_AMD64$/, /^is not a DLL$/,
      /^exports 0 symbols .*not the registration alone$/, /^takes nothing from node\.exe$/]],
    ['darwin-arm64', [/^is for unknown, not ARM64$/, /^is not signed$/, /^exports 0 symbols .*not the registration alone$/,
      /^takes no Node-API symbol from the process$/]],
    // A glibc binary offered as the musl one: glibc's libraries, glibc
    // symbol versions, and musl's libc.so nowhere.
    ['linux-x64-musl', [/^needs .*libc\.so\.6/, /^does not link the C library \(libc\.so\)$/,
      /^needs GLIBC_2\.\d+(\.\d+)?, and glibc is not there$/]],
    ['linux-arm64-musl', [/^is for Advanced Micro Devices X86-64, not AArch64$/, /^does not link the C library/]],
  ];
  for (const [target, expected] of cases) {
    const { found } = problems(localBuild, target);
    for (const pattern of expected) assert.ok(found.some((f) => pattern.test(f)), `${target}: ${pattern} in ${found}`);
    assert.ok(!found.some((f) => /napi_register_module_v1/.test(f)), `${target}: the registration is there`);
  }
});
