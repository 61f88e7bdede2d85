#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// npm install: use the prebuilt binary when it loads on this machine, else
// build from source. The prebuild is tried in a child process, so a binary
// that crashes or fails to link cannot take the install down with it, and
// the reason it failed is shown before the build starts. A build that cannot
// start for want of tools says in one line what to install.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
// The same pick as the package entry's (on Linux by C library, glibc or musl).
const target = require('../loader.js').prebuildTarget();
const prebuilt = path.join(root, 'prebuilds', target, 'tagforge.node');
const TOOLS_HINT = 'on Debian or Ubuntu: apt-get install cmake g++ make zlib1g-dev';

const say = (line) => console.error(`tagforge: ${line}`);

// Why the child could not load the binary: the first line of its error, which
// for the dynamic loader names the missing library or symbol version.
function loadFailure(file) {
  const r = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { encoding: 'utf8' });
  if (r.error) return r.error.message;
  if (r.status === 0) return null;
  if (r.signal) return `the loading process died with ${r.signal}`;
  const line = r.stderr.split('\n').map((l) => l.trim()).find((l) => /^[A-Za-z]*Error\b/.test(l));
  return line || `the loading process exited with status ${r.status}`;
}

function onPath(name) {
  const dirs = (process.env.PATH || '').split(path.delimiter).filter(Boolean);
  return dirs.some((d) => {
    try {
      fs.accessSync(path.join(d, name), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// The build needs CMake, a C++ compiler CMake can find, and a make program.
function missingTools() {
  const missing = [];
  if (!onPath('cmake')) missing.push('CMake');
  const cxx = process.env.CXX;
  if (cxx ? !(path.isAbsolute(cxx) ? fs.existsSync(cxx) : onPath(cxx)) : !['c++', 'g++', 'clang++'].some(onPath)) {
    missing.push('a C++20 compiler (g++ 12 or clang++ 14)');
  }
  if (!onPath('make') && !onPath('ninja')) missing.push('make');
  return missing;
}

function main() {
  if (fs.existsSync(prebuilt)) {
    const why = loadFailure(prebuilt);
    if (why === null) return;
    say(`the prebuilt binary for ${target} does not load here (${why}); building from source`);
  } else if (fs.existsSync(path.join(root, 'prebuilds'))) {
    say(`no prebuilt binary for ${target}; building from source`);
  }

  const missing = missingTools();
  if (missing.length) {
    say(`cannot build from source: missing ${missing.join(', ')} (${TOOLS_HINT})`);
    process.exit(1);
  }
  require('./build.js').build({ targets: ['tagforge_addon'], quietConfigure: true });
}

main();
