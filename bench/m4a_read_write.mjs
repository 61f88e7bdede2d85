// SPDX-License-Identifier: MIT
// M4A reading and writing, beside music-metadata (reading) used as a black
// box.
//
//   cd bench && npm install && node m4a_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of M4A files ("moov" first, an item list with a
// few fields and a 300 KB cover), then measures files per second one call at
// a time and with 16 calls in flight; writes go to fresh copies and fit the
// "free" atom that the first save left, so they rewrite "moov" only; and
// compares reading a 60 MB file whose "moov" is at the end with a 3 MB one.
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
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
const cover = Buffer.concat([jpegHead, Buffer.alloc(300 * 1024 - jpegHead.length, 0x5a)]);

// A real M4A (ftyp, moov, mdat at the end, or mdat before moov) whose mdat
// is padded to `bytes`: the chunk offsets point at its start, which stays.
function padded(name, bytes) {
  const file = fs.readFileSync(path.join(fixtures, name));
  for (let at = 0; at + 8 <= file.length;) {
    const size = file.readUInt32BE(at);
    if (file.toString('latin1', at + 4, at + 8) === 'mdat') {
      const grown = Buffer.concat([file.subarray(0, at + size), Buffer.alloc(Math.max(0, bytes - size)), file.subarray(at + size)]);
      grown.writeUInt32BE(size + Math.max(0, bytes - size), at);
      return grown;
    }
    at += size;
  }
  throw new Error(`${name} has no mdat`);
}

// Saved twice, the second time with a title 64 bytes shorter, so that a
// 64-byte "free" atom follows the item list as after an edit.
async function makeM4a(file, fixture, audioBytes, n) {
  const record = {
    title: `Bench track ${n}${' '.repeat(64)}`,
    artists: ['Bench Artist'],
    album: 'Bench Album',
    year: 2024,
    track: { no: n % 99 + 1, of: 99 },
    image: { data: cover, picType: 'CoverFront' },
  };
  const first = await tf.writeTagsToBuffer(padded(fixture, audioBytes), record);
  fs.writeFileSync(file, await tf.writeTagsToBuffer(first, { ...record, title: `Bench track ${n}` }));
}

// ---- timing ------------------------------------------------------------------

// ---- the run ------------------------------------------------------------------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-bench-m4a-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const files = [];
for (let i = 0; i < FILES; i++) {
  const file = path.join(dir, `track${String(i).padStart(3, '0')}.m4a`);
  await makeM4a(file, 'm4a_faststart.m4a', AUDIO_KB * 1024, i);
  files.push(file);
}
const fileBytes = fs.statSync(files[0]).size;
console.log(`${FILES} M4A files of ${(fileBytes / 1048576).toFixed(2)} MB, moov first, each with a 300 KB cover; ` +
  `node ${process.version}, ${os.cpus().length} CPUs\n`);

{
  const ours = await tf.readTags(files[0]);
  const mm = await parseFile(files[0]);
  if (ours.image?.data.length !== cover.length || mm.common.picture?.[0]?.data.length !== cover.length)
    throw new Error('a reader missed the cover');
}

const rows = [];
async function row(name, tagforge, peers) {
  const r = { name, tagforge: await tagforge() };
  for (const [peer, run] of Object.entries(peers)) r[peer] = await run();
  rows.push(r);
  const cells = Object.entries(peers).map(([peer]) => `${peer} ${fmt(r[peer])}/s (×${fmt(r.tagforge / r[peer])})`);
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
    'music-metadata': () => rate(n, width, (i) => parseBuffer(buffers[i], { mimeType: 'audio/mp4' })),
  });
}

// A title and artist change fits the "free" atom behind the item list: only
// bytes inside "moov" change.
const copies = files.map((f) => f.replace(/\.m4a$/, '.copy.m4a'));
const freshCopies = async () => { for (let i = 0; i < n; i++) fs.copyFileSync(files[i], copies[i]); };
for (const width of [1, IN_FLIGHT]) {
  const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
  await row(`write path, ${label}`,
    () => rate(n, width, (i) => tf.writeTags(copies[i], { title: `Written title ${i}`, artists: ['Someone Else'] }),
      freshCopies), {});
}
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'Written title 0' || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
  if (fs.statSync(copies[0]).size !== fileBytes) throw new Error('a write that fits the free atom changed the length');
}

// Large files, moov at the end: reading seeks over mdat.
const small = path.join(dir, 'small_3mb.m4a');
const large = path.join(dir, 'large_60mb.m4a');
await makeM4a(small, 'm4a_empty_ilst.m4a', 3 * 1048576, 1);
await makeM4a(large, 'm4a_empty_ilst.m4a', 60 * 1048576, 1);
console.log('');
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
const sizes = {};
for (const [name, run] of Object.entries({
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
})) {
  await run(small);
  await run(large);
  const [a, b] = await medians(41, () => run(small), () => run(large));
  sizes[name] = { '3MB_ms': a, '60MB_ms': b, ratio: b / a };
  console.log(`${name.padEnd(34)} 3 MB ${a.toFixed(2)} ms   60 MB ${b.toFixed(2)} ms   ratio ${(b / a).toFixed(2)}`);
}

if (process.argv.includes('--json')) console.log(JSON.stringify({ files: FILES, fileBytes, rows, sizes }, null, 2));
