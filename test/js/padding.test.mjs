// SPDX-License-Identifier: MIT
// Saves that reuse the room the old tag had, on real files: for ID3v2 at the
// start of an MP3, FLAC's last PADDING block and the MP4 item list, a table
// of old tags (room to spare, exactly enough, one byte short, padding over
// the limit, none) written with the same record. The audio must stand where
// the rule says, byte for byte, decode to the same samples (ffmpeg) and the
// tag must read back here and in mutagen.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suite, test } from 'node:test';

import { fixture, hasFfmpeg, hasMutagen, sha256, tempDir, tf } from './support/fixtures.mjs';

const MIB = 1 << 20;
const STANDARD = 1024;
const EDIT = { title: 'A title of some length', album: 'Album' };

/// The hash of the samples ffmpeg decodes from `file`.
function samples(file) {
  const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-'],
    { maxBuffer: 64 * MIB });
  assert.equal(r.status, 0, r.stderr?.toString());
  return sha256(r.stdout);
}

const MUTAGEN_TITLE = `
import json, sys, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
v = t.get('TIT2') or t.get('title') or t.get('\\xa9nam')
print(json.dumps(str(v[0]) if v is not None else None))
`;
function mutagenTitle(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_TITLE, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const u32be = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
const synchsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);

// ---- MP3: ID3v2 at the start ------------------------------------------------

const id3v2Size = (b) => (b.subarray(0, 3).toString('latin1') === 'ID3'
  ? 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]) + (b[3] === 4 && b[5] & 0x10 ? 10 : 0) : 0);

/// An ID3v2.4 tag holding only `padding` zero bytes.
const paddingOnlyTag = (padding) => Buffer.concat([Buffer.from('ID3\x04\x00\x00', 'latin1'), synchsafe(padding),
  Buffer.alloc(padding)]);

// ---- FLAC: metadata blocks ----------------------------------------------------

function flacBlocks(b) {
  const blocks = [];
  let at = 4;
  for (;;) {
    const size = b.readUIntBE(at + 1, 3);
    blocks.push({ type: b[at] & 0x7f, bytes: b.subarray(at, at + 4 + size) });
    at += 4 + size;
    if (b[at - 4 - size] & 0x80) return { blocks, audio: at };
  }
}

/// `file` with its PADDING blocks taken out and, unless `padding` is null, one
/// of `padding` bytes last.
function withFlacPadding(file, padding) {
  const { blocks, audio } = flacBlocks(file);
  const kept = blocks.filter((x) => x.type !== 1).map((x) => Buffer.from(x.bytes));
  for (const k of kept) k[0] &= 0x7f;
  if (padding === null) kept[kept.length - 1][0] |= 0x80;
  else {
    const length = Buffer.from([padding >> 16, (padding >> 8) & 0xff, padding & 0xff]);
    kept.push(Buffer.concat([Buffer.from([0x81]), length, Buffer.alloc(padding)]));
  }
  return Buffer.concat([Buffer.from('fLaC'), ...kept, file.subarray(audio)]);
}

// ---- MP4: top-level atoms -------------------------------------------------------

function mdatAt(b) {
  for (let at = 0; at + 8 <= b.length;) {
    const size = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'mdat') return at;
    at += size;
  }
  return -1;
}

// ---- WAV and AIFF: chunks --------------------------------------------------------

function chunks(b, le) {
  const size = (at) => (le ? b.readUInt32LE(at) : b.readUInt32BE(at));
  const out = [];
  for (let at = 12; at + 8 <= b.length;) {
    const n = size(at + 4);
    const end = Math.min(b.length, at + 8 + n + (n & 1));
    out.push({ id: b.toString('latin1', at, at + 4), bytes: b.subarray(at, end), at, size: n });
    at = end;
  }
  return out;
}
/// A container of `parts` (whole chunks) with the header of `file`.
function container(file, le, parts) {
  const head = Buffer.from(file.subarray(0, 12));
  const size = 4 + parts.reduce((n, p) => n + p.length, 0);
  if (le) head.writeUInt32LE(size, 4); else head.writeUInt32BE(size, 4);
  return Buffer.concat([head, ...parts]);
}
function chunk(id, body, le) {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  if (le) head.writeUInt32LE(body.length, 4); else head.writeUInt32BE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
}

