// SPDX-License-Identifier: MIT
// Ogg Opus reading and writing, side by side with music-metadata (reading),
// used as a black box.
//
//   cd bench && npm install && node ogg_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of Opus files (the real pages of an opusenc
// file repeated with fresh sequence numbers and checksums), each with a few
// comments and a 300 KB front cover in its comment header, then measures
// files per second one call at a time and with 16 calls in flight; writes go
// to fresh copies; and compares reading a 60 MB file with a 3 MB one.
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
const sample = fs.readFileSync(path.join(fixtures, 'opus_tags_picture.opus'));
const pngHead = fs.readFileSync(path.join(fixtures, 'images', 'indexed16.png'));

// The pages of the sample: [offset, size, serial] each.
function pagesOf(bytes) {
  const out = [];
  for (let at = 0; at + 27 <= bytes.length && bytes.toString('latin1', at, at + 4) === 'OggS';) {
    const segments = bytes[at + 26];
    let size = 27 + segments;
    for (let i = 0; i < segments; i++) size += bytes[at + 27 + i];
    out.push([at, size]);
    at += size;
  }
  return out;
}

// The Ogg checksum: polynomial 0x04C11DB7, unreflected, no inversion.
const CRC = Array.from({ length: 256 }, (_, i) => {
  let r = i << 24;
  for (let b = 0; b < 8; b++) r = r & 0x80000000 ? ((r << 1) ^ 0x04c11db7) >>> 0 : (r << 1) >>> 0;
  return r >>> 0;
});
function seal(page) {
  page.writeUInt32LE(0, 22);
  let crc = 0;
  for (const b of page) crc = ((crc << 8) ^ CRC[((crc >>> 24) ^ b) & 0xff]) >>> 0;
  page.writeUInt32LE(crc, 22);
  return page;
}

// The sample's header pages, then its audio pages repeated up to `bytes`,
// numbered on and with a growing granule; the last one ends the stream.
function opusStream(bytes) {
  const pages = pagesOf(sample);
  const headers = pages.slice(0, 2).map(([at, size]) => sample.subarray(at, at + size));
  const audio = pages.slice(2).map(([at, size]) => sample.subarray(at, at + size));
  const out = [...headers];
  let total = headers.reduce((n, p) => n + p.length, 0);
  let granule = 0n;
  for (let seq = 2; total < bytes; seq++) {
    const page = Buffer.from(audio[(seq - 2) % audio.length]);
    page[5] = 0;
    granule += 960n * 20n;
    page.writeBigUInt64LE(granule, 6);
    page.writeUInt32LE(seq, 18);
    out.push(seal(page));
    total += page.length;
  }
  const last = out[out.length - 1];
  last[5] = 4;
  seal(last);
  return Buffer.concat(out);
}

// 300 KB that every reader takes for a PNG: a real PNG's head, then filler.
const cover = Buffer.concat([pngHead, Buffer.alloc(300 * 1024 - pngHead.length, 0x5a)]);

async function makeOpus(file, audioBytes, n) {
  const bytes = await tf.writeTagsToBuffer(opusStream(audioBytes), {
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
  const file = path.join(dir, `track${String(i).padStart(3, '0')}.opus`);
  await makeOpus(file, AUDIO_KB * 1024, i);
  files.push(file);
}
const fileBytes = fs.statSync(files[0]).size;
console.log(`${FILES} Opus files of ${(fileBytes / 1048576).toFixed(2)} MB, each with a 300 KB cover; ` +
  `node ${process.version}, ${os.cpus().length} CPUs\n`);

{
  const ours = await tf.readTags(files[0]);
  const mm = await parseFile(files[0]);
  if (ours.image?.data.length !== cover.length || mm.common.picture?.[0]?.data.length !== cover.length)
    throw new Error('a reader missed the cover');
}

async function row(name, tagforge, peers) {
  const r = { tagforge: await tagforge() };
  for (const [peer, run] of Object.entries(peers)) r[peer] = await run();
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
    'music-metadata': () => rate(n, width, (i) => parseBuffer(buffers[i])),
  });
}

// Writes go to fresh copies each round (copying is not timed). A title of
// the same length keeps the header pages; the long one adds a page, so that
// every audio page is renumbered.
const copies = files.map((f) => f.replace(/\.opus$/, '.copy.opus'));
const freshCopies = async () => { for (let i = 0; i < n; i++) fs.copyFileSync(files[i], copies[i]); };
for (const [what, title] of [['same pages', (i) => `Bench track ${i}`], ['one page more', () => 'x'.repeat(9000)]]) {
  for (const width of [1, IN_FLIGHT]) {
    const label = width === 1 ? 'one at a time' : `${IN_FLIGHT} in flight`;
    await row(`write path, ${what}, ${label}`, () => rate(n, width, (i) => tf.writeTags(copies[i], { title: title(i) }), freshCopies), {});
  }
}
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'x'.repeat(9000) || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
}

// Large files: reading touches the header pages only.
const small = path.join(dir, 'small_3mb.opus');
const large = path.join(dir, 'large_60mb.opus');
await makeOpus(small, 3 * 1048576, 1);
await makeOpus(large, 60 * 1048576, 1);
console.log('');
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
for (const [name, run] of Object.entries({
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
})) {
  await run(small);
  await run(large);
  const [a, b] = await medians(21, () => run(small), () => run(large));
  console.log(`${name.padEnd(34)} 3 MB ${a.toFixed(2)} ms   60 MB ${b.toFixed(2)} ms   ratio ${(b / a).toFixed(2)}`);
}
