// SPDX-License-Identifier: MIT
// Ogg Vorbis, Opus and Speex end to end on real encoder output: every
// fixture reads as its manifest says; writing, clearing and covers
// round-trip on paths and Buffers; written files still decode (ffmpeg) and
// another reader (mutagen) sees what was written.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import fileTypes from '../../scripts/file_types.js';
import { copyOf, coverRoundTrip, decodeErrors, defined, fixture, fixtures, hasFfmpeg, hasMutagen, manifest, pick, picturesHashed, PNG, readsAsExpected, sha256, tempDir, tf } from './support/fixtures.mjs';


// The codecs of the ogg folder in the list of file types.
const codecs = fileTypes.typesOf('ogg');
const entries = manifest.filter((e) => codecs.includes(e.type));
// mutagen reads another stream of a multiplexed file than the first: that
// file has tests of its own below.
const single = entries.filter((e) => !e.file.includes('multiplexed'));



// ---- the manifest as an oracle of what readTags must give -----------------

const first = (v) => (Array.isArray(v) ? v[0] : v);
// Vorbis keys are compared without regard to case.
function field(fields, key) {
  const k = Object.keys(fields).find((name) => name.toUpperCase() === key);
  return k === undefined ? undefined : first(fields[k]);
}
const number = (v) => (v !== undefined && /^\d+$/.test(v) ? Number(v) : undefined);
function position(no, of) {
  const out = {};
  if (number(no) !== undefined) out.no = number(no);
  if (number(of) !== undefined) out.of = number(of);
  return Object.keys(out).length ? out : undefined;
}
const EXT_MIME = { '.jpg': 'image/jpeg', '.png': 'image/png', '.gif': 'image/gif' };

function expectedRecord(entry) {
  const f = entry.fields.Vorbis;
  const date = field(f, 'DATE') ?? field(f, 'YEAR');
  const albumArtist = field(f, 'ALBUMARTIST');
  const pictures = entry.pictures.map((p) => ({
    data: p.sha256,
    picType: p.type === 3 ? 'CoverFront' : 'Other',
    mimeType: p.mime ?? EXT_MIME[path.extname(p.image)],
    description: p.description || undefined,
  }));
  const all = [...pictures.filter((p) => p.picType === 'CoverFront'), ...pictures.filter((p) => p.picType !== 'CoverFront')];
  return {
    title: field(f, 'TITLE'),
    album: field(f, 'ALBUM'),
    year: date && Number(date.slice(0, 4)),
    genre: field(f, 'GENRE'),
    track: position(field(f, 'TRACKNUMBER'), field(f, 'TRACKTOTAL')),
    disc: position(field(f, 'DISCNUMBER'), field(f, 'DISCTOTAL')),
    albumArtists: albumArtist === undefined ? [] : [albumArtist],
    comment: field(f, 'COMMENT'),
    allImages: all.length ? all : undefined,
    image: all[0]?.picType === 'CoverFront' ? all[0] : undefined,
  };
}

// A read record with picture bytes replaced by their hash, absent fields
// dropped, and the track artists left out: how they are taken from the
// fields is the record conversion's business.
function comparable(record) {
  const out = picturesHashed(record);
  delete out.artists;
  return defined(out);
}

suite('reading real Ogg files', () => {
  for (const entry of entries) {
    test(`${entry.file} reads as the manifest says`, async () => {
      const expected = defined(expectedRecord(entry));
      await readsAsExpected(entry, expected, comparable);
    });
  }

  test('Ogg FLAC is not read', async () => {
    const err = { code: 'GenericFailure', message: 'Failed to read audio file' };
    await assert.rejects(tf.readTags(fixture('null_ogg_flac.oga')), err);
    await assert.rejects(tf.writeTagsToBuffer(fs.readFileSync(fixture('null_ogg_flac.oga')), { title: 'x' }), err);
  });
});

// ---- writing ---------------------------------------------------------------

const RECORD = {
  title: 'Nocturne — über',
  album: 'Night Album',
  year: 2024,
  genre: 'Ambient',
  track: { no: 5, of: 9 },
  disc: { no: 2, of: 3 },
  albumArtists: ['Cat, Dan'],
  comment: 'Written by the test',
  image: { data: PNG, picType: 'CoverFront' },
};
function readBack(before) {
  const cover = { data: PNG, picType: 'CoverFront', mimeType: 'image/png' };
  const others = (before.allImages ?? []).filter((p) => p.picType !== 'CoverFront');
  return { ...before, ...RECORD, albumArtists: ['Cat', 'Dan'], image: cover, allImages: [cover, ...others] };
}

