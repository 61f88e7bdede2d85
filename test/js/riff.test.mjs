// SPDX-License-Identifier: MIT
// WAV and AIFF end to end on real files from sox and ffmpeg (PCM WAV, AIFF,
// AIFF-C with "sowt" samples) tagged by mutagen and by hand: every fixture
// reads as its manifest says; writing, clearing and covers round-trip on
// paths and Buffers; the INFO list and the text chunks come back with the
// bytes they had; written files still decode (ffmpeg) and another reader
// (mutagen) sees the ID3v2 chunk that was written.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { copyOf, coverRoundTrip, decodeErrors, fixture, fixtures, hasFfmpeg, hasMutagen, manifest, pick, picturesHashed, PNG, readsAsExpected, RECORD, sha256, tempDir, tf } from './support/fixtures.mjs';


const entries = manifest.filter((e) => e.type === 'Wav' || e.type === 'Aiff');



// ---- the chunks of a file ---------------------------------------------------

// [{ id, offset, size, body }] of the container's chunks, walked as the
// RIFF and IFF conventions say (pad byte after an odd size).
function chunksOf(bytes) {
  const big = bytes.subarray(0, 4).toString('latin1') === 'FORM';
  const u32 = (at) => (big ? bytes.readUInt32BE(at) : bytes.readUInt32LE(at));
  const end = Math.min(8 + u32(4), bytes.length);
  const out = [];
  for (let at = 12; at + 8 <= end;) {
    const size = u32(at + 4);
    out.push({ id: bytes.subarray(at, at + 4).toString('latin1'), offset: at, size, body: bytes.subarray(at + 8, at + 8 + size) });
    at += 8 + size + (size & 1);
  }
  return out;
}

// The secondary tag's stored values as hex of their bytes: INFO items by
// identifier (ITRK is written back as IPRT), text chunks by identifier.
function secondaryOf(bytes) {
  const out = [];
  for (const c of chunksOf(bytes)) {
    if (c.id === 'LIST' && c.body.subarray(0, 4).toString('latin1') === 'INFO') {
      for (let at = 4; at + 8 <= c.body.length;) {
        const id = c.body.subarray(at, at + 4).toString('latin1');
        const size = c.body.readUInt32LE(at + 4);
        let value = c.body.subarray(at + 8, at + 8 + size);
        while (value.length && value[value.length - 1] === 0) value = value.subarray(0, -1);
        out.push(`${id === 'ITRK' ? 'IPRT' : id}=${value.toString('hex')}`);
        at += 8 + size + (size & 1);
      }
    } else if (['NAME', 'AUTH', '(c) ', 'ANNO', 'COMT'].includes(c.id)) {
      out.push(`${c.id}=${c.body.toString('hex')}`);
    }
  }
  return out.sort();
}

// ---- the manifest as an oracle of what readTags must give -----------------

const first = (v) => (Array.isArray(v) ? v[0] : v);
const list = (v) => (v === undefined ? [] : [v].flat().flatMap((s) => s.split(',').map((p) => p.trim())));
function position(v) {
  if (v === undefined) return undefined;
  const [no, of] = first(v).split('/').map((p) => (/^\d+$/.test(p) ? Number(p) : undefined));
  return Object.fromEntries(Object.entries({ no, of }).filter(([, x]) => x !== undefined));
}

// Without an ID3v2 chunk the fields come from the INFO list or text chunks.
function fromSecondary(entry) {
  const info = entry.fields['RIFF INFO'];
  const text = entry.fields['AIFF text'];
  if (!info && !text) return {};
  const f = info ?? {};
  const t = text ?? {};
  const record = info
    ? {
      title: first(f.INAM), artists: f.IART === undefined ? [] : [first(f.IART)], album: first(f.IPRD),
      year: f.ICRD && Number(first(f.ICRD).slice(0, 4)), genre: first(f.IGNR), track: position(f.IPRT ?? f.ITRK),
      albumArtists: [], comment: first(f.ICMT),
    }
    : { title: first(t.NAME), artists: t.AUTH === undefined ? [] : [first(t.AUTH)], albumArtists: [], comment: first(t.COMT ?? t.ANNO) };
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));
}

function expectedRecord(entry) {
  const name = Object.keys(entry.fields).find((k) => k.startsWith('ID3v2'));
  if (!name) return fromSecondary(entry);
  const f = entry.fields[name];
  const comment = Object.keys(f).find((k) => k.startsWith('COMM:'));
  const pictures = entry.pictures.map((p) => ({ data: p.sha256, picType: 'CoverFront', mimeType: p.mime, description: p.description }));
  const record = {
    title: first(f.TIT2), artists: list(f['TXXX:ARTISTS']), album: first(f.TALB),
    year: f.TDRC && Number(first(f.TDRC).slice(0, 4)), genre: first(f.TCON), track: position(f.TRCK),
    albumArtists: list(f.TPE2), comment: comment && first(f[comment]), disc: position(f.TPOS),
  };
  if (pictures.length) Object.assign(record, { image: pictures[0], allImages: pictures });
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));
}


