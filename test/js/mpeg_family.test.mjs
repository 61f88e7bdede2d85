// SPDX-License-Identifier: MIT
// MP3, AAC, Monkey's Audio, WavPack and Musepack end to end on real encoder
// output: every fixture reads as its manifest says; writing, clearing and
// covers round-trip on paths and Buffers; written files still decode
// (ffmpeg) and another reader (mutagen) sees the fields that were written.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { copyOf, coverRoundTrip, decodeErrors, defined, fixture, fixtures, hasFfmpeg, hasMutagen, manifest, pick, PNG, readBack, readsAsExpected, RECORD, sha256, tempDir, tf } from './support/fixtures.mjs';


const PRIMARY = { Mpeg: 'ID3v2', Aac: 'ID3v2', Ape: 'APE', WavPack: 'APE', Mpc: 'APE' };
const entries = manifest.filter((e) => e.type in PRIMARY);



// ---- the manifest as an oracle of what readTags must give -----------------

// The genre numbers these fixtures use; an unknown one fails loudly.
const GENRES = { 8: 'Jazz', 17: 'Rock', 80: 'Folk', 170: 'Leftfield' };
const PIC_TYPES = { 3: 'CoverFront', 4: 'CoverBack' };
const APE_PIC_KEYS = { 'Cover Art (Front)': 'CoverFront', 'Cover Art (Back)': 'CoverBack' };

const first = (v) => (Array.isArray(v) ? v[0] : v);
const list = (v) => (v === undefined ? [] : [v].flat().flatMap((s) => s.split(',').map((p) => p.trim())));
// The list key when the tag has it; else each single artist value whole,
// commas and all.
const artists = (listed, single) => (listed !== undefined ? list(listed) : single === undefined ? [] : [single].flat());
function position(v) {
  if (v === undefined) return undefined;
  const [no, of] = first(v).split('/').map((p) => (/^\d+$/.test(p.trim()) ? Number(p) : undefined));
  const out = {};
  if (no !== undefined) out.no = no;
  if (of !== undefined) out.of = of;
  return Object.keys(out).length ? out : undefined;
}
function genre(v) {
  if (v === undefined) return undefined;
  const m = /^\((\d+)\)|^(\d+)$/.exec(first(v));
  if (!m) return first(v);
  const name = GENRES[m[1] ?? m[2]];
  assert.ok(name, `genre number ${m[1] ?? m[2]} missing from the test's table`);
  return name;
}
const year = (v) => (v === undefined ? undefined : Number(first(v).slice(0, 4)));

function mimeOf(pic) {
  if (pic.mime) return pic.mime.toLowerCase() === 'image/jpg' ? 'image/jpeg' : pic.mime;
  if (pic.image_format) return { PNG: 'image/png', JPG: 'image/jpeg' }[pic.image_format];
  // APE cover items carry no MIME text: it comes from the image bytes.
  return { '.jpg': 'image/jpeg', '.png': 'image/png' }[path.extname(pic.image)];
}

// Without a primary tag the fields come from the first other tag the
// container holds, in its order: ID3v1 comes before APE in an MPEG file.
function fromId3v1(f) {
  return {
    // Empty fields of the fixed layout are no fields.
    title: f.title || undefined, artists: f.artist ? [f.artist] : [], album: f.album || undefined,
    year: year(f.year || undefined), genre: f.genre === undefined ? undefined : genre(String(f.genre)),
    track: f.track ? { no: f.track } : undefined, albumArtists: [], comment: f.comment || undefined,
  };
}

