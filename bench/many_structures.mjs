// SPDX-License-Identifier: MIT
// Files that declare a great many small structures: top-level atoms, chunks,
// metadata blocks, comments, item atoms, pages, APE items. Each is read and
// written, by path and from a Buffer, each kind of call in a child process
// of its own, and its time and peak memory are held against bounds that
// follow the bytes, not the count of structures:
//
//   time      at most 10 times a plain read of the file's bytes (what `cat`
//             does: 128 KiB at a time, from the page cache)
//   memory    what the call adds to the resident set at its peak: at most
//             twice the file for a Buffer call (the caller's Buffer is in
//             memory before the call and not counted), at most twice the
//             tag plus 16 MiB for a path call
//
//   node bench/many_structures.mjs [--calls 4] [--only m4a-free,wav-chunks,...] [--addon DIR] [--json]
//                                  [--covers] [--cover-mib 200] [--base64-mib 300]
//
// With --covers, cases of one large cover each follow (a picture of
// --cover-mib MiB, by default 200), one per file type that holds pictures:
// the file carries it for the reads, and the writes store it anew; then an
// Opus file whose picture comment holds --base64-mib MiB of base64 text
// (by default 300), written by path and into a Buffer. Their memory bounds
// follow the picture: a write adds at most 2.5 times it, a read 1.5 times
// (plus the caller's Buffer for a Buffer call); time is held to 10 times a
// read of the file, or, for a write, of the file and the picture. A read
// with a cover is readCoverImageFromFile or readCoverImageFromBuffer: one
// picture handed back (readTags hands back two, `image` and `allImages`).
//
// Each row says PASS, or MISS and which bound (time, memory) it missed.
//
// --only takes the case names of CASES below; --addon measures the addon of
// another checkout or build. The exit status is 1 when any call misses a
// bound. A save refused with a fixed error (a FLAC comment block past its
// 24 bits) is an outcome like any other: its bounds hold all the same.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, '..', 'test', 'fixtures');
const args = process.argv.slice(2);
const valueOf = (name, fallback) => (args.includes(`--${name}`) ? args[args.indexOf(`--${name}`) + 1] : fallback);
const addonAt = path.resolve(valueOf('addon', path.join(here, '..')));
// One call watched for memory, the others timed.
const callsPerRun = Math.max(2, Number(valueOf('calls', 4)));
const only = valueOf('only', null)?.split(',');
const asJson = args.includes('--json');
const withCovers = args.includes('--covers');
const coverBytes = Number(valueOf('cover-mib', 200)) * (1 << 20);
// A picture whose base64 text (4 characters for every 3 bytes) is that long.
const base64PictureBytes = Math.floor((Number(valueOf('base64-mib', 300)) * (1 << 20)) / 4) * 3;

const MiB = 1 << 20;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-many-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const fixture = (name) => fs.readFileSync(path.join(fixtures, name));

// A Buffer of `count` copies of `unit`, built by doubling.
function repeat(unit, count) {
  const out = Buffer.allocUnsafe(unit.length * count);
  if (count === 0) return out;
  unit.copy(out, 0);
  for (let filled = unit.length; filled < out.length; filled *= 2) {
    out.copy(out, filled, 0, Math.min(filled, out.length - filled));
  }
  return out;
}

// ---- the shapes ---------------------------------------------------------------

// An M4A followed by 10^7 "free" atoms of 8 bytes at the top level.
function m4aFree(file) {
  const base = fixture('m4a_faststart.m4a');
  const free = Buffer.from([0, 0, 0, 8, ...Buffer.from('free')]);
  fs.writeFileSync(file, Buffer.concat([base, repeat(free, 10_000_000)]));
  return 1024;  // the item list and what a save writes
}

