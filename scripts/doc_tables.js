#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Keeps the documentation's lists of file types in step with the one list in
// src/formats/file_types.h:
//
// - README.md's table of file types (between <!-- file-types --> and
//   <!-- /file-types -->) is written by hand, one row per container folder;
//   each row starts with a comment naming its folder (<!-- ogg -->). The
//   check fails when a folder of the list has no row, or a row names a folder
//   the list does not have or that another row names.
// - README.md's table of audio properties (between <!-- audio-properties -->
//   and <!-- /audio-properties -->), checked the same way.
// - fuzz/README.md's list of reader targets (between <!-- reader-targets -->
//   and <!-- /reader-targets -->) is made from the list: `--write` rewrites
//   it, the check fails when it is out of date.
//
//   node scripts/doc_tables.js           check; exit 1 and say what is wrong
//   node scripts/doc_tables.js --write   rewrite the made parts, then check
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { fileTypes, folders, typesOf, readerTargets } = require('./file_types.js');

const ROOT = path.resolve(__dirname, '..');
const TYPE_TABLE = { open: '<!-- file-types -->', close: '<!-- /file-types -->', name: 'table of file types' };
const PROPERTIES_TABLE = {
  open: '<!-- audio-properties -->', close: '<!-- /audio-properties -->', name: 'table of audio properties',
};
const READERS = { open: '<!-- reader-targets -->', close: '<!-- /reader-targets -->' };

// The text between a pair of markers, and where it starts; null without both.
function between(text, { open, close }) {
  const start = text.indexOf(open);
  const end = start < 0 ? -1 : text.indexOf(close, start + open.length);
  if (start < 0 || end < 0) return null;
  return { at: start + open.length, inner: text.slice(start + open.length, end) };
}

// What one of README.md's tables with a row per container folder (by
// default the table of file types) lacks or has too much, as messages.
function checkTypeTable(readme, types, markers = TYPE_TABLE) {
  const name = markers.name;
  const table = between(readme, markers);
  if (!table) return [`README.md: no ${name} between ${markers.open} and ${markers.close}`];
  const faults = [];
  const rows = table.inner.split('\n').filter((line) => line.startsWith('|'));
  // The header row and the line under it carry no folder.
  const body = rows.slice(2);
  const known = new Set(folders(types));
  const seen = new Set();
  for (const row of body) {
    const m = /^\|\s*<!--\s*(\w+)\s*-->/.exec(row);
    if (!m) {
      faults.push(`README.md: a row of the ${name} does not start with <!-- folder -->: ${row.split('|')[1].trim()}`);
    } else if (!known.has(m[1])) {
      faults.push(`README.md: the ${name} has a row for "${m[1]}", which src/formats/file_types.h does not list`);
    } else if (seen.has(m[1])) {
      faults.push(`README.md: the ${name} has two rows for "${m[1]}"`);
    }
    if (m) seen.add(m[1]);
  }
  for (const folder of known) {
    if (!seen.has(folder)) {
      faults.push(`README.md: the ${name} has no row for "${folder}" (${typesOf(folder, types).join(', ')})`);
    }
  }
  return faults;
}

// The reader targets as fuzz/README.md names them: `mpeg`, `riff`, ...
function readerList(targets) {
  return targets.map(({ target }) => `\`${target.replace(/^read_/, '')}\``).join(', ');
}

// fuzz/README.md with its list of reader targets made from `targets`, or null
// without the markers.
function writeReaderList(fuzzReadme, targets) {
  const list = between(fuzzReadme, READERS);
  if (!list) return null;
  return fuzzReadme.slice(0, list.at) + readerList(targets) + fuzzReadme.slice(list.at + list.inner.length);
}

function checkReaderList(fuzzReadme, targets) {
  const list = between(fuzzReadme, READERS);
  if (!list) return [`fuzz/README.md: no list of reader targets between ${READERS.open} and ${READERS.close}`];
  if (list.inner === readerList(targets)) return [];
  return [`fuzz/README.md: the list of reader targets is out of date (run node scripts/doc_tables.js --write): ` +
    `it says ${list.inner}, the list of file types makes ${readerList(targets)}`];
}

function check(root = ROOT) {
  const types = fileTypes(root);
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  return [
    ...checkTypeTable(readme, types),
    ...checkTypeTable(readme, types, PROPERTIES_TABLE),
    ...checkReaderList(fs.readFileSync(path.join(root, 'fuzz', 'README.md'), 'utf8'), readerTargets(root, types)),
  ];
}

function write(root = ROOT) {
  const file = path.join(root, 'fuzz', 'README.md');
  const updated = writeReaderList(fs.readFileSync(file, 'utf8'), readerTargets(root));
  if (updated !== null) fs.writeFileSync(file, updated);
}

module.exports = { check, write, checkTypeTable, checkReaderList, writeReaderList };

if (require.main === module) {
  if (process.argv.includes('--write')) write();
  const faults = check();
  for (const f of faults) console.error(f);
  if (faults.length) process.exit(1);
}
