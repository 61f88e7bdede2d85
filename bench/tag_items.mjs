// SPDX-License-Identifier: MIT
// readTagItems beside readTags on MP3 files with a 300 KB front cover: the
// item read is the scan of every field, without pictures; the tag read
// hands each file's cover to JavaScript.
//
//   node bench/tag_items.mjs [FOLDER] [--files 64] [--min-ms 1500]
//
// Without FOLDER it builds a temporary folder of --files MP3 files (a few
// fields and a 300 KB front cover each); with one, it reads every .mp3 file
// there (the peer benchmark's corpus/mp3, say). Prints files per second one
// call at a time and with 16 calls in flight, and the ratio of the two reads.
import fs from 'node:fs';
import path from 'node:path';

import { WIDTHS, benchRecord, coverFrom, fixtures, fmt, makeFolder, option, rate, tf } from './harness.mjs';

const FILES = option('files', 64);
const folder = process.argv[2] && !process.argv[2].startsWith('--') ? process.argv[2] : null;

let files;
if (folder) {
  files = fs.readdirSync(folder).filter((f) => f.endsWith('.mp3')).sort().map((f) => path.join(folder, f));
  console.log(`${files.length} MP3 files of ${folder}`);
} else {
  const sample = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
  const tagSize = 10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]);
  const audio = Buffer.concat(Array.from({ length: 256 }, () => sample.subarray(tagSize)));
  const cover = coverFrom(fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg')));
  ({ files } = await makeFolder(FILES, 'mp3', async (file, n) => {
    const tagged = await tf.writeTagsToBuffer(audio, benchRecord(n, cover));
    fs.writeFileSync(file, await tf.writeTagItemsToBuffer(tagged, {
      items: { composer: ['Bench Composer'], isrc: ['GBAYE0000001'], replayGainTrackGain: ['-6.50 dB'] },
    }));
  }, 'MP3 files'));
}
const first = await tf.readTagItems(files[0]);
if (!first.items.title) throw new Error(`${files[0]}: readTagItems gave no title`);

const n = files.length;
console.log('| case | readTags files/s | readTagItems files/s | ratio |');
console.log('|---|---:|---:|---:|');
for (const [width, label] of WIDTHS) {
  const tags = await rate(n, width, (i) => tf.readTags(files[i]));
  const items = await rate(n, width, (i) => tf.readTagItems(files[i]));
  console.log(`| path, ${label} | ${fmt(tags)} | ${fmt(items)} | ${(items / tags).toFixed(2)}× |`);
}
