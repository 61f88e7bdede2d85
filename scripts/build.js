#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Configures and builds the addon in Release with CMake, against the headers
// of the node-api-headers package. Nothing is downloaded.
'use strict';

const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

function run(cmd, args) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (r.error) {
    console.error(`tagforge: cannot run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
}

// Configuring prints a page of CMake's own diagnostics when it fails; for
// the failures a user can fix by installing a package, one line says which.
function configure(args, quiet) {
  if (!quiet) return run('cmake', args);
  const r = spawnSync('cmake', args, { cwd: root, encoding: 'utf8' });
  if (!r.error && r.status === 0) return;
  const output = r.error ? r.error.message : `${r.stdout}${r.stderr}`;
  if (/Could NOT find ZLIB/.test(output)) {
    console.error('tagforge: cannot build from source: the zlib headers are missing (on Debian or Ubuntu: apt-get install zlib1g-dev)');
  } else if (/No CMAKE_CXX_COMPILER could be found|CMAKE_CXX_COMPILER not set/.test(output)) {
    console.error('tagforge: cannot build from source: no C++ compiler found (on Debian or Ubuntu: apt-get install g++)');
  } else {
    console.error(output.trimEnd());
    console.error('tagforge: cannot build from source: CMake could not configure the build (its messages are above)');
  }
  process.exit(1);
}

function build({ dir = 'build/Release', extra = [], targets = [], quietConfigure = false } = {}) {
  const headers = require('node-api-headers').include_dir;
  // CI treats warnings as errors; an install on a newer compiler does not.
  const werror = [`-DTAGFORGE_WERROR=${process.env.CI ? 'ON' : 'OFF'}`];
  configure(['-S', '.', '-B', dir, '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_API_HEADERS_DIR=${headers}`, ...werror, ...extra], quietConfigure);
  // CMake's own setting wins, for machines shared by several builds.
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  const t = targets.length ? ['--target', ...targets] : [];
  run('cmake', ['--build', dir, '--parallel', jobs, ...t]);
}

module.exports = { build, run, root };

if (require.main === module) build({ targets: ['tagforge_addon'] });