function expectedRecord(entry) {
  const primary = PRIMARY[entry.type];
  // Several leading ID3v2 tags read as one, later frames replacing earlier.
  const names = Object.keys(entry.fields).filter((k) => k.startsWith(primary));
  if (names.length === 0) return entry.fields.ID3v1 ? fromId3v1(entry.fields.ID3v1) : {};
  const f = Object.assign({}, ...names.map((k) => entry.fields[k]));
  const id3 = primary === 'ID3v2';
  const comment = Object.keys(f).find((k) => (id3 ? /^COMM?:/.test(k) : k === 'Comment'));
  const record = {
    title: first(id3 ? f.TIT2 ?? f.TT2 : f.Title),
    artists: artists(id3 ? f['TXXX:ARTISTS'] : f.Artists, id3 ? f.TPE1 ?? f.TP1 : f.Artist),
    album: first(id3 ? f.TALB ?? f.TAL : f.Album),
    year: year(id3 ? f.TDRC ?? f.TYER ?? f.TYE : f.Year),
    genre: genre(id3 ? f.TCON ?? f.TCO : f.Genre),
    track: position(id3 ? f.TRCK ?? f.TRK : f.Track),
    albumArtists: list(id3 ? f.TPE2 ?? f.TP2 : f['Album Artist']),
    comment: comment && first(f[comment]),
    disc: position(id3 ? f.TPOS ?? f.TPA : f.Disc),
  };
  const pictures = entry.pictures
    .filter((p) => p.tag.startsWith(primary))
    .map((p) => ({
      data: p.sha256,
      picType: p.ape_item ? APE_PIC_KEYS[p.ape_item] : PIC_TYPES[p.type],
      mimeType: mimeOf(p),
      description: p.description || undefined,
    }));
  const all = [...pictures.filter((p) => p.picType === 'CoverFront'), ...pictures.filter((p) => p.picType !== 'CoverFront')];
  if (all.length) record.allImages = all;
  if (all[0]?.picType === 'CoverFront') record.image = all[0];
  return record;
}

// A read record with picture bytes replaced by their hash and absent fields
// dropped, so it compares with the manifest's view.

suite('reading real files', () => {
  for (const entry of entries) {
    test(`${entry.file} reads as the manifest says`, async () => {
      const expected = defined(expectedRecord(entry));
      await readsAsExpected(entry, expected);
      const tagged = Object.values(entry.fields).some((f) => ['TPE1', 'TP1', 'Artist'].some((k) => k in f));
      if (tagged && expected.artists) assert.notDeepEqual(expected.artists, [], 'an artist stored is an artist read');
    });
  }

  test('files of these kinds that must not read fail with the fixed text', async () => {
    for (const name of ['null_id3v2_version5.mp3', 'null_id3_zeros2000.mp3']) {
      const err = { code: 'GenericFailure', message: 'Failed to read audio file' };
      await assert.rejects(tf.readTags(fixture(name)), err, name);
      await assert.rejects(tf.writeTags(fixture(name), { title: 'x' }), err, name);
      await assert.rejects(tf.clearTagsToBuffer(fs.readFileSync(fixture(name))), err, name);
    }
  });
});

// ---- writing ---------------------------------------------------------------


// What another reader must find in the primary tag after RECORD was written.
const MUTAGEN_ID3 = {
  TIT2: [RECORD.title], TPE1: ['Ann'], 'TXXX:ARTISTS': ['Ann, Bob'], TALB: [RECORD.album], TDRC: ['2024'],
  TCON: ['Ambient'], TRCK: ['5/9'], TPOS: ['2/3'], TPE2: ['Cat, Dan'], 'COMM::XXX': [RECORD.comment],
  'APIC:': { type: 3, mime: 'image/png', desc: '', sha256: sha256(PNG) },
};
const MUTAGEN_APE = {
  Title: RECORD.title, Artist: 'Ann', Artists: 'Ann, Bob', Album: RECORD.album, Year: '2024', Genre: 'Ambient',
  Track: '5/9', Disc: '2/3', 'Album Artist': 'Cat, Dan', Comment: RECORD.comment,
  // a picture without a description gets a file name for its type, a byte 0, the image
  'Cover Art (Front)': { sha256: sha256(Buffer.concat([Buffer.from('cover.png\0'), PNG])) },
};

