// SPDX-License-Identifier: MIT
// MP3 reading and writing, side by side with two pure-JS peers used as black
// boxes: music-metadata (reading) and node-id3 (reading and writing).
//
//   cd bench && npm install && node mpeg_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of MP3 files, each with an ID3v2 tag holding a
// few fields and a 300 KB front cover, then measures files per second one
// call at a time and with 16 calls in flight; writes go to fresh copies; and
// compares reading a 60 MB MP3 with reading a 3 MB one.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { parseBuffer, parseFile } from 'music-metadata';
import NodeID3 from 'node-id3';

import { fmt, medians, option, rate } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const tf = require(path.join(here, '..', 'index.js'));
const id3 = NodeID3.Promise;

const FILES = option('files', 64);
const AUDIO_KB = option('audio-kb', 1024);
const IN_FLIGHT = 16;

// ---- corpus ------------------------------------------------------------------

const fixtures = path.join(here, '..', 'test', 'fixtures');
const sample = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const sampleTagSize = 10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]);
const frames = sample.subarray(sampleTagSize);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));

// Real MPEG frames repeated up to `bytes`.
function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return out;
}

// 300 KB that every reader takes for a JPEG: a real JPEG's head, then filler.
const cover = Buffer.concat([jpegHead, Buffer.alloc(300 * 1024 - jpegHead.length, 0x5a)]);

async function makeMp3(file, audioBytes, n) {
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
  const file = path.join(dir, `track${String(i).padStart(3, '0')}.mp3`);
  await makeMp3(file, AUDIO_KB * 1024, i);
  files.push(file);
}
const fileBytes = fs.statSync(files[0]).size;
console.log(`${FILES} MP3 files of ${(fileBytes / 1048576).toFixed(2)} MB, each with a 300 KB cover; ` +
  `node ${process.version}, ${os.cpus().length} CPUs\n`);

// Every reader must actually see the cover, or the comparison means nothing.
{
  const ours = await tf.readTags(files[0]);
  const mm = await parseFile(files[0]);
  const theirs = await id3.read(files[0]);
  if (ours.image?.data.length !== cover.length || mm.common.picture?.[0]?.data.length !== cover.length ||
      theirs.image?.imageBuffer?.length !== cover.length) throw new Error('a reader missed the cover');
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
// The Buffer readers get the files' bytes already in memory, so that they
// measure the call and not the file system.
const buffers = files.map((f) => fs.readFileSync(f));
for (const width of [1, IN_FLIGHT]) {
  const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
  await row(`read path, ${label}`, () => rate(n, width, (i) => tf.readTags(files[i])), {
    'music-metadata': () => rate(n, width, (i) => parseFile(files[i])),
    'node-id3': () => rate(n, width, (i) => id3.read(files[i])),
  });
  await row(`read Buffer, ${label}`, () => rate(n, width, (i) => tf.readTagsFromBuffer(buffers[i])), {
    'music-metadata': () => rate(n, width, (i) => parseBuffer(buffers[i])),
    'node-id3': () => rate(n, width, (i) => id3.read(buffers[i])),
  });
}

// Writes go to fresh copies each round (copying is not timed), and change the
// tag's size, so every write moves the audio.
const copies = files.map((f) => f.replace(/\.mp3$/, '.copy.mp3'));
const freshCopies = async () => { for (let i = 0; i < n; i++) fs.copyFileSync(files[i], copies[i]); };
for (const width of [1, IN_FLIGHT]) {
  const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
  await row(`write path, ${label}`,
    () => rate(n, width, (i) => tf.writeTags(copies[i], {
      title: `Written title number ${i}`, artists: ['Someone Else'], album: 'Other Album', year: 2025, track: { no: 7 },
    }), freshCopies), {
      'node-id3': () => rate(n, width, (i) => id3.update({
        title: `Written title number ${i}`, artist: 'Someone Else', album: 'Other Album', year: '2025', trackNumber: '7',
      }, copies[i]), freshCopies),
    });
}
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'Written title number 0' || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
}

// Large files: reading touches the tag and the first frames only.
const small = path.join(dir, 'small_3mb.mp3');
const large = path.join(dir, 'large_60mb.mp3');
await makeMp3(small, 3 * 1048576, 1);
await makeMp3(large, 60 * 1048576, 1);
console.log('');
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
const sizes = {};
for (const [name, run] of Object.entries({
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
  'node-id3 read': (f) => id3.read(f),
})) {
  await run(small);
  await run(large);
  const [a, b] = await medians(41, () => run(small), () => run(large));
  sizes[name] = { '3MB_ms': a, '60MB_ms': b, ratio: b / a };
  console.log(`${name.padEnd(34)} 3 MB ${a.toFixed(2)} ms   60 MB ${b.toFixed(2)} ms   ratio ${(b / a).toFixed(2)}`);
}

if (process.argv.includes('--json')) console.log(JSON.stringify({ files: FILES, fileBytes, rows, sizes }, null, 2));