// A RIFF or IFF file with 10^6 empty chunks behind its own.
function manyChunks(file, base, little) {
  const junk = Buffer.from([...Buffer.from('JUNK'), 0, 0, 0, 0]);
  const out = Buffer.concat([base, repeat(junk, 1_000_000)]);
  if (little) out.writeUInt32LE(out.length - 8, 4);
  else out.writeUInt32BE(out.length - 8, 4);
  fs.writeFileSync(file, out);
  return base.length;  // every chunk of the fixture may be a tag
}

// A FLAC file whose comment block holds as many empty comments ("=") as its
// 24-bit length allows: 3.36 million.
function flacComments(file) {
  const base = fixture('flac_streaminfo_only.flac');
  const infoSize = base.readUIntBE(5, 3);
  const streamInfo = Buffer.from(base.subarray(4, 8 + infoSize));
  streamInfo[0] &= 0x7f;
  let at = 4;
  for (;;) {
    const last = base[at] & 0x80;
    at += 4 + base.readUIntBE(at + 1, 3);
    if (last) break;
  }
  const count = Math.floor((0xffffff - 8) / 5);
  const empty = Buffer.from([1, 0, 0, 0, 0x3d]);  // length 1, "="
  const content = Buffer.concat([Buffer.from([0, 0, 0, 0]), Buffer.alloc(4), repeat(empty, count)]);
  content.writeUInt32LE(count, 4);
  const header = Buffer.from([0x80 | 4, 0, 0, 0]);
  header.writeUIntBE(content.length, 1, 3);
  fs.writeFileSync(file, Buffer.concat([Buffer.from('fLaC'), streamInfo, header, content, base.subarray(at)]));
  return content.length;
}

// An M4A whose item list holds 800,000 comment items of 25 bytes.
function mp4Items(file) {
  const base = fixture('m4a_tags_covers.m4a');
  // Finds the atom `type` among the children in [start, end).
  const find = (type, start, end) => {
    for (let at = start; at + 8 <= end; at += base.readUInt32BE(at)) {
      if (base.toString('latin1', at + 4, at + 8) === type) return at;
    }
    throw new Error(`no ${type}`);
  };
  const size = (at) => base.readUInt32BE(at);
  const moov = find('moov', 0, base.length);
  const udta = find('udta', moov + 8, moov + size(moov));
  const meta = find('meta', udta + 8, udta + size(udta));
  const ilst = find('ilst', meta + 12, meta + size(meta));
  // "\xA9cmt" holding one "data" atom: UTF-8, the text "x".
  const item = Buffer.from([0, 0, 0, 25, 0xa9, ...Buffer.from('cmt'),
    0, 0, 0, 17, ...Buffer.from('data'), 0, 0, 0, 1, 0, 0, 0, 0, 0x78]);
  const list = Buffer.concat([Buffer.alloc(8), repeat(item, 800_000)]);
  list.writeUInt32BE(list.length, 0);
  list.write('ilst', 4, 'latin1');
  const delta = list.length - size(ilst);
  const out = Buffer.concat([base.subarray(0, ilst), list, base.subarray(ilst + size(ilst))]);
  // "moov" comes after "mdat" here, so no chunk offset moves.
  if (moov < find('mdat', 0, base.length)) throw new Error('expected "moov" after "mdat"');
  for (const at of [moov, udta, meta]) out.writeUInt32BE(size(at) + delta, at);
  fs.writeFileSync(file, out);
  return list.length;
}

