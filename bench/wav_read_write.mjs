// SPDX-License-Identifier: MIT
// WAV reading and writing at two sizes, beside mutagen (Python, used as a
// black box through one helper process that times its own loops).
//
//   node bench/wav_read_write.mjs [--small-mb 2] [--large-mb 200] [--min-ms 1500]
//
// Builds a small and a large WAV (fmt, a LIST/INFO list in front of the
// samples, the samples, an ID3v2 chunk with a few fields at the end, where
// taggers put it), then measures milliseconds per call of `readTags` and
// `writeTags` (a title that changes at every call, so every write saves)
// on each, and the peak memory of a process that makes one write of the
// large file. Reading only walks chunk headers, so both sizes should read
// alike; a write changes the tail alone.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

import { option } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const addon = path.join(here, '..', 'index.js');
const tf = require(addon);

const SMALL_MB = option('small-mb', 2);
const LARGE_MB = option('large-mb', 200);
const MIN_MS = option('min-ms', 1500);

// ---- corpus ------------------------------------------------------------------

function chunk(id, body) {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
}

// Writes the WAV in pieces so that making a large one needs no large buffer.
async function makeWav(file, mb) {
  const dataBytes = mb * 1024 * 1024;
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(1, 0);
  fmt.writeUInt16LE(2, 2);
  fmt.writeUInt32LE(44100, 4);
  fmt.writeUInt32LE(44100 * 4, 8);
  fmt.writeUInt16LE(4, 12);
  fmt.writeUInt16LE(16, 14);
  const info = chunk('LIST', Buffer.concat([Buffer.from('INFO'), chunk('INAM', Buffer.from('Bench\0')),
    chunk('IART', Buffer.from('Bench Artist\0'))]));
  const dataHead = Buffer.alloc(8);
  dataHead.write('data', 0, 'latin1');
  dataHead.writeUInt32LE(dataBytes, 4);
  const head = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVE'), chunk('fmt ', fmt), info, dataHead]);
  head.writeUInt32LE(head.length - 8 + dataBytes, 4);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, head);
  const block = Buffer.alloc(1024 * 1024);
  for (let i = 0; i < block.length; i++) block[i] = (i * 31) & 0xff;
  for (let left = dataBytes; left > 0; left -= block.length) fs.writeSync(fd, block, 0, Math.min(left, block.length));
  fs.closeSync(fd);
  // The ID3v2 chunk at the end, as taggers leave it.
  await tf.writeTags(file, { title: 'Bench', artists: ['Bench Artist'], album: 'Bench Album', year: 2024,
    track: { no: 1, of: 9 } });
}

// ---- timing --------------------------------------------------------------------

async function msPerCall(fn) {
  await fn(0);
  let n = 0;
  const start = performance.now();
  while (performance.now() - start < MIN_MS || n < 5) await fn(++n);
  return (performance.now() - start) / n;
}

const MUTAGEN = `
import sys, time
from mutagen.wave import WAVE
from mutagen.id3 import TIT2
path, min_s, op = sys.argv[1], float(sys.argv[2]), sys.argv[3]
def once(n):
    w = WAVE(path)
    if op == 'write':
        w.tags.add(TIT2(encoding=3, text='Bench %d' % n))
        w.save()
n, start = 0, time.perf_counter()
once(0)
start = time.perf_counter()
while time.perf_counter() - start < min_s or n < 5:
    n += 1
    once(n)
print((time.perf_counter() - start) * 1000 / n)
`;
function mutagen(file, op) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN, file, String(MIN_MS / 1000), op], { encoding: 'utf8' });
  return r.status === 0 ? Number(r.stdout) : NaN;
}

// Peak resident memory (MB) of a fresh process that loads the addon and makes one write.
function peakWriteMb(file) {
  const script = `const tf = require(${JSON.stringify(addon)});
    tf.writeTags(${JSON.stringify(file)}, { title: 'peak' }).then(() => console.log(process.resourceUsage().maxRSS));`;
  const base = `require(${JSON.stringify(addon)}); console.log(process.resourceUsage().maxRSS)`;
  const rss = (s) => Number(spawnSync(process.execPath, ['-e', s], { encoding: 'utf8' }).stdout) / 1024;
  return { write: rss(script), idle: rss(base) };
}

// ---- run -----------------------------------------------------------------------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-wav-bench-'));
try {
  const files = { small: path.join(dir, 'small.wav'), large: path.join(dir, 'large.wav') };
  await makeWav(files.small, SMALL_MB);
  await makeWav(files.large, LARGE_MB);
  const hasMutagen = spawnSync('/usr/bin/python3', ['-c', 'import mutagen']).status === 0;

  const rows = [];
  for (const [op, ours] of [
    ['read', (file) => () => tf.readTags(file)],
    ['write', (file) => (n) => tf.writeTags(file, { title: `Bench ${n}` })],
  ]) {
    const small = await msPerCall(ours(files.small));
    const large = await msPerCall(ours(files.large));
    const peer = hasMutagen ? [mutagen(files.small, op), mutagen(files.large, op)] : [NaN, NaN];
    rows.push({ op, small, large, peer });
  }
  const fmt = (v) => (Number.isFinite(v) ? v.toFixed(3) : '–');
  console.log(`| case | ours ${SMALL_MB} MB | ours ${LARGE_MB} MB | ratio | mutagen ${SMALL_MB} MB | mutagen ${LARGE_MB} MB | ratio |`);
  console.log('|---|---:|---:|---:|---:|---:|---:|');
  for (const r of rows) {
    console.log(`| ${r.op} (ms per call) | ${fmt(r.small)} | ${fmt(r.large)} | ${(r.large / r.small).toFixed(2)} | ` +
      `${fmt(r.peer[0])} | ${fmt(r.peer[1])} | ${(r.peer[1] / r.peer[0]).toFixed(2)} |`);
  }
  const peak = peakWriteMb(files.large);
  console.log(`\npeak memory of one write of the ${LARGE_MB} MB file: ${peak.write.toFixed(0)} MB ` +
    `(the process with the addon loaded and idle: ${peak.idle.toFixed(0)} MB)`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
