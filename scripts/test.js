#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// npm test: checks that includes follow the layers, builds the addon and the
// C++ unit tests, runs them with ctest, then runs the JavaScript tests with
// node --test.
'use strict';

const { build, run, root } = require('./build.js');
const fs = require('node:fs');
const path = require('node:path');

const layering = require('./check_layers.js').check(root);
if (layering.length) {
  for (const f of layering) console.error(f);
  console.error('tagforge: includes that point up a layer (io < tags < formats < util < records/dispatch/lib)');
  process.exit(1);
}

build({ extra: ['-DTAGFORGE_BUILD_TESTS=ON'] });
run('ctest', ['--test-dir', 'build/Release', '--output-on-failure']);

const jsDir = path.join(root, 'test', 'js');
const files = fs.readdirSync(jsDir).filter((f) => f.endsWith('.test.js') || f.endsWith('.test.mjs'))
  .sort().map((f) => path.join('test', 'js', f));
if (files.length) run(process.execPath, ['--test', ...files]);
