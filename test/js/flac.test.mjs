// SPDX-License-Identifier: MIT
// FLAC end to end on real encoder and tagger output (flac, metaflac,
// mutagen): every fixture reads as its manifest says; writing, clearing and
// covers round-trip on paths and Buffers; written files still decode
// (ffmpeg), list cleanly (metaflac) and another reader (mutagen) sees the
// fields and pictures that were written.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { copyOf, coverRoundTrip, decodeErrors, defined, fixture, fixtures, hasFfmpeg, hasMutagen, manifest, picturesHashed, readBack, readsAsExpected, RECORD, sha256, tempDir, tf } from './support/fixtures.mjs';


const entries = manifest.filter((e) => e.type === 'Flac');

const hasMetaflac = spawnSync('metaflac', ['--version']).status === 0;


// ---- the manifest as an oracle of what readTags must give -----------------

const PIC_TYPES = { 3: 'CoverFront', 4: 'CoverBack', 18: 'Illustration' };

const first = (v) => (Array.isArray(v) ? v[0] : v);
const list = (v) => (v === undefined ? [] : [v].flat().flatMap((s) => s.split(',').map((p) => p.trim())));
const number = (v) => (v !== undefined && /^\+?\d+$/.test(v) ? Number(v) : undefined);
function position(noText, ofText) {
  let no = number(first(noText));
  let of = number(first(ofText));
  // "3/12" in the number field: number 3, and the total when no total field.
  const pair = /^(\d+)\/(\d+)$/.exec(first(noText) ?? '');
  if (pair) {
    no = Number(pair[1]);
    if (ofText === undefined) of = Number(pair[2]);
  }
  const out = {};
  if (no !== undefined) out.no = no;
  if (of !== undefined) out.of = of;
  return Object.keys(out).length ? out : undefined;
}
const year = (v) => (v === undefined ? undefined : Number(first(v).slice(0, 4)));

function expectedRecord(entry) {
  const stored = entry.fields.Vorbis ?? {};
  const pictures = entry.pictures.filter((p) => p.tag === 'Vorbis');
  if (Object.keys(stored).length === 0 && pictures.length === 0) return {};
  // Keys are compared without regard to case, first spelling first.
  const f = {};
  for (const [k, v] of Object.entries(stored)) f[k.toUpperCase()] ??= v;
  const record = {
    title: first(f.TITLE),
    artists: f.ARTISTS === undefined ? undefined : list(f.ARTISTS),
    album: first(f.ALBUM),
    year: year(f.YEAR ?? f.DATE),
    genre: first(f.GENRE),
    track: position(f.TRACKNUMBER, f.TRACKTOTAL ?? f.TOTALTRACKS),
    albumArtists: list(f.ALBUMARTIST ?? f['ALBUM ARTIST']),
    comment: first(f.COMMENT),
    disc: position(f.DISCNUMBER, f.DISCTOTAL ?? f.TOTALDISCS),
  };
  const images = pictures.map((p) => ({
    data: p.sha256,
    picType: PIC_TYPES[p.type],
    mimeType: p.mime,
    description: p.description || undefined,
  }));
  const all = [...images.filter((p) => p.picType === 'CoverFront'), ...images.filter((p) => p.picType !== 'CoverFront')];
  if (all.length) record.allImages = all;
  if (all[0]?.picType === 'CoverFront') record.image = all[0];
  return record;
}

// A read record with picture bytes replaced by their hash and absent fields
// dropped, so it compares with the manifest's view. Where the file has no
// ARTISTS field, `artists` comes from the single artist fields by the record
// rule, which the record tests pin; here it is left out.
function comparable(record, entry) {
  const out = picturesHashed(record);
  const stored = Object.keys(entry?.fields.Vorbis ?? {}).map((k) => k.toUpperCase());
  if (entry && !stored.includes('ARTISTS')) delete out.artists;
  return out;
}

