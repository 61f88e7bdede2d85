// SPDX-License-Identifier: MIT
// M4A end to end on real files (ffmpeg output, tagged by mutagen and
// AtomicParsley; moov first and at the end; with and without udta; a
// fragmented file with an mfra index): every fixture reads as its manifest
// says; writing, clearing and covers round-trip on paths and Buffers;
// written files still decode (ffmpeg), another reader (mutagen) sees what
// was written, and atoms that no field holds survive byte for byte.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { copyOf, coverRoundTrip, decodeErrors, defined, fixture, fixtures, hasFfmpeg, hasMutagen, manifest, pick, PNG, readsAsExpected, RECORD, sha256, tempDir, tf } from './support/fixtures.mjs';


const entries = manifest.filter((e) => e.type === 'Mp4');



// ---- atoms, as far as the tests need to look -------------------------------

const CONTAINERS = new Set(['moov', 'udta', 'trak', 'mdia', 'minf', 'stbl', 'moof', 'traf', 'mfra']);
// Every atom of the file below the containers above and meta, with its path.
function atoms(bytes, start = 0, end = bytes.length, parent = '') {
  const out = [];
  for (let at = start; at + 8 <= end;) {
    let size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    let header = 8;
    if (size === 1) { size = Number(bytes.readBigUInt64BE(at + 8)); header = 16; }
    if (size === 0) size = end - at;
    const p = parent ? `${parent}/${type}` : type;
    out.push({ path: p, offset: at, size, bytes: bytes.subarray(at, at + size) });
    if (CONTAINERS.has(type)) out.push(...atoms(bytes, at + header, at + size, p));
    if (type === 'meta') out.push(...atoms(bytes, at + header + 4, at + size, p));
    at += size;
  }
  return out;
}
// The children of the item list, each as it is stored.
function ilstChildren(bytes) {
  const ilst = atoms(bytes).find((a) => a.path === 'moov/udta/meta/ilst');
  return ilst ? atoms(ilst.bytes, 8, ilst.size) : [];
}

// ---- the manifest as an oracle of what readTags must give -----------------

const MIME = { 13: 'image/jpeg', 14: 'image/png', 27: 'image/bmp', 12: 'image/gif' };
const first = (v) => (Array.isArray(v) ? v[0] : v);
const list = (v) => (v === undefined ? [] : [v].flat().flatMap((s) => s.split(',').map((p) => p.trim())));
// The list key when the tag has it; else each single artist value whole.
const artists = (listed, single) => (listed !== undefined ? list(listed) : single === undefined ? [] : [single].flat());
function position(v) {
  if (v === undefined) return undefined;
  const out = {};
  if (v[0]) out.no = v[0];
  if (v[1]) out.of = v[1];
  return Object.keys(out).length ? out : undefined;
}

function expectedRecord(entry) {
  const f = entry.fields.MP4;
  if (f === undefined) return {};
  const record = {
    title: first(f['©nam']),
    artists: artists(f['----:com.apple.iTunes:ARTISTS'], f['©ART']),
    album: first(f['©alb']),
    year: f['©day'] === undefined ? undefined : Number(first(f['©day']).slice(0, 4)),
    genre: first(f['©gen']),
    track: position(f.trkn),
    albumArtists: list(f.aART),
    comment: first(f['©cmt']),
    disc: position(f.disk),
  };
  // "covr" holds the file's cover art: front covers, in order.
  const all = entry.pictures.map((p) => ({ data: p.sha256, picType: 'CoverFront', mimeType: MIME[p.mp4_data_type] }));
  if (all.length) {
    record.allImages = all;
    record.image = all[0];
  }
  return record;
}


suite('reading real M4A files', () => {
  for (const entry of entries) {
    test(`${entry.file} reads as the manifest says`, async () => {
      const expected = defined(expectedRecord(entry));
      await readsAsExpected(entry, expected);
    });
  }

  test('an MP4 without moov fails with the fixed texts', async () => {
    const name = fixture('null_mp4_no_moov.mp4');
    const err = { code: 'GenericFailure', message: 'Failed to read audio file' };
    await assert.rejects(tf.readTags(name), err);
    await assert.rejects(tf.writeTagsToBuffer(fs.readFileSync(name), { title: 'x' }), err);
    await assert.rejects(tf.clearTagsToBuffer(fs.readFileSync(name)), err);
    await assert.rejects(tf.readCoverImageFromFile(name), err);
  });
});

