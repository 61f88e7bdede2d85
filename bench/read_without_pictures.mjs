// SPDX-License-Identifier: MIT
// Reading tags with and without pictures, by path and from Buffers, one call
// at a time and with 16 in flight, on files of the four types a library
// holds most: MP3, FLAC, M4A and Opus, each with a 300 KB front cover.
//
//   node bench/read_without_pictures.mjs [--files 64] [--dir DIR]
//
// With --dir, the files of DIR (every file in it, none of them changed) are
// read instead, as one set.
import fs from 'node:fs';
import path from 'node:path';

import { WIDTHS, benchRecord, coverFrom, fixtures, fmt, makeFolder, option, rate, tf } from './harness.mjs';

const FILES = option('files', 64);
const DIR = process.argv.includes('--dir') ? process.argv[process.argv.indexOf('--dir') + 1] : null;

const cover = coverFrom(fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg')));
const SETS = [
  ['mp3', 'mp3_id3v24.mp3'],
  ['flac', 'flac_mutagen.flac'],
  ['m4a', 'm4a_faststart.m4a'],
  ['opus', 'opus_tags_picture.opus'],
];

async function measure(what, files) {
  const buffers = files.map((f) => fs.readFileSync(f));
  const probe = await tf.readTags(files[0], { pictures: false });
  if (probe.image !== undefined || probe.allImages !== undefined) throw new Error(`${what}: pictures came back`);
  const n = files.length;
  for (const [width, label] of WIDTHS) {
    const cases = [
      ['path', (i) => tf.readTags(files[i % n]), (i) => tf.readTags(files[i % n], { pictures: false })],
      ['Buffer', (i) => tf.readTagsFromBuffer(buffers[i % n]),
        (i) => tf.readTagsFromBuffer(buffers[i % n], { pictures: false })],
    ];
    for (const [source, withPictures, without] of cases) {
      // In turns, so that both see the same moments of a shared machine.
      const a = [];
      const b = [];
      for (let round = 0; round < 3; round++) {
        a.push(await rate(n, width, withPictures));
        b.push(await rate(n, width, without));
      }
      const median = (xs) => [...xs].sort((x, y) => x - y)[1];
      const [pa, pb] = [median(a), median(b)];
      console.log(`${what.padEnd(6)} ${source.padEnd(7)} ${label.padEnd(14)} pictures ${fmt(pa).padStart(7)}/s   ` +
        `{ pictures: false } ${fmt(pb).padStart(7)}/s   ×${(pb / pa).toFixed(2)}`);
    }
  }
}

if (DIR) {
  const files = fs.readdirSync(DIR).map((f) => path.join(DIR, f)).filter((f) => fs.statSync(f).isFile());
  await measure(path.basename(DIR), files);
} else {
  for (const [ext, sample] of SETS) {
    const bytes = fs.readFileSync(path.join(fixtures, sample));
    const { files } = await makeFolder(FILES, ext, async (file, i) => {
      fs.writeFileSync(file, await tf.writeTagsToBuffer(bytes, benchRecord(i, cover)));
    }, `${ext} files`);
    await measure(ext, files);
  }
}