suite('reading real FLAC files', () => {
  for (const entry of entries) {
    test(`${entry.file} reads as the manifest says`, async () => {
      const expected = defined(expectedRecord(entry));
      await readsAsExpected(entry, expected, (r) => comparable(r, entry));
    });
  }

  test('an ID3v2 tag in front of a FLAC stream without comments gives its fields, which a write carries over', async () => {
    const id3 = fs.readFileSync(fixture('flac_id3v2_prefix.flac')).subarray(0, 104);
    const bytes = Buffer.concat([id3, fs.readFileSync(fixture('flac_seektable_last.flac'))]);
    const shown = { title: 'ID3 title in front of fLaC', artists: ['Mara Quinlan'], albumArtists: [] };
    assert.deepEqual(await tf.readTagsFromBuffer(bytes), shown);
    // The ID3v2 tag goes with a write; the fields it showed stay.
    const written = await tf.writeTagsToBuffer(bytes, { album: 'New' });
    assert.equal(written.subarray(0, 4).toString('latin1'), 'fLaC');
    assert.deepEqual(await tf.readTagsFromBuffer(written), { ...shown, album: 'New' });
  });

  test('a cut-short FLAC stream fails with the fixed text', async () => {
    const err = { code: 'GenericFailure', message: 'Failed to read audio file' };
    await assert.rejects(tf.readTags(fixture('null_flac_truncated.flac')), err);
    await assert.rejects(tf.writeTagsToBuffer(fs.readFileSync(fixture('null_flac_truncated.flac')), { title: 'x' }), err);
  });
});

// ---- other readers ---------------------------------------------------------

