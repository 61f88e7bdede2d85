// SPDX-License-Identifier: MIT
// Numbers and the primary tag formats that store them: a number the format
// holds is stored and reads back as written, up to the format's bound; one
// past it (the MP4 item list keeps track and disc in 16 bits, an ID3v2 time
// stamp has a four-digit year) refuses the save with the format's fixed
// text naming the field, and nothing is written, on paths and Buffers.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { copyOf, fixture, tempDir, tf } from './support/fixtures.mjs';

const MAX_U32 = 2 ** 32 - 1;
const mp4 = (field) => `Mp4: "Attempted to write a ${field} that cannot fit in 16 bits"`;
const ID3V2_YEAR = 'ID3v2: "Attempted to write a year that cannot fit in 4 digits"';

// Per format: fixtures whose primary tag it is, records that are stored
// (with what reads back when it differs from what was written) and records
// that are refused (with the text after the operation's prefix).
const FORMATS = [
  {
    format: 'MP4 item list',
    files: ['m4a_tags_covers.m4a', 'm4a_no_udta.m4a'],
    stored: [
      [{ track: { no: 65535, of: 65535 }, disc: { no: 65535, of: 65535 } }],
      [{ track: { no: 1, of: 1 }, disc: { no: 1, of: 1 } }],
      // 0 is the format's "no number".
      [{ track: { no: 0, of: 12 }, disc: { no: 2, of: 0 } }, { track: { of: 12 }, disc: { no: 2 } }],
    ],
    refused: [
      [{ track: { no: 65536 } }, mp4('track.no')],
      [{ track: { no: 3, of: 65536 } }, mp4('track.of')],
      [{ disc: { no: 70000, of: 2 } }, mp4('disc.no')],
      [{ disc: { no: 1, of: MAX_U32 } }, mp4('disc.of')],
      // ToUint32 first: -1 is 4294967295.
      [{ track: { no: -1 } }, mp4('track.no')],
      // The first field that does not fit, in the record's order.
      [{ title: 'T', track: { of: 65536 }, disc: { no: 65536 } }, mp4('track.of')],
    ],
  },
  {
    format: 'ID3v2',
    files: ['mp3_id3v24.mp3', 'aac_adts_id3v24.aac', 'wav_info_after_data_ID3.wav', 'aiff_id3.aiff'],
    stored: [
      [{ year: 9999, track: { no: MAX_U32, of: MAX_U32 }, disc: { no: 70000, of: MAX_U32 } }],
      [{ year: 0 }],
    ],
    refused: [
      [{ year: 10000 }, ID3V2_YEAR],
      [{ title: 'T', year: -1, track: { no: 1 } }, ID3V2_YEAR],
    ],
  },
  {
    format: 'Vorbis comments',
    files: ['flac_mutagen.flac', 'opus_tags_picture.opus'],
    stored: [[{ year: 9999, track: { no: MAX_U32, of: MAX_U32 }, disc: { no: 65536, of: MAX_U32 } }]],
    refused: [],
  },
  {
    format: 'APE',
    files: ['wavpack_ape.wv', 'ape_synthetic_ape_id3v1.ape'],
    stored: [[{ year: 9999, track: { no: MAX_U32, of: MAX_U32 }, disc: { no: 65536, of: MAX_U32 } }]],
    refused: [],
  },
];

// The fields of `record` named in `like`; fields not written keep the file's values.
const fieldsOf = (record, like) => Object.fromEntries(Object.keys(like).map((k) => [k, record[k]]));
// Well in the past, so that any write moves the modification time.
const PAST = new Date('2001-02-03T04:05:06Z');

for (const { format, files, stored, refused } of FORMATS) {
  suite(format, () => {
    for (const file of files) {
      test(`${file}: numbers the format holds are stored`, async (t) => {
        const dir = tempDir(t, 'numbers');
        for (const [record, readBack = record] of stored) {
          const name = JSON.stringify(record);
          const written = await tf.writeTagsToBuffer(fs.readFileSync(fixture(file)), record);
          assert.deepEqual(fieldsOf(await tf.readTagsFromBuffer(written), readBack), readBack, name);
          const copy = copyOf(dir, file);
          await tf.writeTags(copy, record);
          assert.deepEqual(fs.readFileSync(copy), written, `${name}: path and Buffer writes differ`);
        }
      });

      if (refused.length === 0) continue;
      test(`${file}: a number past the format's bound is refused, nothing written`, async (t) => {
        const original = fs.readFileSync(fixture(file));
        const copy = copyOf(tempDir(t, 'numbers'), file);
        fs.utimesSync(copy, PAST, PAST);
        const mtime = fs.statSync(copy).mtimeMs;
        for (const [record, text] of refused) {
          const name = JSON.stringify(record);
          const expected = { code: 'GenericFailure', message: `Failed to write audio to buffer: ${text}` };
          const input = Buffer.from(original);
          await assert.rejects(tf.writeTagsToBuffer(input, record), expected, name);
          assert.deepEqual(input, original, `${name}: the caller's bytes changed`);
          await assert.rejects(tf.writeTags(copy, record), expected, name);
          assert.deepEqual(fs.readFileSync(copy), original, `${name}: the file changed`);
          assert.equal(fs.statSync(copy).mtimeMs, mtime, `${name}: the file was written`);
        }
      });
    }
  });
}
