// SPDX-License-Identifier: MIT
// A smoke test of the package under another JavaScript runtime (Bun, Deno).
// scripts/test.js runs it under Node, `bun` and `deno run -A`, and the
// transcripts it prints must be equal: on a few file types, a read, a write,
// a clear and both cover calls, on a path and on a Buffer (the bytes each
// saves are taken down by their SHA-256), a rejection and a synchronous
// throw, and the binary that was loaded. A cover that does not come back
// or a caller's Buffer that changes throws at once.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const require = createRequire(import.meta.url);
const tf = require(path.join(root, 'index.js'));
const fixtures = path.join(root, 'test', 'fixtures');
const cover = fs.readFileSync(path.join(fixtures, 'images', 'cover_rgba_600.png'));

const FILES = [
  ['mp3_id3v24.mp3', 'Café Øresund'],
  ['flac_tags_pictures.flac', 'Undertow'],
  ['m4a_tags_covers.m4a', 'Salt Road'],
  ['opus_tags_picture.opus', 'Quayside'],
  ['wav_info_after_data_ID3.wav', 'Harbour Wall'],
];

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
const fields = (t) => ({ title: t.title, artists: t.artists, album: t.album, year: t.year, track: t.track });
const transcript = {};
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-smoke-'));
try {
  for (const [name, title] of FILES) {
    const file = path.join(work, name);
    fs.copyFileSync(path.join(fixtures, name), file);
    const original = fs.readFileSync(file);
    const seen = (transcript[name] = {});

    seen.read = fields(await tf.readTags(file));
    assert.equal(seen.read.title, title, name);
    await tf.writeTags(file, { title: 'Smoke', artists: ['A', 'B'], year: 2031, track: { no: 2, of: 9 } });
    seen.written = [fields(await tf.readTags(file)), sha(fs.readFileSync(file))];
    await tf.writeCoverImageToFile(file, cover);
    assert.ok(cover.equals(await tf.readCoverImageFromFile(file)), `${name}: cover on a path`);
    seen.covered = sha(fs.readFileSync(file));
    await tf.clearTags(file);
    seen.cleared = [fields(await tf.readTags(file)), sha(fs.readFileSync(file))];

    // The Buffer forms, on the untouched bytes, which they leave as they were.
    const copy = Buffer.from(original);
    const tagged = await tf.writeTagsToBuffer(copy, { album: 'Buffered' });
    const covered = await tf.writeCoverImageToBuffer(tagged, cover);
    assert.ok(cover.equals(await tf.readCoverImageFromBuffer(covered)), `${name}: cover in a Buffer`);
    const cleared = await tf.clearTagsToBuffer(covered);
    seen.buffers = [fields(await tf.readTagsFromBuffer(tagged)), sha(tagged), sha(covered),
      fields(await tf.readTagsFromBuffer(cleared)), sha(cleared)];
    assert.ok(copy.equals(original), `${name}: the caller's bytes are unchanged`);
  }

  transcript.rejected = await tf.readTags(path.join(work, 'missing.mp3')).then(
    () => 'resolved', (e) => [e.constructor.name, e.code, e.message]);
  try {
    tf.readTags(42);
    transcript.thrown = 'returned';
  } catch (e) {
    transcript.thrown = [e.constructor.name, e.code, e.message];
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

const loaded = Object.keys(require.cache).find((f) => f.endsWith('.node'));
transcript.loaded = loaded ? path.relative(root, loaded) : 'nothing in the require cache';
console.log(JSON.stringify(transcript));