const MUTAGEN_SCRIPT = `
import sys, json, hashlib
from mutagen.id3 import ID3, ParseID3v1
from mutagen.apev2 import APEv2, APENoHeaderError
kind, path = sys.argv[1], sys.argv[2]
out = {}
try:
    if kind == 'id3':
        tag = ID3(path, load_v1=False)
        out['version'] = list(tag.version)
        for f in tag.values():
            if f.FrameID == 'APIC':
                out[f.HashKey] = {'type': int(f.type), 'mime': f.mime, 'desc': f.desc, 'sha256': hashlib.sha256(f.data).hexdigest()}
            elif hasattr(f, 'text'):
                out[f.HashKey] = [str(x) for x in f.text]
    elif kind == 'ape':
        for k, v in APEv2(path).items():
            out[k] = {'sha256': hashlib.sha256(v.value).hexdigest()} if v.kind == 1 else str(v)
    else:
        data = open(path, 'rb').read()[-128:]
        frames = ParseID3v1(data) if data[:3] == b'TAG' else None
        out = None if frames is None else {k: [str(x) for x in v.text] for k, v in frames.items()}
except APENoHeaderError:
    out = None
except Exception as e:
    if type(e).__name__ != 'ID3NoHeaderError': raise
    out = None
print(json.dumps(out))
`;
function mutagen(kind, file) {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_SCRIPT, kind, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}


suite('writing real files', () => {
  for (const entry of entries) {
    const primary = PRIMARY[entry.type];
    test(`${entry.file}: write, read back, decode, other reader agrees`, async (t) => {
      const dir = tempDir(t, 'mpeg');
      const file = copyOf(dir, entry.file);
      const original = fs.readFileSync(file);
      const expected = readBack(await tf.readTags(file));

      const input = Buffer.from(original);
      const fromBuffer = await tf.writeTagsToBuffer(input, RECORD);
      assert.deepEqual(input, original, 'the caller\'s bytes changed');
      await tf.writeTags(file, RECORD);
      const written = fs.readFileSync(file);
      assert.deepEqual(written, fromBuffer, 'path and Buffer writes differ');

      assert.deepEqual(await tf.readTags(file), expected);
      assert.deepEqual(await tf.readTagsFromBuffer(written), expected);
      // A second identical write changes nothing.
      assert.deepEqual(await tf.writeTagsToBuffer(written, RECORD), written);

      if (hasFfmpeg) {
        // Some encoder output already upsets ffmpeg (an ID3v1 tag after
        // WavPack blocks); a write must not add complaints of its own.
        const before = decodeErrors(fixture(entry.file));
        if (before === '') assert.equal(decodeErrors(file), '', 'written file no longer decodes cleanly');
        if (primary === 'APE') {
          // An APE cover item without a file name shows as an attachment, not
          // a picture. (ffmpeg does not look for an APE tag in front of ID3v1.)
          const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type:stream_disposition=attached_pic',
            '-of', 'compact', file], { encoding: 'utf8' });
          assert.doesNotMatch(r.stdout, /attachment/);
          if (!entry.file.includes('id3v1')) assert.match(r.stdout, /codec_type=video\|disposition:attached_pic=1/);
        }
      }
      if (hasMutagen) {
        // The other tags the file held take the written fields they can hold,
        // so that no reader shows a stale value; none is created.
        const v1Before = mutagen('id3v1', fixture(entry.file));
        const v1 = mutagen('id3v1', file);
        assert.equal(v1 === null, v1Before === null, 'an ID3v1 tag was created or lost');
        if (v1) assert.deepEqual(pick(v1, ['TPE1', 'TDRC', 'TRCK', 'TCON', 'COMM']),
          { TPE1: ['Ann'], TDRC: ['2024'], TRCK: ['5'], TCON: ['26'], COMM: [RECORD.comment] });
        if (primary === 'ID3v2') {
          const apeBefore = mutagen('ape', fixture(entry.file));
          const ape = mutagen('ape', file);
          assert.equal(ape === null, apeBefore === null, 'an APE tag was created or lost');
          if (ape) assert.deepEqual(pick(ape, ['Title', 'Year', 'Track']), { Title: RECORD.title, Year: '2024', Track: '5/9' });
        }
        if (primary === 'ID3v2') {
          const seen = mutagen('id3', file);
          assert.deepEqual(seen.version, [2, 4, 0]);
          assert.deepEqual(pick(seen, Object.keys(MUTAGEN_ID3)), MUTAGEN_ID3);
        } else {
          assert.deepEqual(pick(mutagen('ape', file), Object.keys(MUTAGEN_APE)), MUTAGEN_APE);
        }
      }
    });
  }

  test('several leading ID3v2 tags become one, and the write wins', async (t) => {
    const file = copyOf(tempDir(t, 'mpeg'), 'mp3_two_id3v2.mp3');
    await tf.writeTags(file, { title: 'Replaced' });
    const read = await tf.readTags(file);
    // Had the second tag stayed, its title would override the new one.
    assert.equal(read.title, 'Replaced');
    assert.equal(read.genre, 'Folk', 'the second tag\'s genre was merged and must survive');
    const bytes = fs.readFileSync(file);
    const size = (bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9];
    assert.notEqual(bytes.subarray(10 + size, 13 + size).toString('latin1'), 'ID3', 'an old tag is left behind');
  });

  test('an ID3v2 tag in front of Monkey\'s Audio is removed at the first save', async () => {
    const original = fs.readFileSync(fixture('ape_synthetic_id3v2.ape'));
    assert.equal(original.subarray(0, 3).toString('latin1'), 'ID3');
    const written = await tf.writeTagsToBuffer(original, { title: 'New' });
    assert.equal(written.subarray(0, 4).toString('latin1'), 'MAC ');
    assert.equal((await tf.readTagsFromBuffer(written)).title, 'New');
  });

  suite('Musepack with an ID3v2 tag holding frames', () => {
    const mpc = fs.readFileSync(fixture('mpc_sv8_ape.mpc'));
    const frame = Buffer.concat([Buffer.from('TIT2'), Buffer.from([0, 0, 0, 3, 0, 0, 3]), Buffer.from('ID')]);
    const id3 = Buffer.concat([Buffer.from('ID3'), Buffer.from([4, 0, 0, 0, 0, 0, frame.length]), frame]);
    const bytes = Buffer.concat([id3, mpc]);
    const refused = 'Attempted to write a tag to a format that does not support it';
    const cases = [
      ['writeTagsToBuffer', () => tf.writeTagsToBuffer(bytes, { title: 'x' }), `Failed to write audio to buffer: ${refused}`],
      ['clearTagsToBuffer', () => tf.clearTagsToBuffer(bytes), `Failed to write audio file: ${refused}`],
      ['writeCoverImageToBuffer', () => tf.writeCoverImageToBuffer(bytes, PNG),
        `Failed to write cover image to buffer: Failed to write audio to buffer: ${refused}`],
    ];
    for (const [name, call, message] of cases) {
      test(`${name} is refused with the fixed text`, async () => {
        await assert.rejects(call(), { code: 'GenericFailure', message });
      });
    }
    test('writeTags is refused and leaves the file as it was', async (t) => {
      const file = path.join(tempDir(t, 'mpeg'), 'id3_in_front.mpc');
      fs.writeFileSync(file, bytes);
      await assert.rejects(tf.writeTags(file, { title: 'x' }), { message: `Failed to write audio to buffer: ${refused}` });
      assert.deepEqual(fs.readFileSync(file), bytes);
    });
  });
});

