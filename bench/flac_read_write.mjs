// SPDX-License-Identifier: MIT
// FLAC reading and writing beside music-metadata (reading), used as a black
// box.
//
//   cd bench && npm install && node flac_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of FLAC files, each with a comment block holding
// a few fields, a 300 KB front cover in a PICTURE block and a padding block,
// then measures files per second one call at a time and with 16 calls in
// flight; writes go to fresh copies; and compares reading a 60 MB FLAC file
// with reading a 3 MB one.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { parseBuffer, parseFile } from 'music-metadata';

import { fmt, medians, option, rate } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const tf = require(path.join(here, '..', 'index.js'));

const FILES = option('files', 64);
const AUDIO_KB = option('audio-kb', 1024);
const IN_FLIGHT = 16;

// ---- corpus ------------------------------------------------------------------

const fixtures = path.join(here, '..', 'test', 'fixtures');
// "fLaC", STREAMINFO and SEEKTABLE (flagged last), then real frames.
const sample = fs.readFileSync(path.join(fixtures, 'flac_seektable_last.flac'));
const head = sample.subarray(0, 4 + 38 + 22);
const frames = sample.subarray(head.length);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));

// The sample's frames repeated up to `bytes`: readers never decode them.
function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return Buffer.concat([head, out]);
}

// 300 KB that every reader takes for a JPEG: a real JPEG's head, then filler.
const cover = Buffer.concat([jpegHead, Buffer.alloc(300 * 1024 - jpegHead.length, 0x5a)]);

async function makeFlac(file, audioBytes, n) {
  const bytes = await tf.writeTagsToBuffer(audio(audioBytes), {
    title: `Bench track ${n}`,
    artists: ['Bench Artist'],
    album: 'Bench Album',
    year: 2024,
    track: { no: n % 99 + 1, of: 99 },
    image: { data: cover, picType: 'CoverFront' },
  });
  fs.writeFileSync(file, bytes);
}

// ---- timing ------------------------------------------------------------------

// ---- the run ------------------------------------------------------------------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const files = [];
for (let i = 0; i < FILES; i++) {
  const file = path.join(dir, `track${String(i).padStart(3, '0')}.flac`);
  await makeFlac(file, AUDIO_KB * 1024, i);
  files.push(file);
}
const fileBytes = fs.statSync(files[0]).size;
console.log(`${FILES} FLAC files of ${(fileBytes / 1048576).toFixed(2)} MB, each with a 300 KB cover; ` +
  `node ${process.version}, ${os.cpus().length} CPUs\n`);

// Every reader must actually see the cover, or the comparison means nothing.
{
  const ours = await tf.readTags(files[0]);
  const mm = await parseFile(files[0]);
  if (ours.image?.data.length !== cover.length || mm.common.picture?.[0]?.data.length !== cover.length)
    throw new Error('a reader missed the cover');
}

async function row(name, tagforge, peers = {}) {
  const r = { tagforge: await tagforge() };
  for (const [peer, run] of Object.entries(peers)) r[peer] = await run();
  const cells = Object.keys(peers).map((peer) => `${peer} ${fmt(r[peer])}/s (×${fmt(r.tagforge / r[peer])})`);
  console.log(`${name.padEnd(28)} tagforge ${fmt(r.tagforge)}/s   ${cells.join('   ')}`);
}

const n = files.length;
const buffers = files.map((f) => fs.readFileSync(f));
for (const width of [1, IN_FLIGHT]) {
  const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
  await row(`read path, ${label}`, () => rate(n, width, (i) => tf.readTags(files[i])), {
    'music-metadata': () => rate(n, width, (i) => parseFile(files[i])),
  });
  await row(`read Buffer, ${label}`, () => rate(n, width, (i) => tf.readTagsFromBuffer(buffers[i])), {
    'music-metadata': () => rate(n, width, (i) => parseBuffer(buffers[i])),
  });
}

// Writes go to fresh copies each round (copying is not timed) and change the
// comment block's size, so every write moves the frames.
const copies = files.map((f) => f.replace(/\.flac$/, '.copy.flac'));
const freshCopies = async () => { for (let i = 0; i < n; i++) fs.copyFileSync(files[i], copies[i]); };
const written = (i) => ({ title: `Written title number ${i}`, artists: ['Someone Else'], album: 'Other Album' });
for (const width of [1, IN_FLIGHT]) {
  const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
  await row(`write path, ${label}`, () => rate(n, width, (i) => tf.writeTags(copies[i], written(i)), freshCopies));
}
// The same write again: nothing in the file changes.
await row('same write again, path', () => rate(n, 1, (i) => tf.writeTags(copies[i], written(i))));
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'Written title number 0' || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
}

// Large files: reading touches the metadata blocks only.
const small = path.join(dir, 'small_3mb.flac');
const large = path.join(dir, 'large_60mb.flac');
await makeFlac(small, 3 * 1048576, 1);
await makeFlac(large, 60 * 1048576, 1);
console.log('');
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
for (const [name, run] of Object.entries({
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
})) {
  await run(small);
  await run(large);
  const [a, b] = await medians(41, () => run(small), () => run(large));
  console.log(`${name.padEnd(34)} 3 MB ${a.toFixed(2)} ms   60 MB ${b.toFixed(2)} ms   ratio ${(b / a).toFixed(2)}`);
}
