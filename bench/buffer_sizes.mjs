// SPDX-License-Identifier: MIT
// What a Buffer's size costs a Buffer call, now that every call works on a
// copy of its Buffers: milliseconds per call (medians) of readTagsFromBuffer
// and writeTagsToBuffer on MP3 Buffers of 3, 60 and 200 MB with a 301 KB
// cover in front, and of readTagsFromBuffer on a 60 MB one whose 3 MB tag
// reaches past the first part that a large Buffer's read is given.
//
//   node bench/buffer_sizes.mjs [--runs 21]
import fs from 'node:fs';
import path from 'node:path';

import { fixtures, option, tf } from './harness.mjs';

const RUNS = option('runs', 21);

const sample = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const tagSize = 10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]);
const frames = sample.subarray(tagSize);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
const cover = (bytes) => Buffer.concat([jpegHead, Buffer.alloc(bytes - jpegHead.length, 0x5a)]);

function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return out;
}

async function mp3(mb, coverBytes) {
  const tags = { title: 'Sized', image: { data: cover(coverBytes), picType: 'CoverFront' } };
  return Buffer.from(await tf.writeTagsToBuffer(audio(mb << 20), tags));
}

async function median(call, runs) {
  await call();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    await call();
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

const cases = [];
for (const mb of [3, 60, 200]) {
  const bytes = await mp3(mb, 301 << 10);
  const runs = mb > 100 ? Math.max(3, RUNS >> 2) : RUNS;
  cases.push([`readTagsFromBuffer, ${mb} MB`, () => tf.readTagsFromBuffer(bytes), runs]);
  cases.push([`writeTagsToBuffer, ${mb} MB`, () => tf.writeTagsToBuffer(bytes, { title: 'New title' }), runs]);
}
const deep = await mp3(60, 3 << 20);
cases.push(['readTagsFromBuffer, 60 MB, 3 MB tag', () => tf.readTagsFromBuffer(deep), RUNS]);

for (const [name, call, runs] of cases) {
  console.log(`${name.padEnd(38)} ${(await median(call, runs)).toFixed(2).padStart(8)} ms`);
}
