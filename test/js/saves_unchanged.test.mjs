// SPDX-License-Identifier: MIT
// A save that changes nothing leaves the file alone, in every container: a
// second writeTags with the record just written, and a second clearTags,
// keep the bytes and do not touch the file (its modification time stays),
// and the Buffer forms give back bytes equal to their input.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { copyOf, manifest, PNG, tempDir, tf } from './support/fixtures.mjs';

// Every fixture of a type the library saves (the others are refused).
const entries = manifest.filter((e) => e.type !== null);

const FIELDS = { title: 'Second Save', artists: ['Ann', 'Bob'], year: 1987, track: { no: 4, of: 11 } };
// The second save of each: the same record again, or clearing again (null).
const saves = [
  ['no fields', {}],
  ['title, artists, year and track', FIELDS],
  ['those and a front cover', { ...FIELDS, image: { data: PNG, picType: 'CoverFront' } }],
  ['clearing', null],
];
const save = (file, record) => (record ? tf.writeTags(file, record) : tf.clearTags(file));
const saveBuffer = (bytes, record) => (record ? tf.writeTagsToBuffer(bytes, record) : tf.clearTagsToBuffer(bytes));

// Well in the past, so that any write moves the modification time.
const PAST = new Date('2001-02-03T04:05:06Z');

suite('a second save of the same record leaves the file alone', () => {
  for (const entry of entries) {
    suite(entry.file, () => {
      for (const [what, record] of saves) {
        test(what, async (t) => {
          const file = copyOf(tempDir(t, 'unchanged'), entry.file);
          await save(file, record);
          const first = fs.readFileSync(file);
          fs.utimesSync(file, PAST, PAST);
          // What the file system keeps, which may be coarser than PAST.
          const mtime = fs.statSync(file).mtimeMs;

          await save(file, record);
          assert.deepEqual({
            bytes: fs.readFileSync(file).equals(first) ? 'unchanged' : 'changed',
            mtime: fs.statSync(file).mtimeMs === mtime ? 'kept' : 'moved: the file was written',
          }, { bytes: 'unchanged', mtime: 'kept' });
          assert.ok((await saveBuffer(first, record)).equals(first), 'the Buffer form changed the bytes');
        });
      }
    });
  }
});
