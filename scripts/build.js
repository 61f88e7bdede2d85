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

function build({ dir = 'build/Release', extra = [], targets = [] } = {}) {
  const headers = require('node-api-headers').include_dir;
  // CI treats warnings as errors; an install on a newer compiler does not.
  const werror = [`-DTAGFORGE_WERROR=${process.env.CI ? 'ON' : 'OFF'}`];
  run('cmake', ['-S', '.', '-B', dir, '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_API_HEADERS_DIR=${headers}`, ...werror, ...extra]);
  const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  const t = targets.length ? ['--target', ...targets] : [];
  run('cmake', ['--build', dir, '--parallel', jobs, ...t]);
}

module.exports = { build, run, root };

if (require.main === module) build({ targets: ['tagforge_addon'] });
