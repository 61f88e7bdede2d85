#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Keeps index.d.ts's union of item keys (`TagItemKey`, between the
// `// <item-keys>` and `// </item-keys>` lines) in step with the key table,
// as the key_table_dump tool of the test build prints it: one name a line,
// in table order.
//
//   node scripts/item_keys.js           check; exit 1 and say what differs
//   node scripts/item_keys.js --write   rewrite the union, then check
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
const OPEN = '// <item-keys>';
const CLOSE = '// </item-keys>';

/// The key table's rows ({ field, name, id3v2, ape, vorbis, mp4, riff }),
/// from the tool built with the tests in `buildDir`.
function keyTable(buildDir = path.join(ROOT, 'build', 'Release')) {
  const tool = path.join(buildDir, 'key_table_dump');
  if (!fs.existsSync(tool)) throw new Error(`${path.relative(ROOT, tool)} is missing: build with -DTAGFORGE_BUILD_TESTS=ON`);
  return JSON.parse(execFileSync(tool, { encoding: 'utf8' }));
}

/// The lines of the union for `rows`.
function unionLines(rows) {
  return rows.map((row, i) => `  ${i === 0 ? '  ' : '| '}'${row.field}'${i + 1 === rows.length ? ';' : ''}`);
}

function parts(text) {
  const start = text.indexOf(OPEN);
  const end = text.indexOf(CLOSE, start);
  if (start < 0 || end < 0) return null;
  const from = text.indexOf('\n', start) + 1;
  return { head: text.slice(0, from), inner: text.slice(from, text.lastIndexOf('\n', end) + 1), tail: text.slice(text.lastIndexOf('\n', end) + 1) };
}

/// What is wrong with index.d.ts's union, as messages; none when it is right.
function check(root = ROOT, rows = keyTable()) {
  const text = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  const p = parts(text);
  if (!p) return [`index.d.ts has no ${OPEN} ... ${CLOSE} lines`];
  const want = unionLines(rows).join('\n') + '\n';
  if (p.inner === want) return [];
  return ['index.d.ts: the union of item keys differs from the key table (run node scripts/item_keys.js --write)'];
}

function write(root = ROOT, rows = keyTable()) {
  const file = path.join(root, 'index.d.ts');
  const text = fs.readFileSync(file, 'utf8');
  const p = parts(text);
  if (!p) throw new Error(`index.d.ts has no ${OPEN} ... ${CLOSE} lines`);
  fs.writeFileSync(file, p.head + unionLines(rows).join('\n') + '\n' + p.tail);
}

module.exports = { keyTable, unionLines, check, write };

if (require.main === module) {
  if (process.argv.includes('--write')) write();
  const problems = check();
  for (const p of problems) console.error(p);
  process.exit(problems.length ? 1 : 0);
}