// ---- Ogg: the header pages ------------------------------------------------------

/// Where the page after the last header packet starts: the audio (three
/// header packets for Vorbis, two for Opus and Speex).
function oggAudioAt(b) {
  const headers = b.toString('latin1', 29, 35) === 'vorbis' ? 3 : 2;
  let ended = 0;
  for (let at = 0; at + 27 <= b.length;) {
    const segments = b[at + 26];
    let body = 0;
    for (let i = 0; i < segments; i++) {
      body += b[at + 27 + i];
      if (b[at + 27 + i] < 255) ended++;
    }
    at += 27 + segments + body;
    if (ended >= headers) return at;
  }
  return -1;
}

const hasTool = (tool, ...probe) => spawnSync(tool, probe).status === 0;
const NATIVE_DECODERS = {
  ogg: hasTool('oggdec', '--version') && ((file) => ['oggdec', '-Q', '-o', '-', file]),
  opus: hasTool('opusdec', '--version') && ((file) => ['opusdec', '--quiet', file, '-']),
  spx: hasTool('speexdec', '--version') && ((file) => ['speexdec', file, `${file}.raw`]),
};
/// The hash of what the codec's own decoder makes of `file`.
function nativeSamples(file) {
  const ext = path.extname(file).slice(1);
  const [cmd, ...argv] = NATIVE_DECODERS[ext](file);
  const r = spawnSync(cmd, argv, { maxBuffer: 64 * MIB });
  assert.equal(r.status, 0, r.stderr?.toString());
  return sha256(ext === 'spx' ? fs.readFileSync(`${file}.raw`) : r.stdout);
}

// Each case: the file before, and where its audio must stand after the edit.
async function checkCase(t, dir, name, before, audioOf, expectedAudioAt, audioLength = (b) => b.length - audioOf(b)) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, before);
  const audio = before.subarray(audioOf(before), audioOf(before) + audioLength(before));
  await tf.writeTags(file, EDIT);
  const after = fs.readFileSync(file);
  const at = expectedAudioAt(after);
  assert.equal(audioOf(after), at, 'the audio stands where the rule puts it');
  assert.ok(after.subarray(at, at + audio.length).equals(audio), 'the audio bytes are unchanged');
  assert.equal((await tf.readTags(file)).title, EDIT.title);
  assert.deepEqual(await tf.writeTagsToBuffer(after, EDIT), after, 'a second save changes nothing');
  if (hasFfmpeg) {
    const original = path.join(dir, `original-${name}`);
    fs.writeFileSync(original, before);
    assert.equal(samples(file), samples(original), 'the decoded samples differ');
  }
  if (hasMutagen) assert.equal(mutagenTitle(file), EDIT.title);
  const ext = path.extname(name).slice(1);
  if (NATIVE_DECODERS[ext]) {
    const original = path.join(dir, `original-${name}`);
    fs.writeFileSync(original, before);
    assert.equal(nativeSamples(file), nativeSamples(original), 'the codec\'s decoder gives other samples');
  }
}

