// SPDX-License-Identifier: MIT
// index.d.ts against a typed example (test/types): the correct uses must
// compile and each line marked @ts-expect-error must not, so a declaration
// that grows too loose (a year typed as string) fails here as surely as one
// that grows too strict.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

test('the typed example compiles with tsc --noEmit, and its wrong uses do not', () => {
  const tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
  const r = spawnSync(process.execPath, [tsc, '--noEmit', '-p', path.join(root, 'test', 'types')],
    { encoding: 'utf8', timeout: 120_000 });
  assert.equal(r.status, 0, `tsc reported:\n${r.stdout}${r.stderr}`);
});

test('the union of item keys in index.d.ts is the key table\'s, in its order (scripts/item_keys.js)', () => {
  const { check, keyTable } = require('../../scripts/item_keys.js');
  assert.deepEqual(check(), []);
  const fields = keyTable().map((row) => row.field);
  assert.equal(new Set(fields).size, fields.length);
});