// The page checksum of Ogg: CRC-32, polynomial 0x04c11db7, not reflected.
const CRC = new Uint32Array(256).map((_, i) => {
  let r = i << 24;
  for (let k = 0; k < 8; k++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
  return r >>> 0;
});
function oggCrc(bytes) {
  let crc = 0;
  for (let i = 0; i < bytes.length; i++) crc = ((crc << 8) ^ CRC[((crc >>> 24) ^ bytes[i]) & 0xff]) >>> 0;
  return crc;
}

// An Opus file whose header pages are followed by `pages` audio pages of
// one byte each (29 bytes with the page header).
function oggPages(file, pages) {
  const base = fixture('opus_tags_picture.opus');
  let at = 0;
  const headers = [];
  let serial = 0;
  for (let i = 0; i < 2; i++) {
    const segments = base[at + 26];
    let body = 0;
    for (let s = 0; s < segments; s++) body += base[at + 27 + s];
    serial = base.readUInt32LE(at + 14);
    headers.push(base.subarray(at, at + 27 + segments + body));
    at += 27 + segments + body;
  }
  const out = Buffer.allocUnsafe(pages * 29);
  const page = Buffer.alloc(29);
  page.write('OggS', 0, 'latin1');
  page.writeUInt32LE(serial, 14);
  page[26] = 1;
  page[27] = 1;
  page[28] = 0xf8;  // a TOC byte alone: one 20 ms frame of silence
  for (let i = 0; i < pages; i++) {
    page[5] = i === pages - 1 ? 4 : 0;
    page.writeBigInt64LE(BigInt(312 + 960 * (i + 1)), 6);
    page.writeUInt32LE(2 + i, 18);
    page.writeUInt32LE(0, 22);
    page.writeUInt32LE(oggCrc(page), 22);
    page.copy(out, i * 29);
  }
  fs.writeFileSync(file, Buffer.concat([...headers, out]));
  return headers[1].length;
}

// A WavPack file with an APE tag of 10^6 items of 18 bytes at its end.
function wavpackApe(file) {
  const base = fixture('wavpack_ape.wv');
  const footer = base.length - 32;
  if (base.toString('latin1', footer, footer + 8) !== 'APETAGEX') throw new Error('no APE footer');
  const tagSize = base.readUInt32LE(footer + 12);
  const hasHeader = (base.readUInt32LE(footer + 20) & 0x80000000) !== 0;
  const audioEnd = base.length - tagSize - (hasHeader ? 32 : 0);
  const count = 1_000_000;
  const items = Buffer.allocUnsafe(18 * count);
  const item = Buffer.from([3, 0, 0, 0, 0, 0, 0, 0, ...Buffer.from('K00000\0abc')]);
  for (let i = 0; i < count; i++) {
    item.write(i.toString(36).padStart(5, '0'), 9, 'latin1');
    item.copy(items, i * 18);
  }
  const apeHeader = (flags) => {
    const b = Buffer.alloc(32);
    b.write('APETAGEX', 0, 'latin1');
    b.writeUInt32LE(2000, 8);
    b.writeUInt32LE(items.length + 32, 12);
    b.writeUInt32LE(count, 16);
    b.writeUInt32LE(flags >>> 0, 20);
    return b;
  };
  const tag = [apeHeader(0xa0000000), items, apeHeader(0x80000000)];
  fs.writeFileSync(file, Buffer.concat([base.subarray(0, audioEnd), ...tag]));
  return items.length + 64;
}

const TITLE = { title: 'Bench title' };
// A title long enough that the comment header takes more pages, so that
// every audio page behind it is renumbered.
const LONG_TITLE = { title: 'x'.repeat(100_000) };

const CASES = [
  { name: 'm4a-free', what: 'M4A, then 10^7 "free" atoms of 8 bytes', ext: 'm4a', make: m4aFree, record: TITLE },
  { name: 'wav-chunks', what: 'WAV with 10^6 empty chunks', ext: 'wav',
    make: (f) => manyChunks(f, fixture('wav_info_before_data_id3_lower.wav'), true), record: TITLE },
  { name: 'aiff-chunks', what: 'AIFF with 10^6 empty chunks', ext: 'aiff',
    make: (f) => manyChunks(f, fixture('aiff_id3.aiff'), false), record: TITLE },
  { name: 'flac-comments', what: 'FLAC with 3.36 M empty comments', ext: 'flac', make: flacComments, record: TITLE },
  { name: 'mp4-items', what: 'M4A with 800 k items in its item list', ext: 'm4a', make: mp4Items, record: TITLE },
  { name: 'ogg-pages', what: 'Opus with 3 M audio pages of 1 byte', ext: 'opus', make: (f) => oggPages(f, 3_000_000),
    record: LONG_TITLE, extraTag: LONG_TITLE.title.length },
  { name: 'ogg-pages-1m', what: 'Opus with 10^6 audio pages of 1 byte', ext: 'opus',
    make: (f) => oggPages(f, 1_000_000), record: TITLE },
  { name: 'wavpack-ape', what: 'WavPack with 10^6 APE items', ext: 'wv', make: wavpackApe, record: TITLE },
];

// A picture of `size` bytes: a PNG signature and header, then zeros.
const PICTURE_HEAD = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
const pictureOf = (size) => {
  const out = Buffer.alloc(size);
  PICTURE_HEAD.copy(out);
  return out;
};

// The file `base` carrying a cover of `size` bytes, written by the module,
// for the reads; the writes store the cover into `base` as it is
// (file.plain).
async function withCover(file, base, size, reads) {
  fs.writeFileSync(`${file}.plain`, fixture(base));
  fs.writeFileSync(file, fixture(base));
  if (!reads) return size;
  const tf = (await import('node:module')).createRequire(import.meta.url)(addonAt);
  try {
    await tf.writeTags(file, { image: { data: pictureOf(size), picType: 'CoverFront', mimeType: 'image/png' } });
  } catch {
    // A type that cannot hold the picture (a FLAC block past 24 bits) is
    // measured on the file without it.
  }
  return size;
}

const COVER_CASES = [
  ['cover-opus', 'Opus', 'opus', 'opus_tags_picture.opus'],
  ['cover-vorbis', 'Ogg Vorbis', 'ogg', 'ogg_vorbis_tags_picture.ogg'],
  ['cover-speex', 'Speex', 'spx', 'speex_tags_picture.spx'],
  ['cover-wav', 'WAV', 'wav', 'wav_info_before_data_id3_lower.wav'],
  ['cover-aiff', 'AIFF', 'aiff', 'aiff_id3.aiff'],
  ['cover-m4a', 'M4A', 'm4a', 'm4a_tags_covers.m4a'],
  ['cover-mp3', 'MP3', 'mp3', 'mp3_id3v24.mp3'],
  ['cover-aac', 'AAC', 'aac', 'aac_adts_id3v24.aac'],
  ['cover-flac', 'FLAC', 'flac', 'flac_streaminfo_only.flac'],
].map(([name, what, ext, base]) => ({
  name, what: `${what} with a cover of ${coverBytes >> 20} MiB`, ext, coverBytes, record: { cover: coverBytes },
  make: (f) => withCover(f, base, coverBytes, true),
}));
// The largest picture comment the bench writes: its base64 text alone is
// --base64-mib MiB. Only written: reading it back is the Opus cover case's.
COVER_CASES.push({
  name: 'base64-opus', what: `Opus, a picture written as ${valueOf('base64-mib', 300)} MiB of base64`, ext: 'opus',
  coverBytes: base64PictureBytes, record: { cover: base64PictureBytes, asRecord: true }, writesOnly: true, asRecord: true,
  make: (f) => withCover(f, 'opus_tags_picture.opus', base64PictureBytes, false),
});
if (withCovers) CASES.push(...COVER_CASES);

// ---- calls in a child ----------------------------------------------------------

// Makes `calls` calls of one kind on one file in a fresh process. The first
// is watched for memory: a worker thread samples the resident set every
// 0.2 ms, since the kernel's own peak (getrusage's maxRSS, VmHWM) misses
// memory that is mapped and unmapped between two of its updates, as a
// call's large buffers are. The others, with the sampler stopped, are timed,
// and the fastest counts (any first call pays for code paged in and the
// pool's first buffers). A path write gets a fresh copy of the file before
// each call, untimed.
const child = `
  const fs = require('node:fs');
  const { Worker } = require('node:worker_threads');
  const tf = require(process.argv[1]);
  const [op, source, target, recordJson, callsText] = process.argv.slice(2);
  const record = JSON.parse(recordJson);
  let picture = null;
  if (record.cover) {
    // The picture is made here, before the call, so that only the call's own
    // memory counts.
    const head = Buffer.from('${PICTURE_HEAD.toString('hex')}', 'hex');
    picture = Buffer.alloc(record.cover);
    head.copy(picture);
    delete record.cover;
    if (record.asRecord) {
      // Written as a record's image, by writeTags and writeTagsToBuffer.
      delete record.asRecord;
      record.image = { data: picture, picType: 'CoverFront', mimeType: 'image/png' };
      picture = null;
    }
  }
  const PAGE = 4096;
  const residentNow = () => Number(fs.readFileSync('/proc/self/statm', 'latin1').split(' ')[1]) * PAGE;
  // A plain read of the file's bytes, the way cat reads them.
  function cat() {
    const chunk = Buffer.allocUnsafe(128 * 1024);
    const fd = fs.openSync(source, 'r');
    const t0 = process.hrtime.bigint();
    while (fs.readSync(fd, chunk, 0, chunk.length, null) > 0);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    fs.closeSync(fd);
    return ms;
  }
  async function call() {
    try {
      // With a picture: the cover calls, which hand back or take one picture.
      if (op === 'read') await (picture ? tf.readCoverImageFromFile(source) : tf.readTags(source));
      else if (op === 'readBuffer') await (picture ? tf.readCoverImageFromBuffer(bytes) : tf.readTagsFromBuffer(bytes));
      else if (op === 'write') await (picture ? tf.writeCoverImageToFile(target, picture) : tf.writeTags(target, record));
      else if (op === 'writeBuffer') {
        await (picture ? tf.writeCoverImageToBuffer(bytes, picture) : tf.writeTagsToBuffer(bytes, record));
      }
      return 'ok';
    } catch (e) {
      return e.message.slice(0, 100);
    }
  }
  let bytes = null;
  (async () => {
    // [0]: the largest resident set seen, in pages; [1]: 1 once sampling stops.
    const shared = new Int32Array(new SharedArrayBuffer(8));
    const sampler = new Worker(\`
      const fs = require('node:fs');
      const a = require('node:worker_threads').workerData;
      const fd = fs.openSync('/proc/self/statm', 'r');
      const text = Buffer.alloc(128);
      while (Atomics.load(a, 1) === 0) {
        const n = fs.readSync(fd, text, 0, text.length, 0);
        const pages = Number(text.toString('latin1', 0, n).split(' ')[1]);
        if (pages > Atomics.load(a, 0)) Atomics.store(a, 0, pages);
        Atomics.wait(a, 1, 0, 0.2);
      }\`, { eval: true, workerData: shared });
    await new Promise((resolve) => setTimeout(resolve, 50));
    await tf.readTagsFromBuffer(Buffer.from('warm up')).catch(() => {});
    const catMs = Math.min(cat(), cat(), cat());
    bytes = op.endsWith('Buffer') ? fs.readFileSync(source) : null;
    if (op === 'write') fs.copyFileSync(source, target);
    globalThis.gc();
    const before = residentNow();
    Atomics.store(shared, 0, 0);
    const outcome = await call();
    const peak = Math.max(Atomics.load(shared, 0) * PAGE, residentNow());
    Atomics.store(shared, 1, 1);
    Atomics.notify(shared, 1);
    await sampler.terminate();
    const times = [];
    for (let i = 1; i < Number(callsText); i++) {
      globalThis.gc();
      if (op === 'write') fs.copyFileSync(source, target);
      const t0 = process.hrtime.bigint();
      await call();
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    console.log(JSON.stringify({ ms: Math.min(...times), times, catMs, rss: peak - before, outcome }));
  })().catch((e) => { console.error(e); process.exit(1); });
`;

function calls(op, file, record) {
  const target = path.join(dir, `copy${path.extname(file)}`);
  const r = spawnSync(process.execPath,
    ['--expose-gc', '-e', child, addonAt, op, file, target, JSON.stringify(record), String(callsPerRun)],
    { encoding: 'utf8', maxBuffer: 1 << 20 });
  fs.rmSync(target, { force: true });
  if (r.status !== 0) throw new Error(`${op} ${file}: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// ---- the table ------------------------------------------------------------------

const OPS = [
  ['read', 'readTags', 'readCoverImageFromFile'],
  ['readBuffer', 'readTagsFromBuffer', 'readCoverImageFromBuffer'],
  ['write', 'writeTags', 'writeCoverImageToFile'],
  ['writeBuffer', 'writeTagsToBuffer', 'writeCoverImageToBuffer'],
];

const results = [];
let missed = 0;
if (!asJson) {
  console.log(`addon: ${addonAt}; node ${process.version}; per case and call, in a process of its own: ` +
    `1 call watched for memory, the fastest of ${callsPerRun - 1} timed\n`);
  console.log('| case | MB | call | ms | cat ms | × cat | bound ms | RSS growth MiB | bound MiB | result | outcome |');
  console.log('|---|---:|---|---:|---:|---:|---:|---:|---:|---|---|');
}
for (const c of CASES) {
  if (only && !only.includes(c.name)) continue;
  const file = path.join(dir, `${c.name}.${c.ext}`);
  const tagBytes = (await c.make(file)) + (c.extraTag ?? 0);
  const fileBytes = fs.statSync(file).size;
  for (const [op, tagCall, coverCall] of OPS) {
    const cover = c.coverBytes !== undefined;
    if (c.writesOnly && !op.startsWith('write')) continue;
    const call = cover && !c.asRecord ? coverCall : tagCall;
    const source = cover && op.startsWith('write') ? `${file}.plain` : file;
    const sourceBytes = fs.statSync(source).size;
    const best = calls(op, source, c.record);
    let rssBound = op.endsWith('Buffer') ? 2 * fileBytes : 2 * tagBytes + 16 * MiB;
    // The cat figure is a read of the file the call works on.
    let timeBound = 10 * best.catMs;
    if (cover) {
      const writes = op.startsWith('write');
      rssBound = (writes ? 2.5 : 1.5) * c.coverBytes + (op.endsWith('Buffer') ? sourceBytes : 0) + 16 * MiB;
      // A write also reads the picture it is given.
      if (writes) timeBound = 10 * best.catMs * (1 + c.coverBytes / sourceBytes);
    }
    const timeOk = best.ms <= timeBound;
    const rssOk = best.rss <= rssBound;
    if (!timeOk || !rssOk) missed++;
    const result = timeOk && rssOk ? 'PASS' : `MISS (${[!timeOk && 'time', !rssOk && 'memory'].filter(Boolean).join(', ')})`;
    const row = { case: c.name, what: c.what, fileBytes, tagBytes, call, ...best, timeBound, rssBound, timeOk, rssOk, result };
    results.push(row);
    if (!asJson) {
      const mark = (ok) => (ok ? '' : ' ✗');
      console.log(`| ${c.what} | ${(fileBytes / 1e6).toFixed(1)} | ${call} | ${best.ms.toFixed(1)}${mark(timeOk)} | ` +
        `${best.catMs.toFixed(1)} | ${(best.ms / best.catMs).toFixed(1)} | ${timeBound.toFixed(1)} | ` +
        `${(best.rss / MiB).toFixed(1)}${mark(rssOk)} | ${(rssBound / MiB).toFixed(1)} | ${result} | ${best.outcome} |`);
    }
  }
  fs.rmSync(file, { force: true });
  fs.rmSync(`${file}.plain`, { force: true });
}
if (asJson) console.log(JSON.stringify(results, null, 2));
else console.log(missed ? `\n${missed} call(s) missed a bound` : '\nevery call within its bounds');
process.exitCode = missed ? 1 : 0;