const MUTAGEN_SCRIPT = `
import sys, json, hashlib
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
print(json.dumps({
    'vendor': f.tags.vendor if f.tags is not None else None,
    'fields': [[k, v] for k, v in f.tags] if f.tags is not None else None,
    'pictures': [{'type': p.type, 'mime': p.mime, 'desc': p.desc, 'sha256': hashlib.sha256(p.data).hexdigest()}
                 for p in f.pictures],
    'blocks': [b.code for b in f.metadata_blocks],
}))
`;
function mutagen(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_SCRIPT, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
// The fields mutagen found under `key`, any letter case.
const fieldValues = (seen, key) => (seen.fields ?? []).filter(([k]) => k.toUpperCase() === key).map(([, v]) => v);

function metaflacProblems(file) {
  const r = spawnSync('metaflac', ['--list', file], { encoding: 'utf8' });
  return r.status === 0 ? '' : r.stderr.trim();
}

function checkOtherReaders(file) {
  if (hasFfmpeg) assert.equal(decodeErrors(file), '', 'the file no longer decodes cleanly');
  if (hasMetaflac) assert.equal(metaflacProblems(file), '', 'metaflac cannot list the blocks');
}

// ---- writing ---------------------------------------------------------------

// What mutagen must find after RECORD was written.
const MUTAGEN_FIELDS = {
  TITLE: [RECORD.title], ARTIST: ['Ann'], ARTISTS: ['Ann, Bob'], ALBUM: [RECORD.album], DATE: ['2024'],
  YEAR: ['2024'], GENRE: ['Ambient'], TRACKNUMBER: ['5'], TRACKTOTAL: ['9'], DISCNUMBER: ['2'], DISCTOTAL: ['3'],
  ALBUMARTIST: ['Cat, Dan'], COMMENT: [RECORD.comment],
};
const PADDING = 1;

suite('writing real FLAC files', () => {
  for (const entry of entries) {
    test(`${entry.file}: write, read back, decode, other readers agree`, async (t) => {
      const file = copyOf(tempDir(t, 'flac'), entry.file);
      const original = fs.readFileSync(file);
      const expected = readBack(await tf.readTags(file));

      const input = Buffer.from(original);
      const fromBuffer = await tf.writeTagsToBuffer(input, RECORD);
      assert.deepEqual(input, original, 'the caller\'s bytes changed');
      await tf.writeTags(file, RECORD);
      const written = fs.readFileSync(file);
      assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');
      assert.equal(written.subarray(0, 4).toString('latin1'), 'fLaC', 'a leading ID3v2 tag must be gone');

      assert.deepEqual(await tf.readTags(file), expected);
      assert.deepEqual(await tf.readTagsFromBuffer(written), expected);
      assert.deepEqual(await tf.writeTagsToBuffer(written, RECORD), written, 'a second identical write changed the file');

      checkOtherReaders(file);
      if (hasMutagen) {
        const seen = mutagen(file);
        for (const [key, values] of Object.entries(MUTAGEN_FIELDS)) assert.deepEqual(fieldValues(seen, key), values, key);
        // The vendor string is no ENCODER field to add.
        const held = fieldValues(mutagen(fixture(entry.file)), 'ENCODER');
        assert.deepEqual(fieldValues(seen, 'ENCODER'), held);
        assert.deepEqual(seen.pictures, expected.allImages.map((p) => ({
          type: { CoverFront: 3, CoverBack: 4, Illustration: 18 }[p.picType],
          mime: p.mimeType,
          desc: p.description ?? '',
          sha256: sha256(p.data),
        })));
        // A last PADDING block stays last; otherwise a new one closes the blocks.
        const before = mutagen(fixture(entry.file)).blocks;
        assert.equal(seen.blocks[0], 0);
        assert.equal(seen.blocks.at(-1), PADDING);
        if (before.at(-1) !== PADDING) assert.notEqual(seen.blocks.at(-2), PADDING);
      }
    });
  }

  test('PICTURE blocks without a comment block survive a title write', async () => {
    const bytes = fs.readFileSync(fixture('flac_pictures_only.flac'));
    const before = await tf.readTagsFromBuffer(bytes);
    assert.equal(before.allImages.length, 2);
    const written = await tf.writeTagsToBuffer(bytes, { title: 'Only a title' });
    assert.deepEqual(await tf.readTagsFromBuffer(written), { ...before, title: 'Only a title' });
  });

  test('fields read under another spelling are written back under the first key', async (t) => {
    const file = copyOf(tempDir(t, 'flac'), 'flac_lowercase_keys.flac');
    await tf.writeTags(file, { album: 'Added' });
    if (!hasMutagen) return;
    const { fields } = mutagen(file);
    for (const pair of [['TITLE', 'Mixed Case Keys'], ['ENCODEDBY', 'Harbour Studio'], ['TRACKTOTAL', '12'],
      ['TRACKNUMBER', '10'], ['ALBUM', 'Added']]) assert.ok(fields.some(([k, v]) => k === pair[0] && v === pair[1]), pair[0]);
    assert.ok(!fields.some(([k]) => ['title', 'ENCODED-BY', 'TotalTracks'].includes(k)), 'an old spelling is left');
  });

  test('fields without a generic key survive an unrelated write under their own text', async (t) => {
    const file = copyOf(tempDir(t, 'flac'), 'flac_extra_fields.flac');
    await tf.writeTags(file, { title: 'Renamed' });
    const read = await tf.readTags(file);
    assert.equal(read.title, 'Renamed');
    assert.deepEqual(read.track, { no: 3, of: 12 });
    assert.deepEqual(read.albumArtists, ['The Quay Ensemble']);
    if (hasMutagen) {
      const seen = mutagen(file);
      for (const [key, value] of [
        ['R128_TRACK_GAIN', '-512'], ['REPLAYGAIN_TRACK_GAIN', '-6.20 dB'], ['CUSTOM_FIELD', 'kept as it is'],
        ['MUSICBRAINZ_TRACKID', '9f2b5c1e-4a7d-4e0b-8c3a-1d2e3f405162'],
        // Reading leaves the stored texts as they are; the old spelling comes back as the written key.
        ['TRACKNUMBER', '3/12'], ['DISCNUMBER', '1/2'], ['ALBUMARTIST', 'The Quay Ensemble'],
      ]) assert.deepEqual(fieldValues(seen, key), [value], key);
      assert.deepEqual(fieldValues(seen, 'ALBUM ARTIST'), []);
      assert.equal(seen.vendor, 'reference libFLAC 1.4.2 20221022');
    }
  });
});

// ---- clearing and covers ---------------------------------------------------

suite('clearing real FLAC files', () => {
  for (const entry of entries) {
    test(`${entry.file}: comments, pictures and a leading ID3v2 tag go`, async (t) => {
      const file = copyOf(tempDir(t, 'flac'), entry.file);
      const fromBuffer = await tf.clearTagsToBuffer(fs.readFileSync(file));
      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, fromBuffer, 'path and Buffer clears differ');
      assert.equal(cleared.subarray(0, 4).toString('latin1'), 'fLaC');
      assert.deepEqual(await tf.readTags(file), {});
      checkOtherReaders(file);
      if (hasMutagen) {
        const seen = mutagen(file);
        assert.equal(seen.fields, null, 'a comment block is still there');
        assert.deepEqual(seen.pictures, []);
      }
    });
  }
});

suite('FLAC covers', () => {
  for (const entry of entries) {
    test(`${entry.file}: a written cover reads back`, async (t) => {
      const { file } = await coverRoundTrip(t, entry.file, 'flac');
      checkOtherReaders(file);
    });
  }
});
