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
import path from 'node:path';
import { parseBuffer, parseFile } from 'music-metadata';

import {
  WIDTHS, benchRecord, checkCovers, copiesOf, coverFrom, fixtures, makeFolder, option, rate, readRows, sizeRatios,
  table, tf,
} from './harness.mjs';

const FILES = option('files', 64);
const AUDIO_KB = option('audio-kb', 1024);

// ---- corpus ------------------------------------------------------------------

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

const cover = coverFrom(pngHead);

async function makeOpus(file, audioBytes, n) {
  fs.writeFileSync(file, await tf.writeTagsToBuffer(opusStream(audioBytes), benchRecord(n, cover)));
}

const { dir, files } = await makeFolder(FILES, 'opus', (file, i) => makeOpus(file, AUDIO_KB * 1024, i), 'Opus files');
await checkCovers(files[0], cover, {
  tagforge: async (f) => (await tf.readTags(f)).image?.data.length,
  'music-metadata': async (f) => (await parseFile(f)).common.picture?.[0]?.data.length,
});

const { row } = table();
await readRows(row, tf, files, { 'music-metadata': { path: parseFile, buffer: (b) => parseBuffer(b) } });

const n = files.length;

// Writes go to fresh copies each round (copying is not timed). A title of
// the same length keeps the header pages; the long one adds a page, so that
// every audio page is renumbered.
const { copies, refresh: freshCopies } = copiesOf(files);
for (const [what, title] of [['same pages', (i) => `Bench track ${i}`], ['one page more', () => 'x'.repeat(9000)]]) {
  for (const [width, label] of WIDTHS) {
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
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
await sizeRatios(small, large, {
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
}, 21);
