// SPDX-License-Identifier: MIT
// readTagItems / writeTagItems: every generic key of the key table in every
// primary tag format, read back by us and by mutagen under the name it
// gives the field; deleting; keys outside the table byte for byte; what a
// format cannot hold refused with the file left alone; files of other
// taggers; ratings and lyrics; the argument errors.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { tf, fixture, hasMutagen, tempDir, copyOf } from './support/fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { keyTable } = require('../../scripts/item_keys.js');

const TABLE = keyTable();
const items = (name) => path.join('items', name);

/// What mutagen reads from each file: {file: {key: [texts]}}.
function mutagenRead(files) {
  const r = spawnSync('/usr/bin/python3', [path.join(here, 'support', 'mutagen_dump.py'), ...files],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// The primary formats, each with a fixture whose tag already holds the
// basic fields, and how mutagen names the key a field is stored under.
const FORMATS = [
  {
    format: 'ID3v2', column: 'id3v2', file: 'mp3_id3v24.mp3',
    // Frames by identifier (COMM, USLT, POPM, URL frames add ":" and more),
    // user-defined texts as TXXX with their description.
    names: (stored) => (stored.length === 4 ? (k) => k === stored || k.startsWith(`${stored}:`) : (k) => k === `TXXX:${stored}`),
  },
  { format: 'APE', column: 'ape', file: 'wavpack_ape.wv', names: (stored) => (k) => k.toLowerCase() === stored.toLowerCase() },
  { format: 'Vorbis comments', column: 'vorbis', file: 'flac_mutagen.flac', names: (stored) => (k) => k === stored.toLowerCase() },
  { format: 'MP4 item list', column: 'mp4', file: 'm4a_tags_covers.m4a', names: (stored) => (k) => k === stored },
];

// Keys whose number and total share one stored value ("3/12").
const pairPart = (field) => (/Number$/.test(field) ? 0 : /Total$/.test(field) ? 1 : null);
const isPair = (rows, row, column) => pairPart(row.field) !== null &&
  rows.some((r) => r !== row && r[column] === row[column] && pairPart(r.field) !== null);

/// The key a written field reads back as: its own, except where two keys
/// share a stored key outside the number pairs and the later row reads it.
function readBackField(row, column) {
  if (isPair(TABLE, row, column)) return row.field;
  const same = TABLE.filter((r) => r[column] !== null && r[column].toLowerCase() === row[column].toLowerCase());
  return same[same.length - 1].field;
}

// Values to try in turn: a text, then what a key of numbers, flags or time
// stamps takes; a format refuses a value of the wrong kind with its reason.
const CANDIDATES = (field) => [`${field} value ü`, '2021-03-04T05:06', '7', '1'];

async function writeOne(bytes, field) {
  for (const value of CANDIDATES(field)) {
    try {
      return { value, out: await tf.writeTagItemsToBuffer(bytes, { items: { [field]: [value] } }) };
    } catch (e) {
      if (!/^Failed to write tag items: .* cannot hold that /.test(e.message)) throw e;
    }
  }
  throw new Error(`no value of ${field} was taken`);
}

// Reading musician credits from a TMCL frame is another change's; until then
// the frame reads back set aside, and mutagen takes the text for a list of
// pairs.
const NOT_YET = new Set(['ID3v2 musicianCredits']);
// The key table stores a work in ID3v2 as a frame "WORK", which no other
// tagger writes or mutagen reads (they use TXXX:WORK, or TIT1).
const MUTAGEN_MISSES = new Set(['ID3v2 work']);

suite('every key of the key table in every primary format', () => {
  for (const f of FORMATS) {
    test(`${f.format}: each key it holds reads back from us and from mutagen; the others are refused`, async (t) => {
      const bytes = fs.readFileSync(fixture(f.file));
      const dir = tempDir(t, 'items-table');
      const written = [];
      for (const row of TABLE) {
        if (row[f.column] === null) {
          await assert.rejects(tf.writeTagItemsToBuffer(bytes, { items: { [row.field]: ['x'] } }),
            { code: 'GenericFailure', message: `Failed to write tag items: ${f.format} cannot hold ${row.field}` });
          continue;
        }
        if (NOT_YET.has(`${f.format} ${row.field}`)) continue;
        const { value, out } = await writeOne(bytes, row.field);
        const read = await tf.readTagItemsFromBuffer(out);
        assert.deepEqual(read.items[readBackField(row, f.column)], [value], `${row.field} read back by us`);
        const file = path.join(dir, `${row.field}${path.extname(f.file)}`);
        fs.writeFileSync(file, out);
        written.push({ row, value, file });
      }
      if (!hasMutagen) return t.skip('no mutagen');
      const seen = mutagenRead(written.map((w) => w.file));
      for (const { row, value, file } of written) {
        if (MUTAGEN_MISSES.has(`${f.format} ${row.field}`)) continue;
        const stored = row[f.column];
        const keys = Object.keys(seen[file]).filter(f.names(stored));
        assert.equal(keys.length, 1, `mutagen names ${row.field} as ${stored}: ${JSON.stringify(seen[file])}`);
        let values = seen[file][keys[0]].map((v) => v.replace(/^(\d{4}-\d\d-\d\d) /, '$1T'));
        if (isPair(TABLE, row, f.column)) values = values.map((v) => v.split('/')[pairPart(row.field)]);
        assert.ok(values.includes(value), `mutagen reads ${row.field} as ${stored}: ${JSON.stringify(values)}`);
      }
    });
  }
});
