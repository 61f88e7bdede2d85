// SPDX-License-Identifier: MIT
// What other programs see of our writes, on one file of every type: the
// pictures we store are pictures to them, however the caller gave them.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

import { ONE_OF_EACH, copyOf, fixture, hasFfmpeg, tempDir, tf } from './support/fixtures.mjs';

const PNG = fs.readFileSync(fixture('images/cover_rgba_600.png'));
const JPEG = fs.readFileSync(fixture('images/baseline.jpg'));

// The attached pictures ffprobe lists, by codec.
function attachedPictures(file) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,codec_type:stream_disposition=attached_pic',
    '-of', 'json', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const streams = JSON.parse(r.stdout).streams;
  assert.ok(!streams.some((s) => s.codec_type === 'attachment'), 'a picture shows as an attachment');
  return streams.filter((s) => s.disposition?.attached_pic === 1).map((s) => s.codec_name).sort();
}

suite('pictures other readers see', { skip: !hasFfmpeg && 'ffmpeg missing' }, () => {
  // allImages replaces every picture; a single image only the front cover.
  const writes = [
    ['allImages without a MIME type', { allImages: [{ data: PNG, picType: 'CoverFront' }] }, ['png'], true],
    ['a single image', { image: { data: JPEG, picType: 'CoverFront' } }, ['mjpeg'], false],
  ];
  for (const name of ONE_OF_EACH) {
    test(name, async (t) => {
      for (const [what, record, expected, all] of writes) {
        const file = copyOf(tempDir(t, 'readers'), name);
        await tf.writeTags(file, { ...record });
        const seen = attachedPictures(file);
        if (all) assert.deepEqual(seen, expected, what);
        else for (const codec of expected) assert.ok(seen.includes(codec), `${what}: ${seen}`);
        const read = await tf.readTags(file);
        assert.ok(read.allImages.every((p) => p.mimeType), `${what}: read back without a MIME type`);
      }
    });
  }
});
