// SPDX-License-Identifier: MIT
// A call works on the bytes its Buffers held when it was made, whatever
// JavaScript does with them while it runs: transfers them, detaches them and
// lets them be collected, posts them to a worker that frees them, shrinks a
// resizable ArrayBuffer, or has another thread grow and rewrite a
// SharedArrayBuffer. Every Buffer argument of every function is tried, the
// pictures inside records too; each call must give what the same call gives
// on Buffers left alone, and the process must not crash.
//
// TAGFORGE_TEST_ADDON names another build of the module to test (the
// sanitizer run loads its AddressSanitizer build so).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const entry = process.env.TAGFORGE_TEST_ADDON || path.join(__dirname, '..', '..', 'index.js');
const driver = path.join(__dirname, 'support', 'buffer_lifetime_driver.js');

const ways = [
  ['a Buffer transferred to a new owner that overwrites it', 'transfer'],
  ['a Buffer detached and collected', 'detach'],
  ['a Buffer posted to a worker that overwrites and frees it', 'worker'],
  ['a Buffer over a resizable ArrayBuffer shrunk to nothing', 'shrink'],
  ['a Buffer over a growable SharedArrayBuffer that another thread grows and rewrites', 'shared'],
];

for (const [what, way] of ways) {
  test(`${what} while the call runs: the call gives the outcome of the bytes it was given`, () => {
    const r = spawnSync(process.execPath, ['--expose-gc', driver, entry, way, '3'],
      { encoding: 'utf8', timeout: 240_000 });
    assert.equal(r.signal, null, r.stderr);
    assert.equal(r.status, 0, r.stderr);
    const report = JSON.parse(r.stdout);
    // The Buffer arguments of the five Buffer functions and the pictures of
    // the two path writers that take them.
    const functions = new Set(Object.keys(report).map((name) => name.split(':')[0]));
    assert.deepEqual([...functions].sort(), ['clearTagsToBuffer', 'readCoverImageFromBuffer', 'readTagsFromBuffer',
      'writeCoverImageToBuffer', 'writeCoverImageToFile', 'writeTags', 'writeTagsToBuffer']);
    const differing = Object.fromEntries(Object.entries(report).filter(([, v]) => v.differing.length > 0));
    assert.deepEqual(differing, {});
  });
}

test('a large Buffer, whose copy pool threads share, gives what the same bytes in a file give', async (t) => {
  const fs = require('node:fs');
  const os = require('node:os');
  const tf = require(entry);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-large-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const jpegHead = fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'images', 'baseline.jpg'));
  // Past several steps of the shared copy, and not a whole number of them.
  const picture = Buffer.alloc((9 << 20) + 12345);
  jpegHead.copy(picture);
  for (let i = jpegHead.length; i < picture.length; i++) picture[i] = (i * 7 + (i >>> 13)) & 0xff;
  const file = path.join(dir, 'large.mp3');
  fs.copyFileSync(path.join(__dirname, '..', 'fixtures', 'mp3_id3v24.mp3'), file);

  await tf.writeTags(file, { image: { data: picture, picType: 'CoverFront' } });
  assert.ok((await tf.readCoverImageFromFile(file)).equals(picture));
  const bytes = fs.readFileSync(file);
  assert.deepEqual(await tf.readTagsFromBuffer(bytes), await tf.readTags(file));
  const written = await tf.writeTagsToBuffer(bytes, { title: 'Large' });
  await tf.writeTags(file, { title: 'Large' });
  assert.ok(written.equals(fs.readFileSync(file)));
});