// ---- clearing and covers ---------------------------------------------------

// The frames of a leading ID3v2.4 tag, bodies as stored.
function id3v24Frames(bytes) {
  const synchsafe = (o) => (bytes[o] << 21) | (bytes[o + 1] << 14) | (bytes[o + 2] << 7) | bytes[o + 3];
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'ID3\x04');
  const end = 10 + synchsafe(6);
  const frames = [];
  for (let o = 10; o + 10 <= end && bytes[o] !== 0; o += 10 + synchsafe(o + 4)) {
    frames.push({ id: bytes.subarray(o, o + 4).toString('latin1'), body: bytes.subarray(o + 10, o + 10 + synchsafe(o + 4)) });
  }
  return frames;
}
function python(script, ...args) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

suite('files tagged by other programs', { skip: !hasMutagen && 'needs python3-mutagen' }, () => {
  test('iTunes machine-data comments are neither the comment nor lost when one is written', async (t) => {
    const file = copyOf(tempDir(t, 'mpeg'), 'mp3_id3v24.mp3');
    python(`
import sys
from mutagen.id3 import ID3, COMM
tags = ID3(sys.argv[1])
tags.delall('COMM')
tags.add(COMM(encoding=0, lang='eng', desc='iTunNORM', text=' 0000021A 00000221 00000F4B 00000FA1'))
tags.add(COMM(encoding=1, lang='eng', desc='iTunSMPB', text=' 00000000 00000210 000007E4 0000000000017A0C'))
tags.save(v2_version=4)`, file);
    const named = (body) => body.includes('iTun') || body.includes(Buffer.from('iTun', 'utf16le'));
    const itunes = (bytes) => id3v24Frames(bytes).filter((f) => f.id === 'COMM' && named(f.body))
      .map((f) => f.body.toString('hex'));
    const before = itunes(fs.readFileSync(file));
    assert.equal(before.length, 2);
    assert.equal('comment' in await tf.readTags(file), false, 'machine data read as the comment');

    await tf.writeTags(file, { comment: 'mine' });
    assert.equal((await tf.readTags(file)).comment, 'mine');
    assert.deepEqual(itunes(fs.readFileSync(file)), before, 'iTunes frames changed');
    const seen = JSON.parse(python(`
import sys, json
from mutagen.id3 import ID3
print(json.dumps({f.HashKey: [str(x) for x in f.text] for f in ID3(sys.argv[1]).getall('COMM')}))`, file));
    assert.deepEqual(seen, {
      'COMM:iTunNORM:eng': [' 0000021A 00000221 00000F4B 00000FA1'],
      'COMM:iTunSMPB:eng': [' 00000000 00000210 000007E4 0000000000017A0C'],
      'COMM::XXX': ['mine'],
    });

    // Clearing takes the tag's fields, not the players' machine data.
    await tf.clearTags(file);
    assert.deepEqual(await tf.readTags(file), { artists: [], albumArtists: [] });
    assert.deepEqual(itunes(fs.readFileSync(file)), before, 'iTunes frames lost by clearing');
  });

  test('a comment write keeps the described comments other programs keep their fields in', async (t) => {
    const file = copyOf(tempDir(t, 'mpeg'), 'mp3_id3v24.mp3');
    python(`
import sys
from mutagen.id3 import ID3, COMM
tags = ID3(sys.argv[1])
tags.delall('COMM')
tags.add(COMM(encoding=3, lang='eng', desc='Songs-DB_Custom1', text='custom value'))
tags.save(v2_version=4)`, file);
    // With no plain comment, the described one stands in.
    assert.equal((await tf.readTags(file)).comment, 'custom value');
    await tf.writeTags(file, { comment: 'mine' });
    assert.equal((await tf.readTags(file)).comment, 'mine');
    await tf.writeTags(file, { comment: 'mine again' });
    const seen = JSON.parse(python(`
import sys, json
from mutagen.id3 import ID3
print(json.dumps({f.HashKey: [str(x) for x in f.text] for f in ID3(sys.argv[1]).getall('COMM')}))`, file));
    assert.deepEqual(seen, { 'COMM:Songs-DB_Custom1:eng': ['custom value'], 'COMM::XXX': ['mine again'] });
  });

  test('a field written over a read-only APE item replaces it; untouched read-only items keep their flags', async (t) => {
    const file = copyOf(tempDir(t, 'mpeg'), 'wavpack_ape.wv');
    python(`
import sys
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
tags['Title'] = 'Locked title'
tags['Album'] = 'Locked album'
tags.save()`, file);
    // Flag both items read-only (bit 0 of the flags in front of the key).
    const bytes = fs.readFileSync(file);
    const flagsOf = (b, key) => b.indexOf(Buffer.from(`${key}\0`, 'latin1')) - 4;
    for (const key of ['Title', 'Album']) bytes.writeUInt32LE(1, flagsOf(bytes, key));
    fs.writeFileSync(file, bytes);

    await tf.writeTags(file, { title: 'New title' });
    const read = await tf.readTags(file);
    assert.deepEqual([read.title, read.album], ['New title', 'Locked album']);
    const written = fs.readFileSync(file);
    assert.equal(written.readUInt32LE(flagsOf(written, 'Title')), 0, 'the replaced item is an ordinary one');
    assert.equal(written.readUInt32LE(flagsOf(written, 'Album')), 1, 'the untouched item lost its flag');
    const seen = JSON.parse(python(`
import sys, json
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
print(json.dumps({k: str(tags[k]) for k in ('Title', 'Album')}))`, file));
    assert.deepEqual(seen, { Title: 'New title', Album: 'Locked album' });
  });

  test('APE items of several values read as lists and keep their values through a save', async (t) => {
    const file = copyOf(tempDir(t, 'mpeg'), 'wavpack_ape.wv');
    const store = `
import sys
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
tags['Album Artist'] = ['AA X', 'AA Y']
tags['Artist'] = ['Tyler, The Creator', 'B']
tags.save()`;
    python(store, file);
    const read = await tf.readTags(file);
    assert.deepEqual([read.artists, read.albumArtists], [['Tyler, The Creator', 'B'], ['AA X', 'AA Y']]);
    await tf.writeTags(file, { title: 'Other' });
    const seen = JSON.parse(python(`
import sys, json
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
print(json.dumps({k: list(tags[k]) for k in ('Album Artist', 'Artist', 'Title')}))`, file));
    assert.deepEqual(seen, { 'Album Artist': ['AA X', 'AA Y'], Artist: ['Tyler, The Creator', 'B'], Title: ['Other'] });
  });
});

