// SPDX-License-Identifier: MIT
// FLAC reading and writing beside music-metadata (reading), used as a black
// box.
//
//   cd bench && npm install && node flac_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of FLAC files, each with a comment block holding
// a few fields, a 300 KB front cover in a PICTURE block and a padding block,
// then measures files per second one call at a time and with 16 calls in
// flight; writes go to fresh copies; and compares reading a 60 MB FLAC file
// with reading a 3 MB one.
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

// "fLaC", STREAMINFO and SEEKTABLE (flagged last), then real frames.
const sample = fs.readFileSync(path.join(fixtures, 'flac_seektable_last.flac'));
const head = sample.subarray(0, 4 + 38 + 22);
const frames = sample.subarray(head.length);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));

// The sample's frames repeated up to `bytes`: readers never decode them.
function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return Buffer.concat([head, out]);
}

const cover = coverFrom(jpegHead);

async function makeFlac(file, audioBytes, n) {
  fs.writeFileSync(file, await tf.writeTagsToBuffer(audio(audioBytes), benchRecord(n, cover)));
}

const { dir, files } = await makeFolder(FILES, 'flac', (file, i) => makeFlac(file, AUDIO_KB * 1024, i), 'FLAC files');
await checkCovers(files[0], cover, {
  tagforge: async (f) => (await tf.readTags(f)).image?.data.length,
  'music-metadata': async (f) => (await parseFile(f)).common.picture?.[0]?.data.length,
});

const { row } = table();
await readRows(row, tf, files, { 'music-metadata': { path: parseFile, buffer: (b) => parseBuffer(b) } });

const n = files.length;

// Writes go to fresh copies each round (copying is not timed) and change the
// comment block's size, so every write moves the frames.
const { copies, refresh: freshCopies } = copiesOf(files);
const written = (i) => ({ title: `Written title number ${i}`, artists: ['Someone Else'], album: 'Other Album' });
for (const [width, label] of WIDTHS) {
  await row(`write path, ${label}`, () => rate(n, width, (i) => tf.writeTags(copies[i], written(i)), freshCopies));
}
// The same write again: nothing in the file changes.
await row('same write again, path', () => rate(n, 1, (i) => tf.writeTags(copies[i], written(i))));
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'Written title number 0' || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
}

// Large files: reading touches the metadata blocks only.
const small = path.join(dir, 'small_3mb.flac');
const large = path.join(dir, 'large_60mb.flac');
await makeFlac(small, 3 * 1048576, 1);
await makeFlac(large, 60 * 1048576, 1);
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
await sizeRatios(small, large, {
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
});
