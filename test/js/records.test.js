// SPDX-License-Identifier: MIT
// Records in both directions, seen through a file type that reads and
// writes (MPEG with ID3v2): what a converted value becomes once stored, and
// the shape of the objects and Buffers that come back.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const tf = require(path.join(__dirname, '..', '..', 'index.js'));
const fixtures = path.join(__dirname, '..', 'fixtures');
// An ID3v2.4 tag with every text field, no pictures.
const tagged = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const png = fs.readFileSync(path.join(fixtures, 'images', 'cover_rgba_600.png'));

const roundTrip = async (file, tags) => tf.readTagsFromBuffer(await tf.writeTagsToBuffer(file, tags));

test('a result record holds only the fields that are present', async () => {
  const tags = await roundTrip(tagged, { allImages: [] });
  assert.deepEqual(await tf.readTagsFromBuffer(await tf.clearTagsToBuffer(tagged)), {});
  // No picture: neither image nor allImages exists, not even as undefined.
  assert.equal('image' in tags, false);
  assert.equal('allImages' in tags, false);
  assert.deepEqual(Object.keys(tags),
    ['title', 'artists', 'album', 'year', 'genre', 'track', 'albumArtists', 'comment', 'disc']);

  const trackOnly = await roundTrip(await tf.clearTagsToBuffer(tagged), { track: { no: 3 } });
  assert.deepEqual(Object.keys(trackOnly.track), ['no']);
  assert.equal(trackOnly.track.no, 3);
  assert.equal('year' in trackOnly, false);
});

test('records come back the same where strings may not be compiled as code', () => {
  // The result records are built by a function the module compiles once;
  // processes that forbid eval-like code generation must still get them.
  const script = `
    const tf = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))});
    const file = require('node:fs').readFileSync(${JSON.stringify(path.join(fixtures, 'mp3_id3v24.mp3'))});
    tf.readTagsFromBuffer(file).then((t) => console.log(JSON.stringify(t)), (e) => console.log(e.message));`;
  const expected = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  for (const flag of ['--disallow-code-generation-from-strings', '--frozen-intrinsics']) {
    const r = spawnSync(process.execPath, [flag, '-e', script], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, expected.stdout, flag);
  }
  assert.match(expected.stdout, /^\{"title":/);
});

test('texts are stored exactly, numbers as ToUint32 makes them', async () => {
  const title = 'Café Øresund 🎵 "quoted" \\ tab\tend';
  const tags = await roundTrip(tagged, {
    title,
    artists: ['Ådne', '松本'],
    year: 2024.9,
    track: { no: -1, of: 2.9 },
    disc: 5, // a primitive position has neither field: disc stays as it was
  });
  assert.equal(tags.title, title);
  assert.deepEqual(tags.artists, ['Ådne', '松本']);
  assert.equal(tags.year, 2024);
  assert.deepEqual(tags.track, { no: 4294967295, of: 2 });
  assert.deepEqual(tags.disc, { no: 1, of: 2 });
});

test('pictures come back as objects with their own Buffers', async () => {
  const bytes = await tf.writeTagsToBuffer(tagged, {
    allImages: [
      { data: png, picType: tf.AudioImageType.Artist, description: 'on stage' },
      { data: Buffer.alloc(0), picType: tf.AudioImageType.CoverFront, mimeType: 'image/webp' },
    ],
  });
  const tags = await tf.readTagsFromBuffer(bytes);
  const [front, artist] = tags.allImages;
  // A zero-length picture is an empty Buffer, not null.
  assert.ok(Buffer.isBuffer(front.data));
  assert.equal(front.data.length, 0);
  assert.deepEqual(Object.keys(front), ['data', 'picType', 'mimeType']);
  assert.deepEqual(tags.image, front);
  assert.notEqual(tags.image.data, front.data);
  // Given without a MIME type, a picture is stored with that of its bytes.
  assert.deepEqual(Object.keys(artist), ['data', 'picType', 'mimeType', 'description']);
  assert.equal(artist.mimeType, 'image/png');
  assert.deepEqual(artist.data, png);
  assert.equal(artist.description, 'on stage');
  assert.equal(Buffer.isBuffer(await tf.readCoverImageFromBuffer(await tf.writeCoverImageToBuffer(tagged, Buffer.alloc(0)))),
    true);
  assert.equal(await tf.readCoverImageFromBuffer(tagged), null);
});

test('the cover read gives the front cover, else the first picture, else null', async () => {
  const back = Buffer.concat([png, Buffer.from('back')]);
  const cases = [
    ['front and back', [{ data: back, picType: 'CoverBack' }, { data: png, picType: 'CoverFront' }], png],
    ['no front cover', [{ data: back, picType: 'Other' }, { data: png, picType: 'Artist' }], back],
    ['no picture', [], null],
  ];
  for (const [what, allImages, expected] of cases) {
    const bytes = await tf.writeTagsToBuffer(tagged, { allImages });
    assert.deepEqual(await tf.readCoverImageFromBuffer(bytes), expected, what);
  }
});

test('Buffer results are new bytes; the caller\'s Buffers stay as they were', async () => {
  const file = Buffer.from(tagged);
  const picture = Buffer.from(png);
  const out = await tf.writeTagsToBuffer(file, { title: 'changed', image: { data: picture, picType: 'CoverFront' } });
  assert.deepEqual(file, tagged);
  assert.deepEqual(picture, png);
  assert.notEqual(out, file);
  assert.notDeepEqual(out, file);
  // The result owns its memory: changing the input afterwards changes nothing.
  file.fill(0);
  assert.equal((await tf.readTagsFromBuffer(out)).title, 'changed');
  assert.deepEqual(await tf.readCoverImageFromBuffer(out), png);
  const cleared = await tf.clearTagsToBuffer(out);
  assert.ok(cleared.length < out.length);
  assert.equal((await tf.readTagsFromBuffer(out)).title, 'changed');
});