// The comments and pictures of the file as mutagen reads them.
const MUTAGEN_SCRIPT = `
import sys, json, hashlib, base64
import mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = {'kind': type(f).__name__, 'fields': {}, 'pictures': []}
for k, v in f.tags.items():
    if k.lower() == 'metadata_block_picture':
        for b in v:
            p = Picture(base64.b64decode(b))
            out['pictures'].append({'type': int(p.type), 'mime': p.mime, 'desc': p.desc, 'sha256': hashlib.sha256(p.data).hexdigest()})
    else:
        out['fields'][k.upper()] = v
out['vendor'] = f.tags.vendor
print(json.dumps(out))
`;
function mutagen(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_SCRIPT, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
const MUTAGEN_FIELDS = {
  TITLE: [RECORD.title], ALBUM: [RECORD.album], GENRE: ['Ambient'], TRACKNUMBER: ['5'], TRACKTOTAL: ['9'],
  DISCNUMBER: ['2'], DISCTOTAL: ['3'], ALBUMARTIST: ['Cat, Dan'], COMMENT: [RECORD.comment],
};
const MUTAGEN_COVER = { type: 3, mime: 'image/png', desc: '', sha256: sha256(PNG) };


suite('writing real Ogg files', () => {
  for (const entry of single) {
    test(`${entry.file}: write, read back, decode, other reader agrees`, async (t) => {
      const file = copyOf(tempDir(t, 'ogg'), entry.file);
      const original = fs.readFileSync(file);
      const before = await tf.readTags(file);
      const expected = readBack(before);
      const seenBefore = hasMutagen && mutagen(file);

      const input = Buffer.from(original);
      const fromBuffer = await tf.writeTagsToBuffer(input, RECORD);
      assert.deepEqual(input, original, 'the caller\'s bytes changed');
      await tf.writeTags(file, RECORD);
      const written = fs.readFileSync(file);
      assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');

      assert.deepEqual(await tf.readTags(file), expected);
      assert.deepEqual(await tf.readTagsFromBuffer(written), expected);
      assert.deepEqual(await tf.writeTagsToBuffer(written, RECORD), written, 'a second identical write changed the file');

      if (hasFfmpeg && decodeErrors(fixture(entry.file)) === '') {
        assert.equal(decodeErrors(file), '', 'written file no longer decodes cleanly');
      }
      if (hasMutagen) {
        const seen = mutagen(file);
        assert.equal(seen.kind, seenBefore.kind);
        assert.equal(seen.vendor, seenBefore.vendor, 'the vendor string changed');
        assert.deepEqual(pick(seen.fields, Object.keys(MUTAGEN_FIELDS)), MUTAGEN_FIELDS);
        assert.deepEqual(seen.pictures[0], MUTAGEN_COVER);
        // No field the record does not name is added (the vendor string is
        // no ENCODER field).
        const written = ['ARTIST', 'ARTISTS', 'DATE', 'YEAR'];
        for (const k of Object.keys(seen.fields)) {
          assert.ok(k in MUTAGEN_FIELDS || written.includes(k) || k in seenBefore.fields, `${k} added`);
        }
        // Fields the record does not name (ENCODER, ENCODER_OPTIONS, ...)
        // stay as they were.
        for (const [k, v] of Object.entries(seenBefore.fields)) {
          if (!(k in MUTAGEN_FIELDS) && !['ARTIST', 'ARTISTS', 'DATE', 'YEAR', 'COVERART', 'COVERARTMIME'].includes(k)) {
            assert.deepEqual(seen.fields[k], v, k);
          }
        }
      }
    });
  }

  test('fields no key names survive a title write, as other readers see them', async (t) => {
    if (!hasMutagen) return t.skip('mutagen missing');
    const file = copyOf(tempDir(t, 'ogg'), 'opus_tags_picture.opus');
    const add = spawnSync('/usr/bin/python3', ['-c', `
import sys, mutagen
f = mutagen.File(sys.argv[1]); f['R128_TRACK_GAIN'] = ['-512']; f['REPLAYGAIN_ALBUM_GAIN'] = ['-3.2 dB']; f.save()
`, file], { encoding: 'utf8' });
    assert.equal(add.status, 0, add.stderr);
    await tf.writeTags(file, { title: 'Only the title' });
    const seen = mutagen(file);
    assert.deepEqual(seen.fields.R128_TRACK_GAIN, ['-512']);
    assert.deepEqual(seen.fields.REPLAYGAIN_ALBUM_GAIN, ['-3.2 dB']);
    assert.deepEqual(seen.fields.TITLE, ['Only the title']);
    assert.equal(seen.pictures.length, 1);
  });
});

// ---- clearing and covers ---------------------------------------------------

suite('clearing real Ogg files', () => {
  for (const entry of single) {
    test(`${entry.file}: the comments go, the vendor and the audio stay`, async (t) => {
      const file = copyOf(tempDir(t, 'ogg'), entry.file);
      const before = hasMutagen && mutagen(file);
      const fromBuffer = await tf.clearTagsToBuffer(fs.readFileSync(file));
      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, fromBuffer, 'path and Buffer clears differ');
      // The vendor string still names the encoder.
      const read = await tf.readTags(file);
      assert.deepEqual(Object.keys(read).filter((k) => !['artists', 'albumArtists'].includes(k)), []);
      if (hasFfmpeg && decodeErrors(fixture(entry.file)) === '') assert.equal(decodeErrors(file), '');
      if (hasMutagen) {
        const seen = mutagen(file);
        assert.deepEqual(seen.fields, {});
        assert.deepEqual(seen.pictures, []);
        assert.equal(seen.vendor, before.vendor);
      }
    });
  }
});

