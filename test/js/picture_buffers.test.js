// SPDX-License-Identifier: MIT
// Picture Buffers are memory that later calls take up again once JavaScript
// lets go of it: a Buffer still held must keep its bytes whatever happens to
// the others, and calls running side by side must each get their own file's
// pictures.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const tf = require(path.join(__dirname, '..', '..', 'index.js'));
const fixtures = path.join(__dirname, '..', 'fixtures');
const tagged = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
const jpegHead = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// A JPEG of its own for each n: large enough for the memory that is kept for
// reuse, a size and content that no other n has.
function cover(n) {
  const body = Buffer.alloc(96 * 1024 + n * 517);
  for (let i = 0; i < body.length; i++) body[i] = (i * 131 + n * 17 + (i >>> 9) * n) & 0xff;
  return Buffer.concat([jpegHead, body]);
}

// Collections and the finalisers they schedule, which hand memory back.
async function collect() {
  for (let i = 0; i < 3; i++) {
    gc();
    await new Promise(setImmediate);
  }
}

test('a picture Buffer that is kept survives the collection of everything else with its bytes', async () => {
  const picture = cover(0);
  const file = await tf.writeTagsToBuffer(tagged, { image: { data: picture, picType: 'CoverFront' } });
  const cases = [
    ['image', (tags) => tags.image.data],
    ['allImages[0]', (tags) => tags.allImages[0].data],
    ['cover read from the Buffer', null],
  ];
  for (const [name, pick] of cases) {
    let kept;
    {
      const bytes = Buffer.from(file);
      kept = pick ? pick(await tf.readTagsFromBuffer(bytes)) : await tf.readCoverImageFromBuffer(bytes);
    }
    // Everything but `kept` is garbage now; other pictures of the same size
    // are read into memory that is free again, and dropped in turn.
    const other = await tf.writeTagsToBuffer(tagged, { image: { data: cover(0).fill(0x33, jpegHead.length), picType: 'CoverFront' } });
    for (let round = 0; round < 4; round++) {
      await collect();
      await Promise.all(Array.from({ length: 16 }, () => tf.readTagsFromBuffer(other)));
    }
    await collect();
    assert.ok(kept.equals(picture), `${name} lost its bytes`);
  }
});

test('64 reads in flight of 64 files each return that file\'s own pictures', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-pictures-'));
  try {
    const covers = Array.from({ length: 64 }, (_, n) => cover(n + 1));
    const back = Buffer.from(jpegHead);
    const files = await Promise.all(covers.map(async (data, n) => {
      const bytes = await tf.writeTagsToBuffer(tagged, {
        title: `file ${n}`,
        allImages: [{ data: back, picType: 'CoverBack' }, { data, picType: 'CoverFront' }],
      });
      const file = path.join(dir, `f${n}.mp3`);
      fs.writeFileSync(file, bytes);
      return { file, bytes };
    }));
    const reads = [
      ['readTags', (f) => tf.readTags(f.file)],
      ['readTagsFromBuffer', (f) => tf.readTagsFromBuffer(f.bytes)],
    ];
    for (const [name, read] of reads) {
      const all = await Promise.all(files.map(read));
      all.forEach((tags, n) => {
        assert.equal(tags.title, `file ${n}`, name);
        assert.ok(tags.image.data.equals(covers[n]), `${name}: image of file ${n}`);
        assert.deepEqual(tags.allImages.map((p) => p.picType), ['CoverFront', 'CoverBack'], name);
        assert.ok(tags.allImages[0].data.equals(covers[n]), `${name}: allImages[0] of file ${n}`);
        assert.ok(tags.allImages[1].data.equals(back), `${name}: allImages[1] of file ${n}`);
        assert.notEqual(tags.image.data.buffer, tags.allImages[0].data.buffer, name);
      });
    }
    const fromFiles = await Promise.all(files.map((f) => tf.readCoverImageFromFile(f.file)));
    fromFiles.forEach((data, n) => assert.ok(data.equals(covers[n]), `readCoverImageFromFile of file ${n}`));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