// ---- writing ---------------------------------------------------------------

const JPEG = fs.readFileSync(path.join(fixtures, 'images', 'baseline.jpg'));
// Every picture of an MP4 file is a front cover, so a single image replaces them all.
const READ_BACK = { ...RECORD, image: { data: PNG, picType: 'CoverFront', mimeType: 'image/png' } };
READ_BACK.allImages = [READ_BACK.image];

const MUTAGEN_SCRIPT = `
import sys, json, hashlib
from mutagen.mp4 import MP4, MP4FreeForm
m = MP4(sys.argv[1])
out = None
if m.tags is not None:
    out = {}
    for k, v in m.tags.items():
        if k == 'covr':
            out[k] = [{'format': int(c.imageformat), 'sha256': hashlib.sha256(bytes(c)).hexdigest()} for c in v]
        elif k in ('trkn', 'disk'):
            out[k] = [list(x) for x in v]
        elif isinstance(v, bool):
            out[k] = v
        else:
            out[k] = [bytes(x).decode() if isinstance(x, MP4FreeForm) else x for x in v]
print(json.dumps(out))
`;
function mutagen(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_SCRIPT, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
const MUTAGEN_SEES = {
  '©nam': [RECORD.title], '©ART': ['Ann'], '----:com.apple.iTunes:ARTISTS': ['Ann, Bob'], '©alb': [RECORD.album],
  '©day': ['2024'], '©gen': ['Ambient'], trkn: [[5, 9]], disk: [[2, 3]], aART: ['Cat, Dan'], '©cmt': [RECORD.comment],
  covr: [{ format: 14, sha256: sha256(PNG) }],
};


// The item-list atoms that no field writes come back as they were stored.
const FIELD_ATOMS = new Set(['©nam', '©ART', '©alb', '©day', '©gen', 'gnre', 'trkn', 'disk', 'aART', '©cmt', 'covr',
  '----:com.apple.iTunes:ARTISTS']);
function keyOf(atom) {
  const type = atom.bytes.toString('latin1', 4, 8);
  if (type !== '----') return type;
  const parts = atoms(atom.bytes, 8, atom.size);
  const text = (t) => parts.find((p) => p.path === t)?.bytes.toString('utf8', 12);
  return `----:${text('mean')}:${text('name')}`;
}
function untouchedAtoms(bytes) {
  // Saving puts them first, so only their order may change.
  return ilstChildren(bytes).filter((a) => !FIELD_ATOMS.has(keyOf(a))).map((a) => a.bytes.toString('hex')).sort();
}

suite('writing real M4A files', () => {
  for (const entry of entries) {
    test(`${entry.file}: write, read back, decode, other reader agrees`, async (t) => {
      const dir = tempDir(t, 'mp4');
      const file = copyOf(dir, entry.file);
      const original = fs.readFileSync(file);

      const input = Buffer.from(original);
      const fromBuffer = await tf.writeTagsToBuffer(input, RECORD);
      assert.deepEqual(input, original, 'the caller\'s bytes changed');
      await tf.writeTags(file, RECORD);
      const written = fs.readFileSync(file);
      assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');

      assert.deepEqual(await tf.readTags(file), READ_BACK);
      assert.deepEqual(await tf.readTagsFromBuffer(written), READ_BACK);
      assert.deepEqual(await tf.writeTagsToBuffer(written, RECORD), written, 'a second identical write changed bytes');
      assert.deepEqual(untouchedAtoms(written), untouchedAtoms(original), 'an atom no field holds changed');

      if (hasFfmpeg) assert.equal(decodeErrors(file), '', 'written file no longer decodes cleanly');
      if (hasMutagen) assert.deepEqual(pick(mutagen(file), Object.keys(MUTAGEN_SEES)), MUTAGEN_SEES);
    });
  }

  test('a title write keeps gapless, normalisation and identifier atoms byte for byte', async () => {
    const original = fs.readFileSync(fixture('m4a_freeform_set_aside.m4a'));
    const written = await tf.writeTagsToBuffer(original, { title: 'Another title' });
    const kept = (bytes) => ilstChildren(bytes).filter((a) => keyOf(a) !== '©nam').map((a) => a.bytes.toString('hex'));
    const before = kept(original);
    // iTunSMPB, iTunNORM, MusicBrainz (listed and unlisted), Acoustid, ©pub, purd, tmpo, ©ART, cpil.
    assert.equal(before.length, 10);
    assert.deepEqual(new Set(kept(written)), new Set(before));
    assert.equal(written.length, original.length, 'the free atom behind the list absorbed the change');
    if (hasMutagen) {
      const seen = mutagen(fixture('m4a_freeform_set_aside.m4a'));
      const after = (() => {
        const f = path.join(os.tmpdir(), `tagforge-mp4-${process.pid}.m4a`);
        fs.writeFileSync(f, written);
        try { return mutagen(f); } finally { fs.rmSync(f); }
      })();
      assert.deepEqual({ ...after, '©nam': seen['©nam'] }, seen);
    }
  });

  test('flags go back as one byte of type 21, several values as several data atoms', async () => {
    for (const name of ['m4a_freeform_set_aside.m4a', 'm4a_atomicparsley.m4a']) {
      const written = await tf.writeTagsToBuffer(fs.readFileSync(fixture(name)), { album: 'x' });
      const cpil = ilstChildren(written).find((a) => keyOf(a) === 'cpil');
      assert.ok(cpil, name);
      // size 25: header, data header (version 0, type 21, locale 0), one byte 1
      assert.equal(cpil.bytes.subarray(8).toString('hex'), '00000011646174610000001500000000' + '01', name);
    }
    const written = await tf.writeTagsToBuffer(fs.readFileSync(fixture('m4a_tags_covers.m4a')), { title: 'x' });
    const artists = ilstChildren(written).find((a) => keyOf(a) === '----:com.apple.iTunes:ARTISTS');
    assert.equal(atoms(artists.bytes, 8, artists.size).filter((p) => p.path === 'data').length, 2);
    assert.deepEqual((await tf.readTagsFromBuffer(written)).artists, ['Mara Quinlan', 'Tobias Wren']);
  });

  test('several pictures go into one covr atom, one data atom each, in order', async (t) => {
    const written = await tf.writeTagsToBuffer(fs.readFileSync(fixture('m4a_faststart.m4a')), {
      allImages: [{ data: JPEG, picType: 'CoverFront', mimeType: 'image/jpeg' },
        { data: PNG, picType: 'CoverBack', mimeType: 'image/png' }],
    });
    const covr = ilstChildren(written).filter((a) => keyOf(a) === 'covr');
    assert.equal(covr.length, 1);
    assert.equal(atoms(covr[0].bytes, 8, covr[0].size).length, 2);
    assert.deepEqual((await tf.readTagsFromBuffer(written)).allImages.map((i) => [i.mimeType, sha256(i.data)]),
      [['image/jpeg', sha256(JPEG)], ['image/png', sha256(PNG)]]);
    if (hasMutagen) {
      const file = path.join(tempDir(t, 'mp4'), 'two.m4a');
      fs.writeFileSync(file, written);
      assert.deepEqual(mutagen(file).covr, [{ format: 13, sha256: sha256(JPEG) }, { format: 14, sha256: sha256(PNG) }]);
    }
  });

  test('a fragmented file still seeks through its index after the moov grew', async (t) => {
    const original = fs.readFileSync(fixture('m4a_fragmented_mfra.m4a'));
    const written = await tf.writeTagsToBuffer(original, RECORD);
    assert.ok(written.length > original.length);
    const all = atoms(written);
    const moofs = all.filter((a) => a.path === 'moof').map((a) => a.offset);
    assert.equal(moofs.length, 4);
    // tfra version 1: after version, flags, track, field sizes and count, each
    // entry is a 64-bit time, the 64-bit moof offset and three one-byte numbers.
    const tfra = all.find((a) => a.path === 'mfra/tfra');
    assert.equal(tfra.bytes[8], 1);
    const indexed = [];
    for (let i = 0; i < tfra.bytes.readUInt32BE(20); i++) indexed.push(Number(tfra.bytes.readBigUInt64BE(24 + i * 19 + 8)));
    assert.deepEqual(indexed, moofs);
    // Each tfhd's base data offset is where its moof starts (default-base-is-moof writers).
    const bases = all.filter((a) => a.path === 'moof/traf/tfhd').map((a) => Number(a.bytes.readBigUInt64BE(16)));
    assert.deepEqual(bases, moofs);
    if (hasFfmpeg) {
      const file = path.join(tempDir(t, 'mp4'), 'fragmented.m4a');
      fs.writeFileSync(file, written);
      assert.equal(decodeErrors(file, '-use_mfra_for', 'pts', '-ss', '2'), '');
    }
  });

  test('a cover MP4 cannot hold is refused and the file is left as it was', async (t) => {
    const webp = Buffer.concat([Buffer.from('RIFF'), Buffer.from([26, 0, 0, 0]), Buffer.from('WEBPVP8 '), Buffer.alloc(18)]);
    const text = 'Mp4: "Attempted to write an unsupported picture format"';
    const bytes = fs.readFileSync(fixture('m4a_tags_covers.m4a'));
    await assert.rejects(tf.writeCoverImageToBuffer(bytes, webp),
      { message: `Failed to write cover image to buffer: Failed to write audio to buffer: ${text}` });
    const file = copyOf(tempDir(t, 'mp4'), 'm4a_tags_covers.m4a');
    const tiff = Buffer.concat([Buffer.from('II*\0'), Buffer.alloc(16)]);
    await assert.rejects(tf.writeTags(file, { image: { data: tiff, picType: 'CoverFront' } }),
      { message: `Failed to write audio to buffer: ${text}` });
    assert.deepEqual(fs.readFileSync(file), bytes);
  });
});

// ---- clearing and covers ---------------------------------------------------

suite('clearing real M4A files', () => {
  for (const entry of entries) {
    test(`${entry.file}: the item list goes but for gapless and loudness data, hdlr stays, a second clear changes nothing`, async (t) => {
      const file = copyOf(tempDir(t, 'mp4'), entry.file);
      // Players' machine data about the audio stays; gapless playback needs it.
      const playerData = hasMutagen ? Object.fromEntries(Object.entries(mutagen(file) ?? {})
        .filter(([k]) => k.startsWith('----:com.apple.iTunes:iTun'))) : {};
      const fromBuffer = await tf.clearTagsToBuffer(fs.readFileSync(file));
      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, fromBuffer, 'path and Buffer clears differ');
      const kept = Object.keys(playerData).length > 0;
      assert.deepEqual(await tf.readTags(file), kept ? { artists: [], albumArtists: [] } : {});
      assert.deepEqual(await tf.clearTagsToBuffer(cleared), cleared);
      const paths = atoms(cleared).map((a) => a.path);
      assert.equal(paths.includes('moov/udta/meta/ilst'), kept);
      if (atoms(fs.readFileSync(fixture(entry.file))).some((a) => a.path === 'moov/udta/meta')) {
        assert.ok(paths.includes('moov/udta/meta/hdlr'));
      }
      if (hasFfmpeg) assert.equal(decodeErrors(file), '');
      if (hasMutagen) assert.deepEqual(mutagen(file) ?? {}, playerData);
    });
  }
});

suite('covers of real M4A files', () => {
  for (const entry of entries) {
    test(`${entry.file}: a written cover reads back and replaces the old ones`, async (t) => {
      const original = fs.readFileSync(fixture(entry.file));
      const cover = await tf.readCoverImageFromBuffer(original);
      assert.equal(cover && sha256(cover), entry.pictures[0]?.sha256 ?? null, 'the first covr picture is the cover');
      const { bytes } = await coverRoundTrip(t, entry.file, 'mp4', original);
      assert.equal((await tf.readTagsFromBuffer(bytes)).allImages.length, 1);
    });
  }
});
