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
import path from 'node:path';
import { parseBuffer, parseFile } from 'music-metadata';

import {
  WIDTHS, benchRecord, checkCovers, copiesOf, coverFrom, fixtures, makeFolder, option, rate, readRows, sizeRatios,
  table, tf,
} from './harness.mjs';

const FILES = option('files', 64);
const AUDIO_KB = option('audio-kb', 1024);

// ---- corpus ------------------------------------------------------------------

const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
const cover = coverFrom(jpegHead);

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
  const record = benchRecord(n, cover);
  const first = await tf.writeTagsToBuffer(padded(fixture, audioBytes), { ...record, title: record.title + ' '.repeat(64) });
  fs.writeFileSync(file, await tf.writeTagsToBuffer(first, record));
}

const { dir, files, fileBytes } = await makeFolder(FILES, 'm4a', (file, i) => makeM4a(file, 'm4a_faststart.m4a', AUDIO_KB * 1024, i), 'M4A files (moov first)');
await checkCovers(files[0], cover, {
  tagforge: async (f) => (await tf.readTags(f)).image?.data.length,
  'music-metadata': async (f) => (await parseFile(f)).common.picture?.[0]?.data.length,
});

const { rows, row } = table();
await readRows(row, tf, files, { 'music-metadata': { path: parseFile, buffer: (b) => parseBuffer(b, { mimeType: 'audio/mp4' }) } });

const n = files.length;

// A title and artist change fits the "free" atom behind the item list: only
// bytes inside "moov" change.
const { copies, refresh: freshCopies } = copiesOf(files);
for (const [width, label] of WIDTHS) {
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
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
const sizes = await sizeRatios(small, large, {
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
});

if (process.argv.includes('--json')) console.log(JSON.stringify({ files: FILES, fileBytes, rows, sizes }, null, 2));
