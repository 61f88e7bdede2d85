// SPDX-License-Identifier: MIT
// Saves of large files by path: a 58 MB MP3 whose tag grows (beside `cp` of
// the same file), one whose tag keeps its size, a 1 GB WavPack file and a
// 1 GB Musepack file with an APE tag at the end, a cover written into a
// 216 MB MP3 and read back; with the peak memory each save adds.
//
//   node bench/large_saves.mjs [runs]          (default 7 runs per case)
//   node bench/large_saves.mjs --addon DIR     measure the addon built in DIR
//
// Each case runs in a child process of its own so that its peak RSS (VmHWM)
// is its own; the figure is the median of the runs, and the RSS growth the
// largest seen. The large files are sparse where they hold no data, so the
// 1 GB cases need little disk.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const addonAt = args.includes('--addon') ? args[args.indexOf('--addon') + 1] : path.join(here, '..');
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 7);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-large-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const MiB = 1 << 20;

function pattern(size) {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + (i >> 9)) & 0xff;
  return b;
}

// An MPEG file: an ID3v2.4 tag with a title, MPEG-1 layer III frames
// (417 bytes at 128 kbit/s, 44.1 kHz), `mib` MiB in all.
function makeMp3(file, mib) {
  const frame = Buffer.alloc(417, 0x55);
  frame.set([0xff, 0xfb, 0x90, 0x00]);
  const title = Buffer.from('\x03Old title');
  const frameHeader = Buffer.from([...Buffer.from('TIT2'), 0, 0, 0, title.length, 0, 0]);
  const body = Buffer.concat([frameHeader, title, Buffer.alloc(1024)]);
  const size = body.length;
  const header = Buffer.from([...Buffer.from('ID3'), 4, 0, 0, (size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127]);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, Buffer.concat([header, body]));
  const chunk = Buffer.concat(Array.from({ length: Math.floor(MiB / frame.length) }, () => frame));
  for (let written = 0; written < mib * MiB; written += chunk.length) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}

// A file of `gib` GiB: `head` at the start, a hole, an APE tag at the end.
function makeWithApeAtEnd(file, head, gib) {
  const item = Buffer.concat([Buffer.from([5, 0, 0, 0, 0, 0, 0, 0]), Buffer.from('Title\0Old t')]);
  const footer = (flags) => {
    const f = Buffer.alloc(32);
    f.write('APETAGEX');
    f.writeUInt32LE(2000, 8);
    f.writeUInt32LE(item.length + 32, 12);
    f.writeUInt32LE(1, 16);
    f.writeUInt32LE(flags, 20);
    return f;
  };
  const tag = Buffer.concat([footer(0xe0000000), item, footer(0xc0000000)]);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, head);
  fs.writeSync(fd, pattern(MiB), 0, MiB, head.length);
  fs.writeSync(fd, tag, 0, tag.length, gib * 1024 * MiB - tag.length);
  fs.closeSync(fd);
}

function wavpackHead() {
  const b = Buffer.alloc(32 + 40);
  b.write('wvpk');
  b.writeUInt32LE(24 + 40, 4);
  b.writeUInt16LE(0x410, 8);
  b.writeUInt32LE(0x10bc1805, 24);
  return b;
}

function musepackHead() {
  const sh = Buffer.from([...Buffer.from('SH'), 12, 0, 0, 0, 0, 8, 0x40, 0x00, 0x60, 0x00]);
  return Buffer.concat([Buffer.from('MPCK'), sh, Buffer.from('AP'), Buffer.from([4, 0])]);
}

// One timed call in a fresh process: prints milliseconds and VmHWM growth.
const child = `
  const fs = require('node:fs');
  const tf = require(process.argv[1]);
  const [kind, file, arg] = process.argv.slice(2);
  const hwm = () => Number(/VmHWM:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;
  (async () => {
    await tf.readTagsFromBuffer(Buffer.from('warm up')).catch(() => {});
    const cover = arg ? fs.readFileSync(arg) : null;
    const before = hwm();
    const t0 = process.hrtime.bigint();
    if (kind === 'write') await tf.writeTags(file, { title: arg2() });
    else if (kind === 'cover') await tf.writeCoverImageToFile(file, cover);
    else if (kind === 'readcover') await tf.readCoverImageFromFile(file);
    else if (kind === 'cp') require('node:child_process').spawnSync('cp', [file, file + '.copy']);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    console.log(JSON.stringify({ ms, rss: hwm() - before }));
    function arg2() { return process.env.TITLE; }
  })().catch((e) => { console.error(e); process.exit(1); });
`;

function once(kind, file, { title, cover } = {}) {
  const r = spawnSync(process.execPath, ['-e', child, addonAt, kind, file, cover ?? ''], {
    encoding: 'utf8',
    env: { ...process.env, TITLE: title ?? '' },
  });
  if (r.status !== 0) throw new Error(r.stderr);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

function measure(name, prepare, kind, opts) {
  const times = [];
  let rss = 0;
  for (let i = 0; i < runs; i++) {
    const file = prepare(i);
    const { ms, rss: grew } = once(kind, file, typeof opts === 'function' ? opts(i) : opts);
    times.push(ms);
    rss = Math.max(rss, grew);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`| ${name} | ${median.toFixed(1)} | ${times[0].toFixed(1)}–${times[times.length - 1].toFixed(1)} | ${(rss / MiB).toFixed(1)} |`);
  return median;
}

const mp3 = path.join(dir, 'large.mp3');
makeMp3(mp3, 58);
const big = path.join(dir, 'big.mp3');
makeMp3(big, 216);
const wv = path.join(dir, 'big.wv');
makeWithApeAtEnd(wv, wavpackHead(), 1);
const mpc = path.join(dir, 'big.mpc');
makeWithApeAtEnd(mpc, musepackHead(), 1);
const cover = path.join(dir, 'cover.png');
fs.writeFileSync(cover, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pattern(300 * 1024)]));

// A fresh copy per run, made before the timing starts; the page cache holds
// it, as it would a file just read by the caller.
const fresh = (from) => (i) => {
  const to = `${from}.${i}`;
  fs.copyFileSync(from, to);
  return to;
};
const same = (from) => () => from;

console.log(`addon: ${addonAt}, ${runs} runs per case`);
console.log('| case | median ms | range ms | peak RSS growth MiB |');
console.log('|---|---:|---:|---:|');
const cp = measure('cp of the 58 MB MP3', same(mp3), 'cp');
const grow = measure('58 MB MP3, tag grows by 4 KB', fresh(mp3), 'write', { title: 'N'.repeat(4096) });
measure('58 MB MP3, tag keeps its size', fresh(mp3), 'write', (i) => ({ title: `New title${i}`.slice(0, 9) }));
measure('1 GB WavPack, APE at the end', same(wv), 'write', (i) => ({ title: `Title ${i}` }));
measure('1 GB Musepack, APE at the end', same(mpc), 'write', (i) => ({ title: `Title ${i}` }));
measure('216 MB MP3, writeCoverImageToFile (300 KB)', fresh(big), 'cover', { cover });
const withCover = path.join(dir, 'covered.mp3');
fs.copyFileSync(big, withCover);
once('cover', withCover, { cover });
measure('216 MB MP3 with that cover, readCoverImageFromFile', same(withCover), 'readcover');
console.log(`\ngrowing save / cp: ${(grow / cp).toFixed(2)}`);
