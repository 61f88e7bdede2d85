// SPDX-License-Identifier: MIT
// The package entry: load the native addon and hand its exports object on,
// so key order and identity are the native ones; scan and scanDirectory,
// written over the addon's native scan, come after its exports.
//
// The prebuilt binary of this platform comes first; when it is missing or
// does not load here (an older C library, another architecture), the binary
// built from source at install time.
'use strict';

const path = require('node:path');
const fs = require('node:fs');

const CANDIDATES = [
  path.join('prebuilds', `${process.platform}-${process.arch}`, 'tagforge.node'),
  path.join('build', 'Release', 'tagforge.node'),
];

function load() {
  const failures = [];
  for (const relative of CANDIDATES) {
    const file = path.join(__dirname, relative);
    if (!fs.existsSync(file)) {
      failures.push(`${relative}: not there`);
      continue;
    }
    try {
      return require(file);
    } catch (e) {
      failures.push(`${relative}: ${e.message.split('\n')[0]}`);
    }
  }
  const err = new Error(`tagforge: no native addon loads here (${failures.join('; ')}); ` +
    'run "npm rebuild tagforge" to build one from source');
  err.code = 'MODULE_NOT_FOUND';
  throw err;
}

module.exports = require('./scan.js').extend(load());
