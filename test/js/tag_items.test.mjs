// SPDX-License-Identifier: MIT
// readTagItems / writeTagItems: every generic key of the key table in every
// primary tag format, read back by us and by mutagen under the name it
// gives the field; deleting; keys outside the table byte for byte; what a
// format cannot hold refused with the file left alone; files of other
// taggers; ratings and lyrics; the argument errors.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { tf, fixture, hasMutagen, tempDir, copyOf } from './support/fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { keyTable } = require('../../scripts/item_keys.js');

const TABLE = keyTable();
const items = (name) => path.join('items', name);

/// What mutagen reads from each file: {file: {key: [texts]}}.
function mutagenRead(files) {
  const r = spawnSync('/usr/bin/python3', [path.join(here, 'support', 'mutagen_dump.py'), ...files],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// The primary formats, each with a fixture whose tag already holds the
// basic fields, and how mutagen names the key a field is stored under.
const FORMATS = [
  {
    format: 'ID3v2', column: 'id3v2', file: 'mp3_id3v24.mp3',
    // Frames by identifier (COMM, USLT, POPM, URL frames add ":" and more),
    // user-defined texts as TXXX with their description.
    // A description of four characters is marked "TXXX:" in the table.
    names: (stored) => (stored.length === 4 ? (k) => k === stored || k.startsWith(`${stored}:`)
      : (k) => k === (stored.startsWith('TXXX:') ? stored : `TXXX:${stored}`)),
  },
  { format: 'APE', column: 'ape', file: 'wavpack_ape.wv', names: (stored) => (k) => k.toLowerCase() === stored.toLowerCase() },
  { format: 'Vorbis comments', column: 'vorbis', file: 'flac_mutagen.flac', names: (stored) => (k) => k === stored.toLowerCase() },
  { format: 'MP4 item list', column: 'mp4', file: 'm4a_tags_covers.m4a', names: (stored) => (k) => k === stored },
];

// Keys whose number and total share one stored value ("3/12").
const pairPart = (field) => (/Number$/.test(field) ? 0 : /Total$/.test(field) ? 1 : null);
const isPair = (rows, row, column) => pairPart(row.field) !== null &&
  rows.some((r) => r !== row && r[column] === row[column] && pairPart(r.field) !== null);

/// The key a written field reads back as: its own, except where two keys
/// share a stored key outside the number pairs and the later row reads it.
function readBackField(row, column) {
  if (isPair(TABLE, row, column)) return row.field;
  // The pairs of an ID3v2 involvement list carry their role.
  if (column === 'id3v2' && row[column] === 'TIPL') return row.field;
  const same = TABLE.filter((r) => r[column] !== null && r[column].toLowerCase() === row[column].toLowerCase());
  return same[same.length - 1].field;
}

// Values to try in turn: a text, then what a key of numbers, flags or time
// stamps takes; a format refuses a value of the wrong kind with its reason.
const CANDIDATES = (field) => [`${field} value ü`, '2021-03-04T05:06', '7', '1'];

async function writeOne(bytes, field) {
  for (const value of CANDIDATES(field)) {
    try {
      return { value, out: await tf.writeTagItemsToBuffer(bytes, { items: { [field]: [value] } }) };
    } catch (e) {
      if (!/^Failed to write tag items: .* cannot hold that /.test(e.message)) throw e;
    }
  }
  throw new Error(`no value of ${field} was taken`);
}

// Reading musician credits from a TMCL frame is another change's; until then
// the frame reads back set aside, and mutagen takes the text for a list of
// pairs.
const NOT_YET = new Set(['ID3v2 musicianCredits']);
// The key table stores a work in ID3v2 as a frame "WORK", which no other
// tagger writes or mutagen reads (they use TXXX:WORK, or TIT1).
const MUTAGEN_MISSES = new Set(['ID3v2 work']);

suite('every key of the key table in every primary format', () => {
  for (const f of FORMATS) {
    test(`${f.format}: each key it holds reads back from us and from mutagen; the others are refused`, async (t) => {
      const bytes = fs.readFileSync(fixture(f.file));
      const dir = tempDir(t, 'items-table');
      const written = [];
      for (const row of TABLE) {
        if (row[f.column] === null) {
          await assert.rejects(tf.writeTagItemsToBuffer(bytes, { items: { [row.field]: ['x'] } }),
            { code: 'GenericFailure', message: `Failed to write tag items: ${f.format} cannot hold ${row.field}` });
          continue;
        }
        if (NOT_YET.has(`${f.format} ${row.field}`)) continue;
        const { value, out } = await writeOne(bytes, row.field);
        const read = await tf.readTagItemsFromBuffer(out);
        assert.deepEqual(read.items[readBackField(row, f.column)], [value], `${row.field} read back by us`);
        const file = path.join(dir, `${row.field}${path.extname(f.file)}`);
        fs.writeFileSync(file, out);
        written.push({ row, value, file });
      }
      if (!hasMutagen) return t.skip('no mutagen');
      const seen = mutagenRead(written.map((w) => w.file));
      for (const { row, value, file } of written) {
        if (MUTAGEN_MISSES.has(`${f.format} ${row.field}`)) continue;
        const stored = row[f.column];
        const keys = Object.keys(seen[file]).filter(f.names(stored));
        assert.equal(keys.length, 1, `mutagen names ${row.field} as ${stored}: ${JSON.stringify(seen[file])}`);
        let values = seen[file][keys[0]].map((v) => v.replace(/^(\d{4}-\d\d-\d\d) /, '$1T'));
        if (isPair(TABLE, row, f.column)) values = values.map((v) => v.split('/')[pairPart(row.field)]);
        // The "role:name" of an involvement list: the name.
        if (stored === 'TIPL' || stored === 'TMCL') values = values.map((v) => v.slice(v.indexOf(':') + 1));
        assert.ok(values.includes(value), `mutagen reads ${row.field} as ${stored}: ${JSON.stringify(values)}`);
      }
    });
  }
});

suite('files of other taggers read under the names those tools give the fields', () => {
  const BASIC = {
    title: ['Items'], composer: ['Clara Voss', 'Jonas Lind'], conductor: ['Ines Moreau'], isrc: ['GBAYE0000001'],
    mood: ['Calm'], titleSortOrder: ['Items, The'], compilationFlag: ['1'], catalogueNumber: ['QR-0042'],
    musicBrainzReleaseId: ['0f2b7c3e-1d2b-4c1e-8f7a-0b3c5d7e9f10'], replayGainTrackGain: ['-6.50 dB'],
    musicBrainzRecordingId: ['6a1f7c3e-9d2b-4c1e-8f7a-0b3c5d7e9f10'], lyrics: ['First verse'], comment: ['A comment'],
    label: ['Quay Records'], language: ['eng'], contentGroup: ['Evening'],
  };
  const cases = [
    {
      file: 'mutagen.mp3',
      items: { ...BASIC, integerBpm: ['120'], initialKey: ['Am'], encodedBy: ['Encoder Person'], popularimeter: ['196'],
        recordingDate: ['2021-03-04'], originalReleaseDate: ['1999'], trackArtistUrl: ['http://example.org/artist'] },
      other: { 'MY FIELD': ['one', 'two'], TPRO: ['2021 Quay Records'] },
      ratings: [{ rating: 196, email: 'Windows Media Player 9 Series', counter: 7 }],
      lyrics: [{ text: 'First verse', language: 'eng', description: '' }],
    },
    {
      // KEY, ORGANIZATION and ENCODED-BY are other names of INITIALKEY, LABEL and ENCODEDBY.
      file: 'mutagen.flac',
      items: { ...BASIC, bpm: ['120.5'], initialKey: ['Am'], encodedBy: ['Encoder Person'], popularimeter: ['80'],
        recordingDate: ['2021-03-04'], originalReleaseDate: ['1999'], encoderSoftware: ['Mutagen 1.46.0'] },
      other: { MYFIELD: ['one', 'two'] },
      ratings: [{ rating: 80 }],
      lyrics: [{ text: 'First verse' }],
    },
    {
      file: 'mutagen.m4a',
      items: { ...BASIC, integerBpm: ['120'], initialKey: ['Am'], popularimeter: ['80'], recordingDate: ['2021-03-04'],
        movementNumber: ['2'], movementTotal: ['4'], parentalAdvisory: ['2'] },
      other: { '----:com.apple.iTunes:MY FIELD': ['one', 'two'], '©pub': ['Quay Records'] },
      ratings: [{ rating: 80 }],
      lyrics: [{ text: 'First verse' }],
    },
    {
      file: 'mutagen.wv',
      items: { ...BASIC, encodedBy: ['Encoder Person'], year: ['2021'] },
      other: { 'MY FIELD': ['one', 'two'] },
      ratings: [],
      lyrics: [{ text: 'First verse' }],
    },
    {
      file: 'ffmpeg.mp3',
      items: { title: ['Items'], composer: ['Clara Voss'], albumArtist: ['The Quay Ensemble'], label: ['Quay Records'],
        language: ['eng'], copyrightMessage: ['2021 Quay'], encodedBy: ['Encoder Person'] },
      other: { 'MY FIELD': ['one'] },
    },
    {
      // ffmpeg keeps its own lower-case names: "publisher", "encoded_by", "my field".
      file: 'ffmpeg.flac',
      items: { title: ['Items'], composer: ['Clara Voss'], albumArtist: ['The Quay Ensemble'], publisher: ['Quay Records'],
        language: ['eng'], copyrightMessage: ['2021 Quay'], encodedBy: ['Encoder Person'], encoderSoftware: ['ffmpeg'] },
      other: { 'MY FIELD': ['one'] },
    },
    {
      file: 'ffmpeg.m4a',
      items: { title: ['Items'], albumArtist: ['The Quay Ensemble'], composer: ['Clara Voss'],
        copyrightMessage: ['2021 Quay'], contentGroup: ['Evening'], lyrics: ['First verse'], compilationFlag: ['1'] },
      other: {},
    },
    {
      file: 'metaflac.flac',
      items: { title: ['Items'], composer: ['Clara Voss', 'Jonas Lind'], trackArtistSortOrder: ['Quinlan, Mara'],
        trackTotal: ['12'], encoderSoftware: ['reference libFLAC 1.4.2 20221022'] },
      other: { MYFIELD: ['one'] },
    },
  ];
  for (const c of cases) {
    test(c.file, async () => {
      const read = await tf.readTagItems(fixture(items(c.file)));
      assert.deepEqual(read.items, c.items);
      assert.deepEqual(read.other, c.other);
      if (c.ratings) assert.deepEqual(read.ratings, c.ratings);
      if (c.lyrics) assert.deepEqual(read.lyrics, c.lyrics);
      assert.deepEqual(await tf.readTagItemsFromBuffer(fs.readFileSync(fixture(items(c.file)))), read);
    });
  }
});

// The four primary formats as mutagen's files of the items folder.
const TAGGED = [
  { format: 'ID3v2', file: 'mutagen.mp3', other: 'MY FIELD', mutagenOther: 'TXXX:MY FIELD', composer: 'TCOM' },
  { format: 'APE', file: 'mutagen.wv', other: 'MY FIELD', mutagenOther: 'MY FIELD', composer: 'Composer' },
  { format: 'Vorbis comments', file: 'mutagen.flac', other: 'MYFIELD', mutagenOther: 'myfield', composer: 'composer' },
  {
    format: 'MP4 item list', file: 'mutagen.m4a', other: '----:com.apple.iTunes:MY FIELD',
    mutagenOther: '----:com.apple.iTunes:MY FIELD', composer: '©wrt',
  },
];

suite('writing', () => {
  test('the keys given take their values in order, [] deletes a key, and nothing else changes', async (t) => {
    const dir = tempDir(t, 'items-delete');
    const files = [];
    for (const f of TAGGED) {
      const bytes = fs.readFileSync(fixture(items(f.file)));
      const before = await tf.readTagItemsFromBuffer(bytes);
      const set = await tf.writeTagItemsToBuffer(bytes, { items: { composer: ['Zed', 'Amy'] } });
      const afterSet = await tf.readTagItemsFromBuffer(set);
      assert.deepEqual(afterSet.items.composer, ['Zed', 'Amy'], f.format);
      assert.deepEqual({ ...afterSet.items, composer: undefined }, { ...before.items, composer: undefined }, f.format);
      assert.deepEqual(afterSet.other, before.other, f.format);
      const deleted = await tf.writeTagItemsToBuffer(set, { items: { composer: [] }, other: { [f.other]: [] } });
      const afterDelete = await tf.readTagItemsFromBuffer(deleted);
      assert.equal('composer' in afterDelete.items, false, f.format);
      assert.equal(f.other in afterDelete.other, false, f.format);
      assert.deepEqual(afterDelete.ratings, before.ratings, f.format);
      // Pictures stay too.
      assert.deepEqual((await tf.readTagsFromBuffer(deleted)).allImages, (await tf.readTagsFromBuffer(bytes)).allImages);
      fs.writeFileSync(path.join(dir, f.file), deleted);
      files.push(f);
    }
    if (!hasMutagen) return t.skip('no mutagen');
    const seen = mutagenRead(files.map((f) => path.join(dir, f.file)));
    for (const f of files) {
      const keys = Object.keys(seen[path.join(dir, f.file)]);
      assert.equal(keys.includes(f.composer), false, `${f.format}: ${keys}`);
      assert.equal(keys.includes(f.mutagenOther), false, `${f.format}: ${keys}`);
    }
  });

  test('other keys take any text exactly, and a save of other fields leaves their bytes as they were', async (t) => {
    const texts = ['  spaced  ', 'a=b; c:d', 'emoji 🎵 and ünïcödé', '', 'x'.repeat(3000)];
    const dir = tempDir(t, 'items-other');
    for (const f of TAGGED) {
      const bytes = fs.readFileSync(fixture(items(f.file)));
      const out = await tf.writeTagItemsToBuffer(bytes, { other: { [f.other]: texts } });
      assert.deepEqual((await tf.readTagItemsFromBuffer(out)).other[f.other], texts, f.format);
      fs.writeFileSync(path.join(dir, f.file), out);
      // The stored key as it was read: the bytes between its first and last
      // value's text, found again after a write of another key.
      const first = out.indexOf(Buffer.from('  spaced  '));
      const last = out.indexOf(Buffer.from('x'.repeat(3000))) + 3000;
      const stored = out.subarray(first, last);
      const again = await tf.writeTagItemsToBuffer(out, { items: { title: ['Another'] } });
      assert.ok(again.indexOf(stored) >= 0, `${f.format}: the other key's bytes are written back as they were`);
      // Writing back what was read changes nothing.
      const read = await tf.readTagItemsFromBuffer(out);
      assert.deepEqual(await tf.writeTagItemsToBuffer(out, { items: read.items, other: read.other }), out, f.format);
    }
    if (!hasMutagen) return t.skip('no mutagen');
    const seen = mutagenRead(TAGGED.map((f) => path.join(dir, f.file)));
    for (const f of TAGGED) assert.deepEqual(seen[path.join(dir, f.file)][f.mutagenOther], texts, f.format);
  });

  test('other keys go where each format keeps keys of its own', async (t) => {
    const cases = [
      { file: 'mp3_id3v24.mp3', key: 'My Key', mutagen: 'TXXX:My Key' },
      { file: 'mp3_id3v24.mp3', key: 'TPRO', mutagen: 'TPRO' },
      { file: 'flac_mutagen.flac', key: 'My Key', mutagen: 'my key' },
      { file: 'wavpack_ape.wv', key: 'My Key', mutagen: 'My Key' },
      { file: 'm4a_tags_covers.m4a', key: 'My Key', read: '----:com.apple.iTunes:My Key', mutagen: '----:com.apple.iTunes:My Key' },
      { file: 'm4a_tags_covers.m4a', key: '----:org.example:Key', mutagen: '----:org.example:Key' },
      { file: 'm4a_tags_covers.m4a', key: '©pub', mutagen: '©pub' },
    ];
    const dir = tempDir(t, 'items-other-keys');
    const files = [];
    for (const [i, c] of cases.entries()) {
      const out = await tf.writeTagItemsToBuffer(fs.readFileSync(fixture(c.file)), { other: { [c.key]: ['v1', 'v2'] } });
      assert.deepEqual((await tf.readTagItemsFromBuffer(out)).other, { [c.read ?? c.key]: ['v1', 'v2'] }, c.key);
      const file = path.join(dir, `${i}-${c.file}`);
      fs.writeFileSync(file, out);
      files.push(file);
    }
    if (!hasMutagen) return t.skip('no mutagen');
    const seen = mutagenRead(files);
    cases.forEach((c, i) => assert.deepEqual(seen[files[i]][c.mutagen], ['v1', 'v2'], c.key));
  });

  test('a stored key named like a property of every object is a key of its own', async () => {
    const flac = fs.readFileSync(fixture('flac_mutagen.flac'));
    const out = await tf.writeTagItemsToBuffer(flac, { other: { ['__proto__']: ['x'], constructor: ['y'] } });
    const { other } = await tf.readTagItemsFromBuffer(out);
    assert.equal(Object.getPrototypeOf(other), Object.prototype);
    assert.deepEqual(Object.entries(other), [['__proto__', ['x']], ['constructor', ['y']]]);
  });

  test('a large Buffer reads as its file does, a tag past the first part included', async (t) => {
    // 20 MB of MPEG audio behind an ID3v2 tag of 2 MB: more than a read of
    // a large Buffer is given at first.
    const sample = fs.readFileSync(fixture('mp3_id3v24.mp3'));
    const frames = sample.subarray(10 + ((sample[6] << 21) | (sample[7] << 14) | (sample[8] << 7) | sample[9]));
    const audio = Buffer.concat(Array.from({ length: Math.ceil((20 << 20) / frames.length) }, () => frames));
    const big = await tf.writeTagItemsToBuffer(audio, { items: { composer: ['Zed'] }, other: { BIG: ['x'.repeat(2 << 20)] } });
    const file = path.join(tempDir(t, 'items-large'), 'large.mp3');
    fs.writeFileSync(file, big);
    const read = await tf.readTagItemsFromBuffer(big);
    assert.deepEqual(read.items.composer, ['Zed']);
    assert.equal(read.other.BIG[0].length, 2 << 20);
    assert.deepEqual(read, await tf.readTagItems(file));
  });

  test('what the primary format cannot hold is refused with its reason, and the file stays as it was', async (t) => {
    const cases = [
      ['mp3_id3v24.mp3', { items: { showName: ['x'] } }, 'ID3v2 cannot hold showName'],
      ['mp3_id3v24.mp3', { items: { title: ['kept'], mediaKind: ['x'] } }, 'ID3v2 cannot hold mediaKind'],
      ['mp3_id3v24.mp3', { other: { ABCD: ['x'] } }, 'ID3v2 cannot hold the other key "ABCD"'],
      ['mp3_id3v24.mp3', { other: { TIT2: ['x'] } }, 'ID3v2 keeps "TIT2" for title: write it as that item'],
      ['mp3_id3v24.mp3', { items: { popularimeter: ['300'] } }, 'ID3v2 cannot hold that popularimeter: not a whole number from 0 to 255'],
      ['mp3_id3v24.mp3', { items: { recordingDate: ['yesterday'] } },
        'ID3v2 cannot hold that recordingDate: not a time stamp such as 2024-05-17T08:30:00'],
      ['mp3_id3v24.mp3', { items: { trackNumber: ['1', '2'] } }, 'ID3v2 holds one trackNumber'],
      ['mp3_id3v24.mp3', { items: { trackNumber: ['1/2'] } }, 'ID3v2 cannot hold that trackNumber: not a whole number'],
      ['mp3_id3v24.mp3', { items: { title: ['a\0b'] } }, 'ID3v2 cannot hold that title: a NUL character separates values there'],
      ['mp3_id3v24.mp3', { items: { trackArtistUrl: ['http://example.org/€'] } },
        'ID3v2 cannot hold that trackArtistUrl: a URL there holds Latin-1 characters only'],
      ['mp3_id3v24.mp3', { ratings: [{ rating: 2.5 }] }, 'ID3v2 cannot hold that rating: not a whole number from 0 to 255'],
      ['mp3_id3v24.mp3', { lyrics: [{ text: 'x', language: 'english' }] },
        'ID3v2 cannot hold that lyrics.language: not three ASCII characters such as "eng"'],
      ['flac_mutagen.flac', { items: { integerBpm: ['120'] } }, 'Vorbis comments cannot hold integerBpm'],
      ['flac_mutagen.flac', { other: { 'A=B': ['x'] } }, 'Vorbis comments cannot hold the other key "A=B"'],
      ['flac_mutagen.flac', { other: { METADATA_BLOCK_PICTURE: ['x'] } },
        'Vorbis comments cannot hold the other key "METADATA_BLOCK_PICTURE"'],
      ['flac_mutagen.flac', { other: { title: ['x'] } }, 'Vorbis comments keeps "title" for title: write it as that item'],
      ['flac_mutagen.flac', { ratings: [{ rating: 1, email: 'me@example.org' }] }, 'Vorbis comments cannot hold ratings.email'],
      ['flac_mutagen.flac', { lyrics: [{ text: 'x', description: 'd' }] }, 'Vorbis comments cannot hold lyrics.description'],
      ['wavpack_ape.wv', { other: { X: ['x'] } }, 'APE cannot hold the other key "X"'],
      ['wavpack_ape.wv', { other: { 'Cover Art (Front)': ['x'] } }, 'APE cannot hold the other key "Cover Art (Front)"'],
      ['wavpack_ape.wv', { ratings: [{ rating: 1 }] }, 'APE cannot hold ratings'],
      ['m4a_tags_covers.m4a', { other: { '----:x': ['x'] } }, 'MP4 item list cannot hold the other key "----:x"'],
      ['m4a_tags_covers.m4a', { other: { MOOD: ['x'] } }, 'MP4 item list keeps "MOOD" for mood: write it as that item'],
      ['m4a_tags_covers.m4a', { items: { trackNumber: ['70000'] } },
        'MP4 item list cannot hold that trackNumber: not a whole number from 0 to 65535'],
      ['m4a_tags_covers.m4a', { items: { integerBpm: ['fast'] } },
        'MP4 item list cannot hold that integerBpm: not a whole number that fits in 16 bits'],
      ['m4a_tags_covers.m4a', { items: { compilationFlag: ['yes'] } }, 'MP4 item list cannot hold that compilationFlag: not 0 or 1'],
    ];
    const dir = tempDir(t, 'items-refused');
    for (const [name, change, why] of cases) {
      const file = copyOf(dir, name);
      const before = fs.readFileSync(file);
      await assert.rejects(tf.writeTagItems(file, change), { code: 'GenericFailure', message: `Failed to write tag items: ${why}` });
      assert.deepEqual(fs.readFileSync(file), before, why);
    }
    // Deleting a key the format has no place for asks for nothing it cannot do.
    const file = copyOf(dir, 'flac_mutagen.flac');
    await tf.writeTagItems(file, { items: { integerBpm: [] } });
  });

  test('ratings keep their e-mail and counter, lyrics their language and description, where the format stores them', async (t) => {
    const mp3 = fs.readFileSync(fixture(items('mutagen.mp3')));
    // A new value of the text view keeps what the text leaves out.
    const restarred = await tf.readTagItemsFromBuffer(await tf.writeTagItemsToBuffer(mp3, { items: { popularimeter: ['255'] } }));
    assert.deepEqual(restarred.ratings, [{ rating: 255, email: 'Windows Media Player 9 Series', counter: 7 }]);
    const dir = tempDir(t, 'items-ratings');
    const cases = [
      {
        file: 'mp3_id3v24.mp3',
        change: { ratings: [{ rating: 200, email: 'me@example.org', counter: 70000 }, { rating: 3 }],
          lyrics: [{ text: 'Erste Strophe', language: 'deu', description: 'v1' }, { text: 'Plain' }] },
        ratings: [{ rating: 200, email: 'me@example.org', counter: 70000 }, { rating: 3, email: '' }],
        lyrics: [{ text: 'Erste Strophe', language: 'deu', description: 'v1' }, { text: 'Plain', language: 'XXX', description: '' }],
        items: { popularimeter: ['200', '3'], lyrics: ['Erste Strophe', 'Plain'] },
        mutagen: { 'POPM:me@example.org': ['200'], 'POPM:': ['3'], 'USLT:v1:deu': ['Erste Strophe'], 'USLT::XXX': ['Plain'] },
      },
      {
        file: 'flac_mutagen.flac',
        change: { ratings: [{ rating: 0.8 }], lyrics: [{ text: 'La', language: 'XXX' }] },
        ratings: [{ rating: 0.8 }],
        lyrics: [{ text: 'La' }],
        items: { popularimeter: ['0.8'], lyrics: ['La'] },
        mutagen: { rating: ['0.8'], lyrics: ['La'] },
      },
      {
        file: 'm4a_tags_covers.m4a',
        change: { ratings: [{ rating: 60 }], lyrics: [] },
        ratings: [{ rating: 60 }],
        lyrics: [],
        items: { popularimeter: ['60'] },
        mutagen: { rate: ['60'] },
      },
    ];
    const files = [];
    for (const c of cases) {
      const out = await tf.writeTagItemsToBuffer(fs.readFileSync(fixture(c.file)), c.change);
      const read = await tf.readTagItemsFromBuffer(out);
      assert.deepEqual(read.ratings, c.ratings, c.file);
      assert.deepEqual(read.lyrics, c.lyrics, c.file);
      for (const [key, values] of Object.entries(c.items)) assert.deepEqual(read.items[key], values, `${c.file} ${key}`);
      const file = path.join(dir, c.file);
      fs.writeFileSync(file, out);
      files.push(file);
    }
    if (!hasMutagen) return t.skip('no mutagen');
    const seen = mutagenRead(files);
    cases.forEach((c, i) => {
      for (const [key, values] of Object.entries(c.mutagen)) assert.deepEqual(seen[files[i]][key], values, `${c.file} ${key}`);
    });
  });

  test('a path write updates the tags the file has besides its primary one, as writeTags does', async (t) => {
    const dir = tempDir(t, 'items-path');
    // Only an ID3v1 tag: the new ID3v2 tag starts with its fields, and the
    // ID3v1 tag shows the new title too.
    const file = copyOf(dir, 'mp3_id3v1_only.mp3');
    const before = await tf.readTags(file);
    await tf.writeTagItems(file, { items: { title: ['New title'], composer: ['Zed'] } });
    const read = await tf.readTagItems(file);
    assert.deepEqual(read.items.title, ['New title']);
    assert.deepEqual(read.items.composer, ['Zed']);
    assert.deepEqual(read.items.album, [before.album]);
    const bytes = fs.readFileSync(file);
    const id3v1 = bytes.subarray(bytes.length - 128);
    assert.equal(id3v1.subarray(0, 3).toString('latin1'), 'TAG');
    assert.equal(id3v1.subarray(3, 33).toString('latin1').replace(/\0+$/, ''), 'New title');
    await assert.rejects(tf.readTagItems(path.join(dir, 'missing.mp3')),
      { code: 'GenericFailure', message: /^Failed to open file: No such file or directory/ });
    await assert.rejects(tf.writeTagItems(path.join(dir, 'missing.mp3'), { items: {} }),
      { code: 'GenericFailure', message: /^Failed to open file: No such file or directory/ });
  });
});

test('arguments that are no item change throw, naming the field', () => {
  const bytes = fs.readFileSync(fixture('mp3_id3v24.mp3'));
  const cases = [
    [null, 'ObjectExpected', 'Failed to convert Null into an object'],
    ['title', 'ObjectExpected', 'Failed to convert String into an object'],
    [{ items: [] }, 'ObjectExpected', 'Failed to convert Array into an object on ApiTagItems.items'],
    [{ items: { composers: ['x'] } }, 'InvalidArg', '`composers` is not an item key on ApiTagItems.items'],
    [{ items: { title: 'x' } }, 'InvalidArg', 'Given napi value is not an array on ApiTagItems.items.title'],
    [{ items: { title: [1] } }, 'StringExpected', 'Failed to convert Number 1 into a string on ApiTagItems.items.title'],
    [{ other: { x: null } }, 'InvalidArg', 'Given napi value is not an array on ApiTagItems.other.x'],
    [{ ratings: [{}] }, 'InvalidArg', 'Missing field `rating` on ApiTagItems.ratings'],
    [{ ratings: [{ rating: '1' }] }, 'NumberExpected', 'Failed to convert String into a number on ApiRating.rating on ApiTagItems.ratings'],
    [{ lyrics: [{ text: 1 }] }, 'StringExpected', 'Failed to convert Number 1 into a string on ApiLyrics.text on ApiTagItems.lyrics'],
    [{ items: { lyrics: [] }, lyrics: [] }, 'InvalidArg', 'Both items.lyrics and lyrics are given on ApiTagItems'],
    [{ items: { popularimeter: ['1'] }, ratings: [] }, 'InvalidArg', 'Both items.popularimeter and ratings are given on ApiTagItems'],
  ];
  for (const [change, code, message] of cases) {
    assert.throws(() => tf.writeTagItemsToBuffer(bytes, change), { code, message }, message);
    assert.throws(() => tf.writeTagItems('song.mp3', change), { code, message }, message);
  }
  assert.throws(() => tf.readTagItems(5), { code: 'StringExpected', message: 'Failed to convert Number 5 into a string' });
  assert.throws(() => tf.readTagItemsFromBuffer('x'), { code: 'InvalidArg' });
});
