// SPDX-License-Identifier: MIT
// What every read/write benchmark here shares: options from the command
// line, calls run a given number at a time, files per second over whole
// rounds, medians of two cases run in turns, and the folder, rows and checks
// that each builds around its own file type.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const here = path.dirname(fileURLToPath(import.meta.url));
/// The module as a user loads it, and the test fixtures the corpora start from.
export const tf = createRequire(import.meta.url)(path.join(here, '..', 'index.js'));
export const fixtures = path.join(here, '..', 'test', 'fixtures');

/// The number after `--name` on the command line, or `fallback`.
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const MIN_MS = option('min-ms', 1500);

/// Runs `one(i)` for every i in [0, count), `width` at a time.
export async function pool(count, width, one) {
  let next = 0;
  const lane = async () => {
    while (next < count) await one(next++);
  };
  await Promise.all(Array.from({ length: Math.min(width, count) }, lane));
}

/// Files per second over whole rounds of the folder, at least --min-ms long.
export async function rate(count, width, one, prepare = async () => {}) {
  await prepare();
  await pool(count, width, one);  // warm-up: page cache, lazy initialisation
  let files = 0;
  let ms = 0;
  for (let round = 0; round < 2 || ms < MIN_MS; round++) {
    await prepare();
    const start = performance.now();
    await pool(count, width, one);
    ms += performance.now() - start;
    files += count;
  }
  return (files * 1000) / ms;
}

export const middle = (times) => [...times].sort((x, y) => x - y)[Math.floor(times.length / 2)];

/// Median times of `a` and `b`, run in turns so that both see the same
/// moments of a shared machine; a single call takes well under a
/// millisecond, so a few runs would mostly measure noise.
export async function medians(runs, a, b) {
  const ta = [];
  const tb = [];
  for (let i = 0; i < runs; i++) {
    for (const [fn, times] of [[a, ta], [b, tb]]) {
      const start = performance.now();
      await fn();
      times.push(performance.now() - start);
    }
  }
  return [middle(ta), middle(tb)];
}

export const fmt = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(1));

// ---- what the read/write benchmarks build and print alike --------------------

export const IN_FLIGHT = 16;
/// The two widths every case runs at, with their labels.
export const WIDTHS = [[1, 'one at a time'], [IN_FLIGHT, `${IN_FLIGHT} in flight`]];

/// 300 KB that every reader takes for a picture of `head`'s kind: a real
/// picture's head, then filler.
export const coverFrom = (head) => Buffer.concat([head, Buffer.alloc(300 * 1024 - head.length, 0x5a)]);

/// The record each benchmark file is written with.
export const benchRecord = (n, cover) => ({
  title: `Bench track ${n}`,
  artists: ['Bench Artist'],
  album: 'Bench Album',
  year: 2024,
  track: { no: n % 99 + 1, of: 99 },
  image: { data: cover, picType: 'CoverFront' },
});

/// A temporary folder (gone at exit) of `count` files named trackNNN.ext,
/// each made by `make(file, n)`; says what it holds.
export async function makeFolder(count, ext, make, what) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-bench-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const files = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(dir, `track${String(i).padStart(3, '0')}.${ext}`);
    await make(file, i);
    files.push(file);
  }
  const fileBytes = fs.statSync(files[0]).size;
  console.log(`${count} ${what} of ${(fileBytes / 1048576).toFixed(2)} MB, each with a 300 KB cover; ` +
    `node ${process.version}, ${os.cpus().length} CPUs\n`);
  return { dir, files, fileBytes };
}

/// Every reader must actually see the cover, or the comparison means nothing:
/// `lengths` maps a reader's name to the cover length it reads from a file.
export async function checkCovers(file, cover, lengths) {
  for (const [reader, length] of Object.entries(lengths)) {
    if ((await length(file)) !== cover.length) throw new Error(`${reader} missed the cover`);
  }
}

/// Printed rows, kept for --json: tagforge's rate, then each peer's and the
/// ratio.
export function table() {
  const rows = [];
  const row = async (name, tagforge, peers = {}) => {
    const r = { name, tagforge: await tagforge() };
    for (const [peer, run] of Object.entries(peers)) r[peer] = await run();
    rows.push(r);
    const cells = Object.keys(peers).map((peer) => `${peer} ${fmt(r[peer])}/s (×${fmt(r.tagforge / r[peer])})`);
    console.log(`${name.padEnd(28)} tagforge ${fmt(r.tagforge)}/s   ${cells.join('   ')}`);
  };
  return { rows, row };
}

/// Reads by path and from Buffers (the files' bytes already in memory, so
/// that they measure the call and not the file system), at both widths;
/// `peers` maps a name to { path(file), buffer(bytes) }.
export async function readRows(row, tf, files, peers) {
  const n = files.length;
  const buffers = files.map((f) => fs.readFileSync(f));
  const each = (width, call) => () => rate(n, width, call);
  for (const [width, label] of WIDTHS) {
    await row(`read path, ${label}`, each(width, (i) => tf.readTags(files[i])),
      Object.fromEntries(Object.entries(peers).map(([peer, p]) => [peer, each(width, (i) => p.path(files[i]))])));
    await row(`read Buffer, ${label}`, each(width, (i) => tf.readTagsFromBuffer(buffers[i])),
      Object.fromEntries(Object.entries(peers).map(([peer, p]) => [peer, each(width, (i) => p.buffer(buffers[i]))])));
  }
}

/// Copies of `files` for writes to change, and a function that makes them
/// afresh before each round (not timed).
export function copiesOf(files) {
  const copies = files.map((f) => f.replace(/(\.[^.]+)$/, '.copy$1'));
  const refresh = async () => { for (let i = 0; i < files.length; i++) fs.copyFileSync(files[i], copies[i]); };
  return { copies, refresh };
}

/// Median times of each reader on a small and a large file, in turns.
export async function sizeRatios(small, large, readers, runs = 41) {
  console.log('');
  const sizes = {};
  for (const [name, run] of Object.entries(readers)) {
    await run(small);
    await run(large);
    const [a, b] = await medians(runs, () => run(small), () => run(large));
    sizes[name] = { '3MB_ms': a, '60MB_ms': b, ratio: b / a };
    console.log(`${name.padEnd(34)} 3 MB ${a.toFixed(2)} ms   60 MB ${b.toFixed(2)} ms   ratio ${(b / a).toFixed(2)}`);
  }
  return sizes;
}
