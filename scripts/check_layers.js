#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Fails when a source file includes a header of a layer above its own, or
// when includes between files of src/ run in a circle. Dependencies point one
// way: io < tags < formats < util < the Node-API layer (records, dispatch and
// lib, which may include each other's files but not in a circle).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const RANK = { io: 0, tags: 1, formats: 2, util: 3, records: 4, dispatch: 4, lib: 4 };
const MESSAGE = 'tagforge: includes that point up a layer or run in a circle ' +
  '(io < tags < formats < util < records/dispatch/lib)';

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.(h|cpp)$/.test(e.name) ? [p] : [];
  });
}

// The quoted includes of every file, as paths relative to src/ (the one
// include folder), with the line each stands on.
function includes(src) {
  const graph = new Map();
  for (const file of sources(src)) {
    const edges = [];
    fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      const m = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
      if (m) edges.push({ target: m[1], line: i + 1, text: line.trim() });
    });
    graph.set(path.relative(src, file).split(path.sep).join('/'), edges);
  }
  return graph;
}

// One circle per back edge met by a depth-first walk, as the files along it.
function circles(graph) {
  const found = [];
  const state = new Map();  // absent: not seen; 1: on the walk's path; 2: done
  const trail = [];
  const visit = (file) => {
    state.set(file, 1);
    trail.push(file);
    for (const { target } of graph.get(file)) {
      if (!graph.has(target)) continue;
      if (state.get(target) === 1) found.push([...trail.slice(trail.indexOf(target)), target]);
      else if (!state.has(target)) visit(target);
    }
    trail.pop();
    state.set(file, 2);
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return found;
}

function check(root) {
  const src = path.join(root, 'src');
  const graph = includes(src);
  const faults = [];
  for (const [file, edges] of graph) {
    const layer = file.split('/')[0];
    if (!(layer in RANK)) continue;
    for (const { target, line, text } of edges) {
      const to = target.split('/')[0];
      if (to in RANK && RANK[to] > RANK[layer]) faults.push(`src/${file}:${line}: ${layer} includes ${to}: ${text}`);
    }
  }
  for (const circle of circles(graph)) faults.push(`includes run in a circle: ${circle.map((f) => `src/${f}`).join(' -> ')}`);
  return faults;
}

module.exports = { check, MESSAGE };

if (require.main === module) {
  const faults = check(path.resolve(__dirname, '..'));
  for (const f of faults) console.error(f);
  if (faults.length) {
    console.error(MESSAGE);
    process.exit(1);
  }
}
