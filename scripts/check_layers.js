#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Fails when a source file includes a header of a layer above its own.
// Dependencies point one way: io < tags < formats < util < records, dispatch
// and lib (which may include each other).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const RANK = { io: 0, tags: 1, formats: 2, util: 3, records: 4, dispatch: 4, lib: 4 };
// The record types themselves use no Node-API: the operations take and give
// them. Only their conversion belongs to the layer above.
const SHARED = new Set(['records/api_records.h', 'records/bytes.h']);

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.(h|cpp)$/.test(e.name) ? [p] : [];
  });
}

function check(root) {
  const src = path.join(root, 'src');
  const faults = [];
  for (const file of sources(src)) {
    const layer = path.relative(src, file).split(path.sep)[0];
    if (!(layer in RANK)) continue;
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      const m = /^\s*#\s*include\s+"(([^/"]+)\/[^"]*)"/.exec(line);
      if (!m || !(m[2] in RANK) || SHARED.has(m[1])) return;
      if (RANK[m[2]] > RANK[layer]) {
        faults.push(`${path.relative(root, file)}:${i + 1}: ${layer} includes ${m[2]}: ${line.trim()}`);
      }
    });
  }
  return faults;
}

module.exports = { check };

if (require.main === module) {
  const faults = check(path.resolve(__dirname, '..'));
  for (const f of faults) console.error(f);
  if (faults.length) {
    console.error('tagforge: includes that point up a layer (io < tags < formats < util < records/dispatch/lib)');
    process.exit(1);
  }
}