suite('a save reuses the room the old tag had', () => {
  test('MP3: ID3v2 at the start', async (t) => {
    const dir = tempDir(t, 'padding-mp3');
    const original = fs.readFileSync(fixture('mp3_id3v24.mp3'));
    const audio = original.subarray(id3v2Size(original));
    // What this edit's frames take: the tag written over an empty one too
    // small for it, less its standard padding.
    const fresh = await tf.writeTagsToBuffer(Buffer.concat([paddingOnlyTag(0), audio]), EDIT);
    const frames = id3v2Size(fresh) - STANDARD;
    const cases = [
      { name: 'room to spare', room: 4096, audioAt: 4096 },
      { name: 'fits exactly', room: frames, audioAt: frames },
      { name: 'one byte short', room: frames - 1, audioAt: frames + STANDARD },
      { name: 'padding over the limit', room: frames + MIB + 1, audioAt: frames + STANDARD },
      { name: 'padding at the limit', room: frames + MIB, audioAt: frames + MIB },
      { name: 'no tag', room: 0, audioAt: frames + STANDARD },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t) => {
        const before = Buffer.concat([c.room ? paddingOnlyTag(c.room - 10) : Buffer.alloc(0), audio]);
        await checkCase(t, dir, `${c.room}.mp3`, before, id3v2Size, () => c.audioAt);
      });
    }
  });

  test('FLAC: the last PADDING block', async (t) => {
    const dir = tempDir(t, 'padding-flac');
    const original = fs.readFileSync(fixture('flac_tags_pictures.flac'));
    const unpadded = withFlacPadding(original, null);
    const audioOf = (b) => flacBlocks(b).audio;
    // How much the edit grows the metadata: written without padding, the
    // blocks grow by that and a standard PADDING block.
    const growth = audioOf(await tf.writeTagsToBuffer(unpadded, EDIT)) - audioOf(unpadded) - 4 - STANDARD;
    assert.ok(growth > 0);
    const cases = [
      { name: 'room to spare', padding: 8192, moves: 0 },
      { name: 'fits exactly', padding: growth, moves: 0 },
      { name: 'one byte short', padding: growth - 1, moves: growth + STANDARD - (growth - 1) },
      { name: 'padding over the limit', padding: growth + MIB + 1, moves: growth + STANDARD - (growth + MIB + 1) },
      { name: 'no padding', padding: null, moves: growth + 4 + STANDARD },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t) => {
        const before = withFlacPadding(original, c.padding);
        await checkCase(t, dir, `${c.padding}.flac`, before, audioOf, () => audioOf(before) + c.moves);
      });
    }
  });

  test('WAV and AIFF: an ID3v2 chunk in front of the sound data', async (t) => {
    const dir = tempDir(t, 'padding-riff');
    for (const [name, le, sound] of [['wav_info_after_data_ID3.wav', true, 'data'], ['aiff_id3.aiff', false, 'SSND']]) {
      const original = fs.readFileSync(fixture(name));
      const ext = path.extname(name);
      const others = chunks(original, le).filter((c) => c.id.toUpperCase() !== 'ID3 ');
      const soundAt = (b) => chunks(b, le).find((c) => c.id === sound).at;
      // The sound chunk alone: the chunks behind it are saved again.
      const soundEnd = (b) => chunks(b, le).find((c) => c.id === sound).bytes.length;
      // The frames of this edit: written over an empty tag in a last chunk,
      // which gives way to one with the standard padding.
      const emptyLast = container(original, le, [...others.map((c) => c.bytes), chunk('id3 ', paddingOnlyTag(0), le)]);
      const fresh = await tf.writeTagsToBuffer(emptyLast, EDIT);
      const frames = chunks(fresh, le).find((c) => c.id.toUpperCase() === 'ID3 ').size - STANDARD;
      // The ID3v2 chunk (a tag of `room` bytes, padding alone) just in front
      // of the sound data.
      const withId3 = (room) => container(original, le, others.flatMap((c) => (c.id === sound
        ? [chunk('id3 ', paddingOnlyTag(room - 10), le), c.bytes] : [c.bytes])));
      const cases = [
        { name: 'room to spare', room: 2048, stays: true },
        { name: 'fits exactly', room: frames, stays: true },
        { name: 'one byte short: the chunk goes to the end', room: frames - 1, stays: false },
      ];
      for (const c of cases) {
        await t.test(`${name}: ${c.name}`, async (t) => {
          const before = withId3(c.room);
          await checkCase(t, dir, `${c.room}${ext}`, before, soundAt,
            () => (c.stays ? soundAt(before) : soundAt(before) - 8 - c.room - (c.room & 1)), soundEnd);
        });
      }
    }
  });

  test('AIFF: text chunks behind the sound data stay behind it', async (t) => {
    const dir = tempDir(t, 'padding-aiff-text');
    const original = fs.readFileSync(fixture('aiff_text_chunks.aiff'));
    const all = chunks(original, false);
    const isText = (c) => ['NAME', 'AUTH', '(c) ', 'ANNO'].includes(c.id);
    const before = container(original, false, [...all.filter((c) => !isText(c)), ...all.filter(isText)]
      .map((c) => c.bytes));
    const ssnd = (b) => chunks(b, false).find((c) => c.id === 'SSND');
    await checkCase(t, dir, 'text.aiff', before, (b) => ssnd(b).at, () => ssnd(before).at, (b) => ssnd(b).bytes.length);
  });

  test('Ogg: zeros after the comments keep the audio pages in place', async (t) => {
    const dir = tempDir(t, 'padding-ogg');
    for (const name of ['ogg_vorbis_tags_picture.ogg', 'opus_tags_picture.opus', 'speex_tags_picture.spx']) {
      const ext = path.extname(name);
      const original = fs.readFileSync(fixture(name));
      // A first save lays the header pages out our way; the audio pages may
      // move then, once.
      const ours = await tf.writeTagsToBuffer(original, EDIT);
      const cleared = await tf.clearTagsToBuffer(ours);
      const cases = [
        { name: 'the comments grow into what a clear left', before: cleared, moves: false },
        { name: 'the comments shrink', before: await tf.writeTagsToBuffer(ours, { comment: 'c'.repeat(3000) }),
          moves: false },
        { name: 'the comments outgrow the packet', before: ours, edit: { comment: 'c'.repeat(20000) }, moves: true },
      ];
      for (const c of cases) {
        await t.test(`${name}: ${c.name}`, async (t) => {
          if (c.edit) {
            // Growth past the packet: the audio pages follow the new header pages.
            const file = path.join(dir, `grown${ext}`);
            fs.writeFileSync(file, c.before);
            await tf.writeTags(file, c.edit);
            const after = fs.readFileSync(file);
            assert.ok(oggAudioAt(after) > oggAudioAt(c.before));
            assert.equal((await tf.readTags(file)).comment, c.edit.comment);
            if (hasFfmpeg) assert.equal(samples(file), samples(fixture(name)));
            return;
          }
          await checkCase(t, dir, `${c.name.length}${ext}`, c.before, oggAudioAt, () => oggAudioAt(c.before));
        });
      }
    }
  });

  test('M4A, moov first: the free atoms next to the item list', async (t) => {
    const dir = tempDir(t, 'padding-m4a');
    // Tagged by ffmpeg and mutagen, moov in front of mdat.
    const original = fs.readFileSync(fixture('m4a_faststart.m4a'));
    // A first save that outgrows the room moves mdat once and leaves the
    // standard padding behind the list; the edit then fits.
    const grown = await tf.writeTagsToBuffer(original, { ...EDIT, comment: 'c'.repeat(600) });
    assert.ok(mdatAt(grown) > mdatAt(original));
    // mutagen left 8-byte free atoms in meta and behind moov: too small for
    // this edit, so mdat moves once, with the standard padding.
    const cases = [
      { name: 'the standard padding of the last save', before: grown, moves: false },
      { name: 'mutagen\'s free atoms, too small', before: original, moves: true },
    ];
    for (const c of cases) {
      await t.test(c.name, async (t) => {
        await checkCase(t, dir, `${c.moves}.m4a`, c.before, mdatAt,
          (after) => (c.moves ? Math.max(mdatAt(after), mdatAt(c.before) + 1) : mdatAt(c.before)));
        // Whatever the first edit did, the next one fits.
        const file = path.join(dir, `${c.moves}.m4a`);
        const at = mdatAt(fs.readFileSync(file));
        await tf.writeTags(file, { title: 'Another title' });
        assert.equal(mdatAt(fs.readFileSync(file)), at);
      });
    }
  });
});
