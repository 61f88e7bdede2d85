// SPDX-License-Identifier: MIT
// One save per file at a time: overlapping saves of one file (and a save
// beside a cover write) both land and leave the audio as it was, and a
// process that exits in the middle of a large growing save leaves the save
// completed (in place) or not begun (a replacement not yet renamed), never
// the audio half moved.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const entry = path.join(here, '..', '..', 'index.js');
const tf = require(entry);
const fixture = path.join(here, '..', 'fixtures', 'mp3_id3v24.mp3');
const png = fs.readFileSync(path.join(here, '..', 'fixtures', 'images', fs.readdirSync(path.join(here, '..', 'fixtures', 'images')).find((f) => f.endsWith('.png'))));

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-concurrent-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const synchsafe = (b, at) => (b[at] << 21) | (b[at + 1] << 14) | (b[at + 2] << 7) | b[at + 3];

// The bytes between the leading ID3v2 tags and the end tags (ID3v1, APE).
function audioOf(bytes) {
  let start = 0;
  while (bytes.length - start >= 10 && bytes.toString('latin1', start, start + 3) === 'ID3') {
    start += 10 + synchsafe(bytes, start + 6) + (bytes[start + 5] & 0x10 ? 10 : 0);
  }
  let end = bytes.length;
  if (end - start >= 128 && bytes.toString('latin1', end - 128, end - 125) === 'TAG') end -= 128;
  if (end - start >= 32 && bytes.toString('latin1', end - 32, end - 24) === 'APETAGEX') {
    const size = bytes.readUInt32LE(end - 20);
    end -= size + (bytes.readUInt32LE(end - 12) & 0x80000000 ? 32 : 0);
  }
  return bytes.subarray(start, end);
}

// The fixture's frames, then `mib` MiB of a pattern: every byte moves when
// the tag grows.
const pattern = Buffer.alloc(1 << 20);
for (let i = 0; i < pattern.length; i++) pattern[i] = (i * 31 + (i >> 9)) & 0xff;
function largeFile(dir, mib) {
  const file = path.join(dir, 'large.mp3');
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, fs.readFileSync(fixture));
  for (let i = 0; i < mib; i++) fs.writeSync(fd, pattern);
  fs.closeSync(fd);
  return file;
}

suite('saves of one file', () => {
  test('overlapping saves both land and keep the audio, 100 rounds', async (t) => {
    const dir = tempDir(t);
    const audio = audioOf(fs.readFileSync(fixture));
    for (let round = 0; round < 100; round++) {
      const file = path.join(dir, `round${round}.mp3`);
      fs.copyFileSync(fixture, file);
      // Other names of the same file serialise as well.
      const link = path.join(dir, `link${round}.mp3`);
      fs.linkSync(file, link);
      const title = 'T'.repeat(1 + ((round * 397) % 3000));
      const album = 'A'.repeat(1 + ((round * 131) % 5000));
      await Promise.all([tf.writeTags(file, { title }), tf.writeTags(round % 2 ? link : file, { album })]);
      const tags = await tf.readTags(file);
      assert.equal(tags.title, title, `round ${round}`);
      assert.equal(tags.album, album, `round ${round}`);
      assert.ok(audioOf(fs.readFileSync(file)).equals(audio), `audio of round ${round}`);
    }
  });

  test('a save beside a cover write: both land and the audio stays, 100 rounds', async (t) => {
    const dir = tempDir(t);
    const audio = audioOf(fs.readFileSync(fixture));
    for (let round = 0; round < 100; round++) {
      const file = path.join(dir, `round${round}.mp3`);
      fs.copyFileSync(fixture, file);
      const title = 'C'.repeat(1 + ((round * 977) % 4000));
      await Promise.all([tf.writeTags(file, { title }), tf.writeCoverImageToFile(file, png)]);
      const tags = await tf.readTags(file);
      assert.equal(tags.title, title, `round ${round}`);
      assert.ok(tags.image && Buffer.from(tags.image.data).equals(png), `cover of round ${round}`);
      assert.ok(audioOf(fs.readFileSync(file)).equals(audio), `audio of round ${round}`);
    }
  });

  test('exiting in the middle of a large growing save in place completes the save', (t) => {
    const dir = tempDir(t);
    const file = largeFile(dir, 96);
    // A second name keeps the save in place: the file itself moves its audio.
    fs.linkSync(file, path.join(dir, 'second-name.mp3'));
    const head = fs.readFileSync(fixture);
    const before = fs.statSync(file).size;
    const audio = audioOf(head);

    // The child starts the save and exits as soon as the file has begun to
    // grow, that is, while the commit moves the audio.
    const child = `
      const fs = require('node:fs');
      const tf = require(${JSON.stringify(entry)});
      const file = ${JSON.stringify(file)};
      tf.writeTags(file, { title: 'X'.repeat(300000) });
      const started = Date.now();
      while (fs.statSync(file).size === ${before} && Date.now() - started < 20000) {}
      process.exit(0);
    `;
    const run = spawnSync(process.execPath, ['-e', child], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const after = fs.readFileSync(file);
    const moved = audioOf(after);
    assert.ok(moved.subarray(0, audio.length).equals(audio), 'the first frames');
    for (let i = 0; i < 96; i++) {
      const chunk = moved.subarray(audio.length + i * pattern.length, audio.length + (i + 1) * pattern.length);
      assert.ok(chunk.equals(pattern), `MiB ${i} of the audio`);
    }
    assert.equal(moved.length, audio.length + 96 * pattern.length);
  });

  test('exiting in the middle of a large growing save that replaces the file leaves the old file alone', async (t) => {
    const dir = tempDir(t);
    const file = largeFile(dir, 96);
    const old = fs.readFileSync(file);
    const temp = path.join(dir, `.${path.basename(file)}.tagforge.tmp`);

    // The child exits as soon as the new file beside the old one has begun.
    const child = `
      const fs = require('node:fs');
      const tf = require(${JSON.stringify(entry)});
      tf.writeTags(${JSON.stringify(file)}, { title: 'X'.repeat(300000) });
      const started = Date.now();
      while (!fs.existsSync(${JSON.stringify(temp)}) && Date.now() - started < 20000) {}
      process.exit(0);
    `;
    const run = spawnSync(process.execPath, ['-e', child], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const after = fs.readFileSync(file);
    // Exit came before the rename (the old file) or, rarely, after it (the
    // whole new one).
    if (!after.equals(old)) {
      assert.ok(audioOf(after).equals(audioOf(old)), 'the audio of the new file');
      assert.equal((await tf.readTags(file)).title, 'X'.repeat(300000));
    }
    assert.deepEqual(fs.readdirSync(dir), ['large.mp3']);
  });

  test('reads during a save that moves the audio see the file before or after it, never half moved', async (t) => {
    const file = largeFile(tempDir(t), 64);
    // A long title first, so that the save below moves the audio into the
    // old tag's place: a read in the middle would find audio in the tag.
    const long = 'L'.repeat(300000);
    await tf.writeTags(file, { title: long });
    const saving = tf.writeTags(file, { title: 'Short' });
    let done = false;
    saving.finally(() => { done = true; });
    const seen = new Set();
    while (!done) {
      const tags = await tf.readTags(file).catch((e) => ({ title: `error: ${e.message}` }));
      seen.add(tags.title === long ? 'before' : tags.title === 'Short' ? 'after' : `other: ${String(tags.title).slice(0, 40)}`);
    }
    await saving;
    for (const s of seen) assert.ok(s === 'before' || s === 'after', s);
  });
});