suite('clearing real files', () => {
  for (const entry of entries) {
    const primary = PRIMARY[entry.type];
    test(`${entry.file}: the primary tag goes, the others stay`, async (t) => {
      const file = copyOf(tempDir(t, 'mpeg'), entry.file);
      const before = hasMutagen && {
        ape: primary === 'APE' ? null : mutagen('ape', file),
        id3v1: mutagen('id3v1', file),
      };
      const fromBuffer = await tf.clearTagsToBuffer(fs.readFileSync(file));
      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, fromBuffer, 'path and Buffer clears differ');
      // What is left shows: an ID3v1 tag at the end is read once the primary tag is gone.
      const left = entry.fields.ID3v1 ? defined(fromId3v1(entry.fields.ID3v1)) : {};
      assert.deepEqual(defined(await tf.readTags(file)), left);
      if (hasFfmpeg && decodeErrors(fixture(entry.file)) === '') assert.equal(decodeErrors(file), '');
      if (hasMutagen) {
        assert.equal(mutagen(primary === 'ID3v2' ? 'id3' : 'ape', file), null, 'the primary tag is still there');
        if (primary === 'ID3v2') assert.deepEqual(mutagen('ape', file), before.ape, 'the APE tag changed');
        assert.deepEqual(mutagen('id3v1', file), before.id3v1, 'the ID3v1 tag changed');
      }
    });
  }

  test('an APE tag whose items are all read-only survives clearing', async () => {
    const mpc = fs.readFileSync(fixture('mpc_sv8_ape.mpc'));
    // Mark every item of the tag at the end read-only: item flags bit 0.
    const bytes = Buffer.from(mpc);
    const footer = bytes.length - 32;
    assert.equal(bytes.subarray(footer, footer + 8).toString('latin1'), 'APETAGEX');
    const size = bytes.readUInt32LE(footer + 12);
    let at = footer + 32 - size;
    for (let n = bytes.readUInt32LE(footer + 16); n > 0; n--) {
      const len = bytes.readUInt32LE(at);
      bytes.writeUInt32LE(bytes.readUInt32LE(at + 4) | 1, at + 4);
      at = bytes.indexOf(0, at + 8) + 1 + len;
    }
    const cleared = await tf.clearTagsToBuffer(bytes);
    assert.deepEqual(await tf.readTagsFromBuffer(cleared), await tf.readTagsFromBuffer(mpc));
  });
});

suite('covers', () => {
  for (const entry of entries) {
    test(`${entry.file}: a written cover reads back`, async (t) => {
      await coverRoundTrip(t, entry.file, 'mpeg');
    });
  }
});
