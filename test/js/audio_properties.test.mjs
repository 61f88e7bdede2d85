// SPDX-License-Identifier: MIT
// readAudioProperties and readAudioPropertiesFromBuffer against files made by
// Debian's encoders (test/fixtures/properties/make_*.py), whose expected
// values come from ffmpeg's decoded sample count and ffprobe's stream
// values; a large Buffer that the read must go back into; damaged and
// absurd files; arguments.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import tf from '../../index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, '..', 'fixtures');
const dir = path.join(fixtures, 'properties');
const corpus = fs.readdirSync(dir).filter((f) => /^expected-.*\.json$/.test(f))
  .flatMap((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')));

const FIELDS = ['fileType', 'codec', 'lossless', 'durationMs', 'samples', 'exact', 'sampleRate', 'channels',
  'bitsPerSample', 'bitrate', 'nominalBitrate', 'bitrateMode', 'encoderDelay', 'encoderPadding', 'encoder'];
const REQUIRED = ['fileType', 'codec', 'lossless', 'durationMs', 'exact', 'sampleRate', 'channels', 'bitrate'];

const UNRECOGNISED = 'No format could be determined from the provided file';

// The record's shape: known fields in order, the required ones there, the
// optional ones absent rather than undefined.
function assertShape(p, name) {
  const keys = Object.keys(p);
  assert.deepEqual(keys, FIELDS.filter((k) => keys.includes(k)), `${name}: field order`);
  for (const k of REQUIRED) assert.ok(k in p, `${name}: ${k} missing`);
  for (const k of keys) assert.notEqual(p[k], undefined, `${name}: ${k} is undefined`);
}

suite('the corpus', () => {
  assert.ok(corpus.length > 0);
  for (const e of corpus) {
    test(e.file, async () => {
      // Named relative to test/fixtures.
      const file = path.join(fixtures, e.file);
      const p = await tf.readAudioProperties(file);
      assertShape(p, e.file);
      assert.deepEqual(await tf.readAudioPropertiesFromBuffer(fs.readFileSync(file)), p, 'Buffer and path agree');
      assert.deepEqual(
        { fileType: p.fileType, codec: p.codec, exact: p.exact, sampleRate: p.sampleRate, channels: p.channels,
          bitsPerSample: p.bitsPerSample ?? null },
        { fileType: e.fileType, codec: e.codec, exact: e.exact, sampleRate: e.sampleRate, channels: e.channels,
          bitsPerSample: e.bitsPerSample });
      const samples = e.playedSamples ?? e.decodedSamples;
      const ms = (samples / e.sampleRate) * 1000;
      const off = Math.abs(p.durationMs - ms);
      assert.ok(e.exact ? off <= 1 : off <= ms / 100, `durationMs ${p.durationMs}, decoded ${ms}`);
      if (p.exact) assert.ok(Math.abs(p.samples - samples) <= e.sampleRate / 1000, `samples ${p.samples} of ${samples}`);
      else assert.equal('samples' in p, false);
      const rate = (e.audioBytes * 8) / ms;
      assert.ok(Math.abs(p.bitrate - rate) <= rate * 0.02, `bitrate ${p.bitrate}, audio bytes give ${rate}`);
    });
  }

  test('what the encoders state is handed on: LAME delay, padding, mode and name; an edit list\'s priming', async () => {
    const read = async (name) => tf.readAudioProperties(path.join(dir, name));
    const pick = (p, keys) => Object.fromEntries(keys.filter((k) => k in p).map((k) => [k, p[k]]));
    const KEYS = ['bitrateMode', 'nominalBitrate', 'encoderDelay', 'encoderPadding', 'encoder', 'lossless'];
    const cases = [
      ['mp3_vbr_xing.mp3', { bitrateMode: 'VBR', encoderDelay: 576, encoderPadding: 711, encoder: 'LAME3.100', lossless: false }],
      ['mp3_cbr_info.mp3', { bitrateMode: 'CBR', nominalBitrate: 64, encoderDelay: 576, encoder: 'LAME3.100', lossless: false }],
      ['mp3_abr.mp3', { bitrateMode: 'ABR', nominalBitrate: 40, encoderDelay: 576, encoder: 'LAME3.100', lossless: false }],
      ['mp3_vbr_no_xing.mp3', { bitrateMode: 'VBR', lossless: false }],
      ['mp3_cbr_no_xing.mp3', { bitrateMode: 'CBR', nominalBitrate: 64, lossless: false }],
      ['m4a_aac_edit_list.m4a', { encoderDelay: 1024, lossless: false }],
      ['m4a_alac.m4a', { encoderDelay: 0, encoderPadding: 0, lossless: true }],
      ['flac_streamed_total0.flac', { lossless: true }],
    ];
    for (const [name, want] of cases) {
      const got = pick(await read(name), KEYS);
      // Padding depends on the encoder's frame count; where it is not
      // pinned above it only has to be there with the delay.
      if (!('encoderPadding' in want) && 'encoderDelay' in want) {
        assert.equal(typeof got.encoderPadding, 'number', name);
        delete got.encoderPadding;
      }
      assert.deepEqual(got, want, name);
    }
  });
});

// MPEG frames repeated past the size from which a Buffer read is given only
// its head and tail: the frame walk needs the middle, goes back for it, and
// counts what a read of the file counts.
test('a large Buffer is read through the parts it needs, as the file is', async (t) => {
  const one = fs.readFileSync(path.join(dir, 'mp3_cbr_no_xing.mp3'));
  const copies = Math.ceil((17 << 20) / one.length);
  const big = Buffer.concat(Array.from({ length: copies }, () => one));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-props-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const file = path.join(tmp, 'big.mp3');
  fs.writeFileSync(file, big);
  const small = await tf.readAudioProperties(path.join(dir, 'mp3_cbr_no_xing.mp3'));
  const fromFile = await tf.readAudioProperties(file);
  assert.deepEqual(await tf.readAudioPropertiesFromBuffer(big), fromFile);
  assert.equal(fromFile.exact, true);
  assert.equal(fromFile.samples, small.samples * copies);
});

suite('failures', () => {
  const fixture = (name) => fs.readFileSync(path.join(dir, name));
  // STREAMINFO's rate is the top 20 bits of its bytes 10 to 12.
  const flacAt = (bytes) => bytes.indexOf('fLaC') + 4 + 4;
  const flacZeroHz = (() => {
    const b = Buffer.from(fixture('flac_16bit.flac'));
    const s = flacAt(b);
    b[s + 10] = 0;
    b[s + 11] = 0;
    b[s + 12] &= 0x0f;
    return b;
  })();
  // The ALAC sample entry's rate and its decoder configuration's rate.
  const alacZeroHz = (() => {
    const b = Buffer.from(fixture('m4a_alac.m4a'));
    const entry = b.indexOf('alac') - 4;
    b.writeUInt32BE(0, entry + 8 + 24);
    const cookie = b.indexOf('alac', entry + 8) - 4;
    b.writeUInt32BE(0, cookie + 8 + 24);
    return b;
  })();
  const mp4Bad = (text) => `Mp4: "${text}"`;
  const cases = [
    ['empty', Buffer.alloc(0), 'Failed to read audio file', UNRECOGNISED],
    ['text', Buffer.from('hello world, no audio here'), 'Failed to read audio file', UNRECOGNISED],
    ['FLAC cut inside STREAMINFO', fixture('flac_16bit.flac').subarray(0, 20), 'Failed to read audio file',
      'Flac: "Found a metadata block past the end of the file"'],
    ['FLAC of 0 Hz', flacZeroHz, 'Failed to read audio file', 'Flac: "Found a STREAMINFO block with no sample rate"'],
    ['MP4 of 0 Hz', alacZeroHz, 'Failed to read audio file',
      mp4Bad('Found an audio sample entry with no rate or no channels')],
    ['MPEG audio cut inside its first frame header', fixture('mp3_cbr_no_xing.mp3').subarray(0, 3),
      'Failed to read audio file', 'Mpeg: "Failed to find an MPEG frame"'],
  ];
  for (const [name, bytes, message, cause] of cases) {
    test(name, async () => {
      const err = { code: 'GenericFailure', message, cause };
      const check = (e) => {
        assert.deepEqual({ code: e.code, message: e.message, cause: e.cause?.message }, err, name);
        return true;
      };
      await assert.rejects(tf.readAudioPropertiesFromBuffer(bytes), check);
      // The same failure on a path, and readTags fails with the same text
      // where it reads the same structures.
      const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-props-'));
      try {
        const file = path.join(tmp, 'f');
        fs.writeFileSync(file, bytes);
        await assert.rejects(tf.readAudioProperties(file), check);
      } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
      }
    });
  }

  test('a file that cannot be opened fails as readTags does', async () => {
    const missing = path.join(os.tmpdir(), 'tagforge-no-such-dir', 'x.mp3');
    const tagsError = await tf.readTags(missing).catch((e) => e);
    await assert.rejects(tf.readAudioProperties(missing), (e) => {
      assert.deepEqual([e.code, e.message, e.cause?.message], [tagsError.code, tagsError.message, tagsError.cause?.message]);
      return true;
    });
  });

  test('a bad argument throws what readTags and readTagsFromBuffer throw for it', () => {
    const thrown = (f) => {
      try {
        f();
      } catch (e) {
        return { code: e.code, message: e.message };
      }
      assert.fail('did not throw');
    };
    for (const v of [undefined, null, 1, {}, Buffer.from('x')]) {
      assert.deepEqual(thrown(() => tf.readAudioProperties(v)), thrown(() => tf.readTags(v)));
    }
    for (const v of [undefined, null, 'x.mp3', 1, {}]) {
      assert.deepEqual(thrown(() => tf.readAudioPropertiesFromBuffer(v)), thrown(() => tf.readTagsFromBuffer(v)));
    }
  });
});
