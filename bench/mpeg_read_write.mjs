// SPDX-License-Identifier: MIT
// MP3 reading and writing, side by side with two pure-JS peers used as black
// boxes: music-metadata (reading) and node-id3 (reading and writing).
//
//   cd bench && npm install && node mpeg_read_write.mjs [--files 64] [--audio-kb 1024]
//
// Builds a temporary folder of MP3 files, each with an ID3v2 tag holding a
// few fields and a 300 KB front cover, then measures files per second one
// call at a time and with 16 calls in flight; writes go to fresh copies; and
// compares reading a 60 MB MP3 with reading a 3 MB one.
import fs from 'node:fs';
import path from 'node:path';
import { parseBuffer, parseFile } from 'music-metadata';
import NodeID3 from 'node-id3';

import {
  WIDTHS, benchRecord, checkCovers, copiesOf, coverFrom, fixtures, makeFolder, option, rate, readRows, sizeRatios,
  table, tf,
} from './harness.mjs';

const id3 = NodeID3.Promise;

const FILES = option('files', 64);
const AUDIO_KB = option('audio-kb', 1024);

// ---- corpus ------------------------------------------------------------------

const sample = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const sampleTagSize = 10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]);
const frames = sample.subarray(sampleTagSize);
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));

// Real MPEG frames repeated up to `bytes`.
function audio(bytes) {
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += frames.length) frames.copy(out, at, 0, Math.min(frames.length, bytes - at));
  return out;
}

const cover = coverFrom(jpegHead);

async function makeMp3(file, audioBytes, n) {
  fs.writeFileSync(file, await tf.writeTagsToBuffer(audio(audioBytes), benchRecord(n, cover)));
}

const { dir, files, fileBytes } = await makeFolder(FILES, 'mp3', (file, i) => makeMp3(file, AUDIO_KB * 1024, i), 'MP3 files');
await checkCovers(files[0], cover, {
  tagforge: async (f) => (await tf.readTags(f)).image?.data.length,
  'music-metadata': async (f) => (await parseFile(f)).common.picture?.[0]?.data.length,
  'node-id3': async (f) => (await id3.read(f)).image?.imageBuffer?.length,
});

const { rows, row } = table();
await readRows(row, tf, files, {
  'music-metadata': { path: parseFile, buffer: (b) => parseBuffer(b) },
  'node-id3': { path: (f) => id3.read(f), buffer: (b) => id3.read(b) },
});

const n = files.length;
// Writes go to fresh copies each round (copying is not timed), and change the
// tag's size, so every write moves the audio.
const { copies, refresh: freshCopies } = copiesOf(files);
for (const [width, label] of WIDTHS) {
  await row(`write path, ${label}`,
    () => rate(n, width, (i) => tf.writeTags(copies[i], {
      title: `Written title number ${i}`, artists: ['Someone Else'], album: 'Other Album', year: 2025, track: { no: 7 },
    }), freshCopies), {
      'node-id3': () => rate(n, width, (i) => id3.update({
        title: `Written title number ${i}`, artist: 'Someone Else', album: 'Other Album', year: '2025', trackNumber: '7',
      }, copies[i]), freshCopies),
    });
}
{
  const check = await tf.readTags(copies[0]);
  if (check.title !== 'Written title number 0' || check.image?.data.length !== cover.length)
    throw new Error('a write lost the fields or the cover');
}

// Large files: reading touches the tag and the first frames only.
const small = path.join(dir, 'small_3mb.mp3');
const large = path.join(dir, 'large_60mb.mp3');
await makeMp3(small, 3 * 1048576, 1);
await makeMp3(large, 60 * 1048576, 1);
const bufferOf = { [small]: fs.readFileSync(small), [large]: fs.readFileSync(large) };
const sizes = await sizeRatios(small, large, {
  'tagforge readTags': (f) => tf.readTags(f),
  'tagforge readTagsFromBuffer': (f) => tf.readTagsFromBuffer(bufferOf[f]),
  'music-metadata parseFile': (f) => parseFile(f),
  'node-id3 read': (f) => id3.read(f),
});

if (process.argv.includes('--json')) console.log(JSON.stringify({ files: FILES, fileBytes, rows, sizes }, null, 2));
