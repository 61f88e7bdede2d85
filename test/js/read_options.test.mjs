// SPDX-License-Identifier: MIT
// Reads without pictures: the same record less `image` and `allImages`, on
// every file type, from a path and from a Buffer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { ONE_OF_EACH, copyOf, fixture, tempDir, tf } from './support/fixtures.mjs';

const PNG = fs.readFileSync(fixture('images/cover_rgba_600.png'));
const JPEG = fs.readFileSync(fixture('images/baseline.jpg'));

const withoutPictures = ({ image, allImages, ...rest }) => rest;

test('without pictures a read gives the record less its pictures, on every file type', async (t) => {
  const dir = tempDir(t, 'no-pictures');
  const record = {
    title: 'Listed', artists: ['A', 'B'], album: 'Album', year: 2021, track: { no: 3, of: 9 },
    allImages: [
      { data: JPEG, picType: 'CoverBack', description: 'back' },
      { data: PNG, picType: 'CoverFront', mimeType: 'image/png' },
    ],
  };
  for (const name of ONE_OF_EACH) {
    const file = copyOf(dir, name);
    await tf.writeTags(file, record);
    const bytes = fs.readFileSync(file);
    const whole = await tf.readTags(file);
    // The file holds pictures, or leaving them out would show nothing.
    assert.ok(whole.allImages?.length > 0, `${name}: pictures written`);
    assert.equal(whole.title, 'Listed', name);
    const expected = withoutPictures(whole);
    assert.deepEqual(await tf.readTags(file, { pictures: false }), expected, `${name}: path`);
    assert.deepEqual(await tf.readTagsFromBuffer(bytes, { pictures: false }), expected, `${name}: Buffer`);
    // Every other form of the options reads them.
    for (const options of [undefined, {}, { pictures: true }, { pictures: undefined }]) {
      assert.deepEqual(await tf.readTags(file, options), whole, `${name}: ${JSON.stringify(options)}`);
      assert.deepEqual(await tf.readTagsFromBuffer(bytes, options), whole, `${name}: Buffer, ${JSON.stringify(options)}`);
    }
    // A read without pictures changes nothing a later save would lose.
    await tf.writeTags(file, { comment: 'after' });
    assert.deepEqual((await tf.readTags(file)).allImages, whole.allImages, `${name}: pictures kept by a save`);
  }
});

test('a file without a picture, and one without a tag, read the same with and without pictures', async (t) => {
  const dir = tempDir(t, 'no-pictures');
  for (const name of ['mp3_id3v24.mp3', 'flac_mutagen.flac', 'm4a_faststart.m4a']) {
    const file = copyOf(dir, name);
    await tf.writeTags(file, { title: 'Plain', allImages: [] });
    assert.deepEqual(await tf.readTags(file, { pictures: false }), await tf.readTags(file), name);
    await tf.clearTags(file);
    assert.deepEqual(await tf.readTags(file, { pictures: false }), await tf.readTags(file), `${name}, cleared`);
  }
  await assert.rejects(tf.readTagsFromBuffer(Buffer.from('hello world'), { pictures: false }),
    { code: 'GenericFailure', message: 'Failed to read audio file' });
  await assert.rejects(tf.readTags(path.join(dir, 'missing.mp3'), { pictures: false }),
    { message: 'Failed to open file: No such file or directory (os error 2)' });
});