suite('Ogg covers', () => {
  for (const entry of entries) {
    test(`${entry.file}: a written cover reads back`, async (t) => {
      await coverRoundTrip(t, entry.file, 'ogg');
    });
  }
});

// ---- fresh encoder output: header pages added and taken away ----------------

const has = (cmd) => spawnSync(cmd, ['--version']).status === 0;
// A real PNG of noise, so that it does not compress: large enough that the
// comment header needs many pages and every audio page is renumbered.
function noisePng(side) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);  // 8 bits, truecolour
  let seed = 1;
  const rows = Buffer.alloc(side * (1 + 3 * side));
  for (let i = 0; i < rows.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    rows[i] = i % (1 + 3 * side) === 0 ? 0 : seed >>> 24;
  }
  return Buffer.concat([PNG.subarray(0, 8), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
const BIG_COVER = noisePng(140);

// The decoded audio of one audio stream, so that a save can be shown to
// keep it (the cover is a stream too, to ffmpeg).
function decodedMd5(file, stream = 0) {
  const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', `0:a:${stream}`, '-f', 'md5', '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr.trim(), '', 'ffmpeg complained');
  return r.stdout.trim();
}

suite('fresh encoder output', { skip: !hasFfmpeg && 'ffmpeg missing' }, () => {
  const encoders = [
    ['oggenc', 'x.ogg', (wav, out) => ['oggenc', ['-Q', '-q', '0', wav, '-o', out]]],
    ['opusenc', 'x.opus', (wav, out) => ['opusenc', ['--quiet', '--bitrate', '8', wav, out]]],
    ['speexenc', 'x.spx', (wav, out) => ['speexenc', [wav, out]]],
  ];
  for (const [name, out, command] of encoders) {
    test(`${name}: a cover spanning many pages and back keeps the audio`, { skip: !has(name) && `${name} missing` }, async (t) => {
      const dir = tempDir(t, 'ogg');
      const wav = path.join(dir, 'x.wav');
      const file = path.join(dir, out);
      const tone = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4:sample_rate=8000', wav]);
      assert.equal(tone.status, 0);
      const [cmd, args] = command(wav, file);
      assert.equal(spawnSync(cmd, args).status, 0, `${cmd} failed`);
      const audio = decodedMd5(file);

      await tf.writeTags(file, { title: 'Big cover', image: { data: BIG_COVER, picType: 'CoverFront' } });
      assert.equal(decodedMd5(file), audio);
      assert.deepEqual(await tf.readCoverImageFromFile(file), BIG_COVER);
      if (hasMutagen) {
        const seen = mutagen(file);
        assert.deepEqual(seen.fields.TITLE, ['Big cover']);
        assert.equal(seen.pictures[0].sha256, sha256(BIG_COVER));
      }
      if (name === 'oggenc' && has('vorbiscomment')) {
        const listed = spawnSync('vorbiscomment', ['-l', file], { encoding: 'utf8' });
        assert.equal(listed.status, 0, listed.stderr);
        assert.match(listed.stdout, /^TITLE=Big cover$/m);
      }

      await tf.writeTags(file, { title: 'Small again', image: { data: PNG, picType: 'CoverFront' } });
      assert.equal(decodedMd5(file), audio);
      assert.equal((await tf.readTags(file)).title, 'Small again');
    });
  }

  test('two interleaved streams: only the first one\'s comments change, both still decode', async (t) => {
    const file = copyOf(tempDir(t, 'ogg'), 'ogg_multiplexed_opus_vorbis.ogg');
    const before = [decodedMd5(file, 0), decodedMd5(file, 1)];
    await tf.writeTags(file, { title: 'Muxed', image: { data: BIG_COVER, picType: 'CoverFront' } });
    assert.deepEqual([decodedMd5(file, 0), decodedMd5(file, 1)], before);
    const read = await tf.readTags(file);
    assert.equal(read.title, 'Muxed');
    assert.deepEqual(read.image.data, BIG_COVER);
    const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream_tags=title', '-of', 'csv=p=0', file], { encoding: 'utf8' });
    // ffmpeg gave the second stream the first one's title when muxing.
    assert.deepEqual(probe.stdout.trim().split('\n'), ['Muxed', 'First stream']);
  });
});