// Which artists a tag without an artist list gives is the record mapping's
// rule, tested with the MPEG family; here only a list is compared.
const listsArtists = (entry) => Object.values(entry.fields).some((f) => 'TXXX:ARTISTS' in f);

suite('reading real WAV and AIFF files', () => {
  for (const entry of entries) {
    test(`${entry.file} reads as the manifest says`, async () => {
      const comparedPart = (record) => (listsArtists(entry) ? record : { ...record, artists: undefined });
      await readsAsExpected(entry, comparedPart(expectedRecord(entry)), (record) => comparedPart(picturesHashed(record)));
    });
  }
});

// ---- writing, clearing, covers ---------------------------------------------

const COVER = { data: PNG, picType: 'CoverFront', mimeType: 'image/png' };

const MUTAGEN_SCRIPT = `
import sys, json, hashlib
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
kind, path = sys.argv[1], sys.argv[2]
f = WAVE(path) if kind == 'Wav' else AIFF(path)
out = None
if f.tags is not None:
    out = {'version': list(f.tags.version)}
    for fr in f.tags.values():
        if fr.FrameID == 'APIC':
            out[fr.HashKey] = {'type': int(fr.type), 'mime': fr.mime, 'sha256': hashlib.sha256(fr.data).hexdigest()}
        elif hasattr(fr, 'text'):
            out[fr.HashKey] = [str(x) for x in fr.text]
print(json.dumps(out))
`;
function mutagen(type, file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_SCRIPT, type, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
const MUTAGEN_ID3 = {
  version: [2, 4, 0], TIT2: [RECORD.title], TPE1: ['Ann'], 'TXXX:ARTISTS': ['Ann, Bob'], TALB: [RECORD.album],
  TDRC: ['2024'], TCON: ['Ambient'], TRCK: ['5/9'], TPOS: ['2/3'], TPE2: ['Cat, Dan'], 'COMM::XXX': [RECORD.comment],
  'APIC:': { type: 3, mime: 'image/png', sha256: sha256(PNG) },
};


// The samples chunk, which no save may touch.
const audioOf = (bytes) => chunksOf(bytes).find((c) => c.id === 'data' || c.id === 'SSND').body;

// What every save leaves: the audio as it was, the secondary tag with its
// bytes, the ID3v2 chunks (if any) as one "ID3 " chunk, the last, at an even
// offset, and the container size matching the file.
function assertSound(bytes, original, { secondaryKept = true } = {}) {
  assert.deepEqual(audioOf(bytes), audioOf(original), 'the audio changed');
  if (secondaryKept) assert.deepEqual(secondaryOf(bytes), secondaryOf(original), 'the INFO list or text chunks changed');
  const chunks = chunksOf(bytes);
  const id3 = chunks.filter((c) => c.id.toLowerCase() === 'id3 ');
  assert.ok(id3.length <= 1, 'more than one ID3v2 chunk');
  if (id3.length) {
    // A WAV file keeps the name it used ("id3 " from some writers); AIFF
    // and a file without one get "ID3 ".
    const before = chunksOf(original).find((c) => c.id.toLowerCase() === 'id3 ');
    const wav = bytes.subarray(0, 4).toString('latin1') === 'RIFF';
    assert.equal(id3[0].id, wav && before ? before.id : 'ID3 ');
    assert.equal(id3[0], chunks[chunks.length - 1], 'the ID3v2 chunk is not the last');
    assert.equal(id3[0].offset % 2, 0);
  }
  const last = chunks[chunks.length - 1];
  assert.equal(last.offset + 8 + last.size + (last.size & 1), bytes.length);
  const size = bytes[0] === 0x46 ? bytes.readUInt32BE(4) : bytes.readUInt32LE(4);
  assert.equal(size + 8, bytes.length);
}

suite('writing real WAV and AIFF files', () => {
  for (const entry of entries) {
    test(`${entry.file}: write, read back, decode, other reader agrees`, async (t) => {
      const file = copyOf(tempDir(t, 'riff'), entry.file);
      const original = fs.readFileSync(file);
      const input = Buffer.from(original);
      const fromBuffer = await tf.writeTagsToBuffer(input, RECORD);
      assert.deepEqual(input, original, 'the caller\'s bytes changed');
      await tf.writeTags(file, RECORD);
      const written = fs.readFileSync(file);
      assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');
      assertSound(written, original, { secondaryKept: false });
      // The INFO list or text chunks in front of the audio never move it.
      const sound = (b) => chunksOf(b).find((c) => c.id === 'data' || c.id === 'SSND');
      const id3First = chunksOf(original).findIndex((c) => c.id.toLowerCase() === 'id3 ');
      if (id3First < 0 || chunksOf(original)[id3First].offset > sound(original).offset) {
        assert.equal(sound(written).offset, sound(original).offset, 'the audio moved');
      }
      // The INFO list or text chunks hold no stale value of a field they share
      // with the ID3v2 chunk: they show once it is gone.
      if (secondaryOf(original).length) {
        const shown = await tf.readTagsFromBuffer(await tf.clearTagsToBuffer(written));
        const held = { title: RECORD.title, album: RECORD.album, year: RECORD.year, genre: RECORD.genre, track: RECORD.track };
        for (const [k, v] of Object.entries(held)) if (k in shown) assert.deepEqual(shown[k], v, k);
        assert.equal(shown.artists[0], RECORD.artists[0]);
        // An AIFF COMT chunk (a program's timed note) stays as it is and reads first.
        if (!secondaryOf(original).some((x) => x.startsWith('COMT='))) assert.equal(shown.comment, RECORD.comment);
        // Items no field names stay.
        const names = (b) => secondaryOf(b).map((x) => x.split('=')[0]);
        for (const id of names(original)) assert.ok(names(written).includes(id), `${id} lost`);
      }

      const expected = { ...RECORD, image: COVER, allImages: [COVER] };
      assert.deepEqual(await tf.readTags(file), expected);
      assert.deepEqual(await tf.writeTagsToBuffer(written, RECORD), written, 'a second identical write changed bytes');
      if (hasFfmpeg) assert.equal(decodeErrors(file), '', 'written file no longer decodes cleanly');
      if (hasMutagen) assert.deepEqual(pick(mutagen(entry.type, file), Object.keys(MUTAGEN_ID3)), MUTAGEN_ID3);
    });
  }
});

test('a WAV file\'s "id3 " chunk is still read by exiftool after a save', async (t) => {
  const file = copyOf(tempDir(t, 'riff'), 'wav_info_before_data_id3_lower.wav');
  await tf.writeTags(file, { title: 'Saved title' });
  const r = spawnSync('exiftool', ['-s3', '-ID3:Title', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'Saved title');
});

suite('clearing real WAV and AIFF files', () => {
  for (const entry of entries) {
    test(`${entry.file}: the ID3v2 chunks go, the INFO list and text chunks stay`, async (t) => {
      const file = copyOf(tempDir(t, 'riff'), entry.file);
      const original = fs.readFileSync(file);
      const fromBuffer = await tf.clearTagsToBuffer(original);
      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, fromBuffer, 'path and Buffer clears differ');
      assertSound(cleared, original);
      assert.ok(!chunksOf(cleared).some((c) => c.id.toLowerCase() === 'id3 '), 'an ID3v2 chunk is left');
      // What is left shows: the INFO list or text chunks.
      const comparedPart = (record) => (listsArtists(entry) ? record : { ...record, artists: undefined });
      assert.deepEqual(comparedPart(await tf.readTags(file)), comparedPart(fromSecondary(entry)));
      if (hasFfmpeg) assert.equal(decodeErrors(file), '');
      if (hasMutagen) assert.equal(mutagen(entry.type, file), null);
    });
  }
});

suite('covers in WAV and AIFF files', () => {
  for (const entry of entries) {
    test(`${entry.file}: a written cover reads back`, async (t) => {
      await coverRoundTrip(t, entry.file, 'riff');
    });
  }
});

// ffmpeg writing a WAV to a pipe cannot go back to fill in its sizes: the
// RIFF and "data" sizes say 0xFFFFFFFF and the samples run to the end of the
// file (made by `ffmpeg -i in.wav -f wav - | cat > wav_streamed_pipe.wav`).
suite('a WAV written to a pipe', () => {
  const name = 'wav_streamed_pipe.wav';
  const samples = (file) =>
    spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 's16le', '-'], { maxBuffer: 1 << 24 }).stdout;

  test('reads, and a save writes the real sizes in front of the same samples', async (t) => {
    const file = copyOf(tempDir(t, 'riff'), name);
    const original = fs.readFileSync(file);
    const originalData = chunksOf(original).find((c) => c.id === 'data');
    assert.equal(original.readUInt32LE(4), 0xffffffff);
    assert.equal(originalData.size, 0xffffffff);
    // It reads as the same file with its real sizes does.
    const real = Buffer.from(original);
    real.writeUInt32LE(real.length - 8, 4);
    real.writeUInt32LE(real.length - originalData.offset - 8, originalData.offset + 4);
    const asReal = await tf.readTagsFromBuffer(real);
    assert.deepEqual(await tf.readTags(file), asReal);
    assert.deepEqual(await tf.readTagsFromBuffer(original), asReal);

    const fromBuffer = await tf.writeTagsToBuffer(original, RECORD);
    await tf.writeTags(file, RECORD);
    const written = fs.readFileSync(file);
    assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');
    assert.equal(written.readUInt32LE(4), written.length - 8);
    const data = chunksOf(written).find((c) => c.id === 'data');
    assert.equal(data.size, original.length - originalData.offset - 8);
    assert.deepEqual(data.body, originalData.body);
    assert.deepEqual(await tf.readTags(file), { ...RECORD, image: COVER, allImages: [COVER] });
    if (hasFfmpeg) {
      assert.equal(decodeErrors(file), '');
      assert.deepEqual(samples(file), samples(fixture(name)));
    }
  });
});
