// SPDX-License-Identifier: MIT
// The exports object: names, order, function names, the picture-type object,
// the ESM face, and loading in worker threads.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const entry = path.join(__dirname, '..', '..', 'index.js');
const tf = require(entry);

const FUNCTIONS = [
  'readTags',
  'readTagsFromBuffer',
  'writeTags',
  'writeTagsToBuffer',
  'clearTags',
  'clearTagsToBuffer',
  'readCoverImageFromBuffer',
  'writeCoverImageToBuffer',
  'readCoverImageFromFile',
  'writeCoverImageToFile',
  'readAudioProperties',
  'readAudioPropertiesFromBuffer',
  'readTagItems',
  'readTagItemsFromBuffer',
  'writeTagItems',
  'writeTagItemsToBuffer',
];

const IMAGE_TYPES = [
  'Icon', 'OtherIcon', 'CoverFront', 'CoverBack', 'Leaflet', 'Media', 'LeadArtist', 'Artist',
  'Conductor', 'Band', 'Composer', 'Lyricist', 'RecordingLocation', 'DuringRecording',
  'DuringPerformance', 'ScreenCapture', 'BrightFish', 'Illustration', 'BandLogo', 'PublisherLogo',
  'Other',
];

test('the exports come in table order, each function named after its export', () => {
  assert.deepEqual(Object.keys(tf), ['AudioImageType', ...FUNCTIONS]);
  for (const name of FUNCTIONS) {
    assert.equal(typeof tf[name], 'function', name);
    assert.equal(tf[name].name, name);
  }
});

test('AudioImageType maps each of its 21 names to itself, Other last', () => {
  assert.deepEqual(Object.keys(tf.AudioImageType), IMAGE_TYPES);
  for (const name of IMAGE_TYPES) assert.equal(tf.AudioImageType[name], name);
  assert.equal(Object.getPrototypeOf(tf.AudioImageType), Object.prototype);
  assert.equal(Object.isFrozen(tf.AudioImageType), false);
});

test('the ESM entry exports the very same functions and object', async () => {
  const esm = await import(path.join(__dirname, '..', '..', 'index.mjs'));
  assert.equal(esm.default, tf);
  for (const name of ['AudioImageType', ...FUNCTIONS]) assert.equal(esm[name], tf[name], name);
});

test('a worker thread gets its own exports object and its calls work', async () => {
  // The worker reports what it saw and settles one call of its own, while the
  // main thread's exports stay usable.
  const source = `
    const { parentPort } = require('node:worker_threads');
    const tf = require(${JSON.stringify(entry)});
    tf.readTagsFromBuffer(Buffer.from('hello world')).catch((e) => {
      parentPort.postMessage({ keys: Object.keys(tf), code: e.code, message: e.message,
        cover: tf.AudioImageType.CoverFront });
    });`;
  const worker = new Worker(source, { eval: true });
  // Listen for the exit now: the worker may be gone before the main
  // thread's own call settles.
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  const [seen] = await Promise.all([
    new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); }),
    assert.rejects(tf.readTagsFromBuffer(Buffer.alloc(3)), { message: 'Failed to read audio file' }),
  ]);
  assert.deepEqual(seen, {
    keys: ['AudioImageType', ...FUNCTIONS],
    code: 'GenericFailure',
    message: 'Failed to read audio file',
    cover: 'CoverFront',
  });
  assert.equal(await exited, 0);
  // Loading in the worker changed nothing here.
  assert.equal(require(entry), tf);
  await assert.rejects(tf.readTags(path.join(__dirname, 'no such file')), { code: 'GenericFailure' });
});

test('two workers loading at once each get complete exports', async () => {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const tf = require(${JSON.stringify(entry)});
    parentPort.postMessage(Object.keys(tf).length + Object.keys(tf.AudioImageType).length);`;
  const counts = await Promise.all([0, 1, 2, 3].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  const all = 1 + FUNCTIONS.length + IMAGE_TYPES.length;
  assert.deepEqual(counts, [all, all, all, all]);
});
