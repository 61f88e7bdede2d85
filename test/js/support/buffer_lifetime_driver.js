// SPDX-License-Identifier: MIT
// Calls whose Buffer arguments JavaScript takes away or changes right after
// each call is made, one way per run: transferred to a new owner that
// overwrites it, detached and collected, posted to a worker that overwrites
// and frees it, shrunk to nothing (a resizable ArrayBuffer), or grown and
// rewritten by another thread (a growable SharedArrayBuffer). Every Buffer
// argument of every function is tried, a picture inside a record as well as
// a file. Prints, per argument, how many calls there were and the outcomes
// that differ from those of the same calls on Buffers left alone.
//
//   node --expose-gc buffer_lifetime_driver.js ENTRY WAY ROUNDS
//
// ENTRY is the module (index.js, or a .node file such as a sanitizer
// build), WAY one of the keys of `ways` below.
'use strict';

const { createHash } = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const [entry, way, roundsText] = process.argv.slice(2);
const tf = require(entry);
const rounds = Number(roundsText);
const fixtures = path.join(__dirname, '..', '..', 'fixtures');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-lifetime-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Large enough to live in mappings of their own, which are unmapped when
// freed, and to keep a pool thread busy for a while; the files with the
// cover are large enough for their copy to be shared out among threads.
function picture(head, size, seed) {
  const out = Buffer.alloc(size);
  head.copy(out);
  for (let i = head.length; i < size; i++) out[i] = (i * 131 + seed + (i >>> 11)) & 0xff;
  return out;
}
const jpeg = picture(fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg')), (5 << 20) + 333, 7);
const png = picture(fs.readFileSync(path.join(fixtures, 'images', 'indexed16.png')), 2 << 20, 11);

// Every other thread that a way needs: one that overwrites and drops what is
// posted to it, and one that grows and rewrites the shared memory it is sent.
const helper = new Worker(`
  const { parentPort } = require('node:worker_threads');
  parentPort.on('message', ({ moved, shared }) => {
    if (moved) { new Uint8Array(moved).fill(0xa5); moved = null; gc(); }
    if (shared) { shared.grow(shared.maxByteLength); new Uint8Array(shared).fill(0x5a); }
  });`, { eval: true });
helper.unref();

// A Buffer of its own over a fresh ArrayBuffer.
function plain(bytes) {
  const ab = new ArrayBuffer(bytes.length);
  new Uint8Array(ab).set(bytes);
  return Buffer.from(ab);
}

// How each way makes the Buffer for `bytes` and what it does right after the
// call has been made. `later` is kept until the call settles.
const ways = {
  transfer: {
    make: plain,
    meddle: (b, later) => {
      const moved = structuredClone(b.buffer, { transfer: [b.buffer] });
      new Uint8Array(moved).fill(0xa5);
      later.push(moved);
    },
  },
  detach: {
    make: plain,
    meddle: (b) => {
      structuredClone(b.buffer, { transfer: [b.buffer] });
      gc();
    },
  },
  worker: {
    make: plain,
    meddle: (b) => helper.postMessage({ moved: b.buffer }, [b.buffer]),
  },
  shrink: {
    make: (bytes) => {
      const ab = new ArrayBuffer(bytes.length, { maxByteLength: bytes.length });
      new Uint8Array(ab).set(bytes);
      return Buffer.from(ab, 0, bytes.length);
    },
    meddle: (b) => {
      b.buffer.resize(0);
      gc();
    },
  },
  shared: {
    make: (bytes) => {
      const sab = new SharedArrayBuffer(bytes.length, { maxByteLength: 2 * bytes.length });
      new Uint8Array(sab).set(bytes);
      return Buffer.from(sab, 0, bytes.length);
    },
    meddle: (b) => helper.postMessage({ shared: b.buffer }),
  },
};

// What a call gave, as a text that compares: a record with its pictures'
// hashes, bytes as their hash, a failure as its code and message.
function describe(value) {
  if (value === undefined || value === null) return String(value);
  if (Buffer.isBuffer(value)) return `bytes ${sha256(value)}`;
  const pic = (p) => ({ ...p, data: sha256(p.data) });
  return JSON.stringify({ ...value, image: value.image && pic(value.image), allImages: value.allImages?.map(pic) });
}

let files = 0;
function fileWith(bytes) {
  const file = path.join(dir, `f${files++}`);
  fs.writeFileSync(file, bytes);
  return file;
}
// A path call's outcome is the file it leaves.
const saved = (file, call) => call(file).then(() => fs.readFileSync(file));

async function main() {
  const flac = fs.readFileSync(path.join(fixtures, 'flac_tags_pictures.flac'));
  const mp3 = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
  // Files with a large cover, so that a call reads for a while.
  const covered = {
    flac: await tf.writeTagsToBuffer(flac, { image: { data: jpeg, picType: 'CoverFront' } }),
    mp3: await tf.writeTagsToBuffer(mp3, { image: { data: jpeg, picType: 'CoverFront' } }),
  };
  const image = (data) => ({ data, picType: 'CoverFront', mimeType: 'image/png' });
  const others = (data) => [{ data: Buffer.from(jpeg), picType: 'CoverBack' }, { data, picType: 'Artist' }];

  // Each Buffer argument: the bytes it gets and the call around it (the
  // other arguments are Buffers of their own, left alone).
  const args = [];
  for (const [type, file] of Object.entries(covered)) {
    args.push(
      [`readTagsFromBuffer: ${type} file`, file, (b) => tf.readTagsFromBuffer(b)],
      [`writeTagsToBuffer: ${type} file`, file, (b) => tf.writeTagsToBuffer(b, { title: 'New' })],
      [`clearTagsToBuffer: ${type} file`, file, (b) => tf.clearTagsToBuffer(b)],
      [`readCoverImageFromBuffer: ${type} file`, file, (b) => tf.readCoverImageFromBuffer(b)],
      [`writeCoverImageToBuffer: ${type} file`, file, (b) => tf.writeCoverImageToBuffer(b, Buffer.from(png))],
    );
  }
  for (const [type, file] of Object.entries({ flac, mp3 })) {
    const copy = () => Buffer.from(file);
    args.push(
      [`writeTagsToBuffer: image.data (${type})`, png, (b) => tf.writeTagsToBuffer(copy(), { image: image(b) })],
      [`writeTagsToBuffer: allImages[1].data (${type})`, png,
        (b) => tf.writeTagsToBuffer(copy(), { allImages: others(b) })],
      [`writeCoverImageToBuffer: picture (${type})`, png, (b) => tf.writeCoverImageToBuffer(copy(), b)],
      [`writeTags: image.data (${type})`, png, (b) => saved(fileWith(file), (f) => tf.writeTags(f, { image: image(b) }))],
      [`writeTags: allImages[1].data (${type})`, png,
        (b) => saved(fileWith(file), (f) => tf.writeTags(f, { allImages: others(b) }))],
      [`writeCoverImageToFile: picture (${type})`, png, (b) => saved(fileWith(file), (f) => tf.writeCoverImageToFile(f, b))],
    );
  }

  const outcome = (promise) => promise.then(describe, (e) => `${e.code}: ${e.message}`);
  const { make, meddle } = ways[way];
  const report = {};
  for (const [name, bytes, call] of args) {
    const expected = await outcome(call(Buffer.from(bytes)));
    const differing = [];
    for (let round = 0; round < rounds; round++) {
      const later = [];
      const target = make(bytes);
      const pending = outcome(call(target));
      meddle(target, later);
      const got = await pending;
      if (got !== expected) differing.push(got.slice(0, 160));
    }
    report[name] = { calls: rounds, differing };
  }
  console.log(JSON.stringify(report));
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
