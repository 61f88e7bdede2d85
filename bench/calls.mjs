// SPDX-License-Identifier: MIT
// One kind of call, repeated, on MP3 files of 368 KB with a 301 KB front
// cover: a driver to run under a profiler, and a soak that shows whether the
// footprint stays flat over many reads.
//
//   node bench/calls.mjs CASE [--seconds 10] [--files 40] [--heap-mb 0]
//   node bench/calls.mjs soak [--calls 100000] [--every 1000]
//
// CASE is one of read (readTags, one at a time), read16 (readTags, 16 in
// flight), buffer (readTagsFromBuffer, one at a time), buffer16, writebuffer
// (writeTagsToBuffer with a title and an artist, one at a time) or
// nocover (readTagsFromBuffer on a file without pictures). Each prints calls
// per second; --heap-mb keeps about that many MB of small JavaScript
// objects alive meanwhile, as an application would; soak runs readTags one at a time and prints the resident set
// size every --every calls, then how far it strayed from its value after the
// first thousand.
//
// To see where the time goes:
//   perf record -e cpu-clock -g -- node --perf-basic-prof bench/calls.mjs read
//   perf report --no-children --sort dso,symbol
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { fixtures, option, tf } from './harness.mjs';

const kase = process.argv[2] ?? 'read';
const SECONDS = option('seconds', 10);
const FILES = option('files', 40);
// A program that reads tags has objects of its own; a full collection has to
// mark them all, a young one does not.
const HEAP_MB = option('heap-mb', 0);
const retained = [];
globalThis.retained = retained;
for (let i = 0; i < HEAP_MB * 1024 * 5; i++) retained.push({ i, s: `object ${i}`, a: [i, i + 1] });

// ---- corpus ------------------------------------------------------------------

const sample = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const sampleTagSize = 10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]);
const frames = sample.subarray(sampleTagSize);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
const cover = Buffer.concat([jpegHead, Buffer.alloc(301 * 1024 - jpegHead.length, 0x5a)]);

function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return out;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-calls-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const files = [];
const buffers = [];
for (let i = 0; i < FILES; i++) {
  const fields = { title: `Title ${i}`, artists: [`Artist ${i}`], album: 'Album', year: 2024, track: { no: i + 1 } };
  const withCover = kase === 'nocover' ? fields : { ...fields, image: { data: cover, picType: 'CoverFront' } };
  const bytes = await tf.writeTagsToBuffer(audio(64 * 1024), withCover);
  const file = path.join(dir, `f${String(i).padStart(3, '0')}.mp3`);
  fs.writeFileSync(file, bytes);
  files.push(file);
  buffers.push(fs.readFileSync(file));
}

// ---- cases -------------------------------------------------------------------

const cases = {
  read: [1, (i) => tf.readTags(files[i % FILES])],
  read16: [16, (i) => tf.readTags(files[i % FILES])],
  buffer: [1, (i) => tf.readTagsFromBuffer(buffers[i % FILES])],
  buffer16: [16, (i) => tf.readTagsFromBuffer(buffers[i % FILES])],
  writebuffer: [1, (i) => tf.writeTagsToBuffer(buffers[i % FILES], { title: `New ${i}`, artists: ['Someone'] })],
  nocover: [1, (i) => tf.readTagsFromBuffer(buffers[i % FILES])],
};

async function timed(width, call, until) {
  let next = 0;
  const lane = async () => {
    while (performance.now() < until) await call(next++);
  };
  await Promise.all(Array.from({ length: width }, lane));
  return next;
}

const mb = (bytes) => (bytes / 1048576).toFixed(1);

// CPU seconds of the JavaScript thread alone (Linux): whether it or the pool
// bounds calls in flight.
function jsThreadSeconds() {
  try {
    const stat = fs.readFileSync(`/proc/self/task/${process.pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;  // utime, stime in clock ticks
  } catch {
    return NaN;
  }
}

if (kase === 'soak') {
  const calls = option('calls', 100000);
  const every = option('every', 1000);
  let reference = 0;
  let low = Infinity;
  let high = 0;
  const started = performance.now();
  for (let i = 1; i <= calls; i++) {
    const tags = await tf.readTags(files[i % FILES]);
    if (tags.image.data.length !== cover.length) throw new Error('a read missed the cover');
    if (i % every !== 0) continue;
    const rss = process.memoryUsage.rss();
    if (i >= 1000 && reference === 0) reference = rss;
    if (i >= 1000) {
      low = Math.min(low, rss);
      high = Math.max(high, rss);
    }
    const { heapUsed, external } = process.memoryUsage();
    console.log(`${String(i).padStart(7)} calls  rss ${mb(rss)} MB  heap ${mb(heapUsed)} MB  external ${mb(external)} MB`);
  }
  const seconds = (performance.now() - started) / 1000;
  console.log(`\nafter the first 1000 calls: rss ${mb(low)}–${mb(high)} MB, ` +
    `${(((high - reference) / reference) * 100).toFixed(1)} % above and ` +
    `${(((reference - low) / reference) * 100).toFixed(1)} % below its first value from 1000 on; ` +
    `${Math.round(calls / seconds)} calls/s`);
} else {
  const entry = cases[kase];
  if (!entry) throw new Error(`unknown case ${kase}: one of ${Object.keys(cases).join(', ')}, soak`);
  const [width, call] = entry;
  await timed(width, call, performance.now() + 1000);  // warm-up
  const cpu = jsThreadSeconds();
  const started = performance.now();
  const done = await timed(width, call, started + SECONDS * 1000);
  const seconds = (performance.now() - started) / 1000;
  const busy = jsThreadSeconds() - cpu;
  console.log(`${kase}: ${Math.round(done / seconds)} calls/s, ${((1e6 * seconds) / done).toFixed(1)} us per call; ` +
    `JavaScript thread busy ${((100 * busy) / seconds).toFixed(0)} %, ${((1e6 * busy) / done).toFixed(1)} us per call`);
}
