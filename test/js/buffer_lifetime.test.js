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

// A PCM WAV whose samples take `dataBytes`.
function wav(dataBytes) {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + dataBytes, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(2, 22);
  head.writeUInt32LE(44100, 24);
  head.writeUInt32LE(176400, 28);
  head.writeUInt16LE(4, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(dataBytes, 40);
  return Buffer.concat([head, Buffer.alloc(dataBytes, 0x11)]);
}

test('a large Buffer is read from the parts where its tags lie, going back for more when they lie elsewhere', async (t) => {
  const fs = require('node:fs');
  const os = require('node:os');
  const tf = require(entry);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-parts-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const fixtures = path.join(__dirname, '..', 'fixtures');
  const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
  const picture = (size) => {
    const out = Buffer.alloc(size);
    jpegHead.copy(out);
    for (let i = jpegHead.length; i < size; i++) out[i] = (i * 13 + (i >>> 10)) & 0xff;
    return out;
  };
  const frames = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
  const mp3 = Buffer.concat([frames, Buffer.alloc(20 << 20)]);
  const tags = (size) => ({ title: 'Large', image: { data: picture(size), picType: 'CoverFront' } });
  // [what, the file's bytes, whether its tags lie beyond the first and last
  // bytes that a large Buffer's read is given at first]
  const cases = [
    ['an MP3 with a small tag in front', await tf.writeTagsToBuffer(mp3, tags(300 << 10)), false],
    ['an MP3 with a tag of 3 MB in front', await tf.writeTagsToBuffer(mp3, tags(3 << 20)), true],
    ['a WAV with its tag behind 20 MB of samples', await tf.writeTagsToBuffer(wav(20 << 20), tags(2 << 20)), true],
  ];
  const fresh = (bytes, options) => {
    const b = Buffer.from(new ArrayBuffer(bytes.length, options), 0, bytes.length);
    bytes.copy(b);
    return b;
  };
  // Ways to take the bytes away right after the call.
  const meddling = [
    ['detached', (bytes) => fresh(bytes), (b) => structuredClone(b.buffer, { transfer: [b.buffer] })],
    ['shrunk', (bytes) => fresh(bytes, { maxByteLength: bytes.length }), (b) => b.buffer.resize(0)],
  ];
  for (const [what, bytes, beyond] of cases) {
    const file = path.join(dir, 'file');
    fs.writeFileSync(file, bytes);
    const expected = await tf.readTags(file);
    assert.equal(expected.title, 'Large', what);
    assert.deepEqual(await tf.readTagsFromBuffer(fresh(bytes)), expected, what);
    assert.ok((await tf.readCoverImageFromBuffer(fresh(bytes))).equals(expected.image.data), what);
    // Shared memory is copied whole, whatever another thread does next.
    const shared = Buffer.from(new SharedArrayBuffer(bytes.length));
    bytes.copy(shared);
    const fromShared = tf.readTagsFromBuffer(shared);
    shared.fill(0);
    assert.deepEqual(await fromShared, expected, what);
    // A read that has all it needs from the first parts is not affected;
    // one that must go back for more fails.
    for (const [how, make, meddle] of meddling) {
      const buffer = make(bytes);
      const read = tf.readTagsFromBuffer(buffer);
      meddle(buffer);
      if (beyond) {
        await assert.rejects(read, {
          code: 'GenericFailure',
          message: 'Failed to read the Buffer: it was detached, transferred or resized during the call',
        }, `${what}, ${how}`);
      } else {
        assert.deepEqual(await read, expected, `${what}, ${how}`);
      }
    }
  }
});

test('a Buffer that a getter of a later argument detaches or shrinks was copied already', async () => {
  const fs = require('node:fs');
  const tf = require(entry);
  const fixtures = path.join(__dirname, '..', 'fixtures');
  const mp3 = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
  const png = fs.readFileSync(path.join(fixtures, 'images', 'indexed16.png'));
  const expected = await tf.writeTagsToBuffer(mp3, { title: 'Got', image: { data: png, picType: 'CoverFront' } });
  const own = (bytes, options) => {
    const b = Buffer.from(new ArrayBuffer(bytes.length, options), 0, bytes.length);
    bytes.copy(b);
    return b;
  };
  const ways = [
    ['detached', (b) => structuredClone(b.buffer, { transfer: [b.buffer] }), undefined],
    ['shrunk', (b) => b.buffer.resize(0), (bytes) => ({ maxByteLength: bytes.length })],
  ];
  for (const [how, meddle, options] of ways) {
    const file = own(mp3, options?.(mp3));
    const picture = own(png, options?.(png));
    const got = await tf.writeTagsToBuffer(file, {
      // The file was read first, the picture before the type.
      get title() { meddle(file); return 'Got'; },
      image: { data: picture, get picType() { meddle(picture); return 'CoverFront'; } },
    });
    assert.ok(got.equals(expected), how);
  }
});
