// SPDX-License-Identifier: MIT
// The documentation's lists of file types against the one list in
// src/formats/file_types.h (scripts/doc_tables.js): the tree's documents are
// up to date, and the check notices each way a table can fall behind.
'use strict';

const { suite, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { check, checkTypeTable, checkReaderList, writeReaderList } = require('../../scripts/doc_tables.js');
const { fileTypes, readerTargets } = require('../../scripts/file_types.js');

const root = path.join(__dirname, '..', '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const fuzzReadme = fs.readFileSync(path.join(root, 'fuzz', 'README.md'), 'utf8');
const types = fileTypes(root);
const targets = readerTargets(root, types);

test('README.md and fuzz/README.md list the file types of src/formats/file_types.h', () => {
  assert.deepEqual(check(root), []);
});

test('the list is read as the header holds it, and the reader targets as fuzz/CMakeLists.txt makes them', (t) => {
  assert.deepEqual(types.find((x) => x.name === 'WavPack'), { name: 'WavPack', folder: 'wavpack' });
  assert.deepEqual(types.filter((x) => x.folder === 'ogg').map((x) => x.name), ['Opus', 'Vorbis', 'Speex']);
  // WAV and AIFF keep the target they shared, and with it their seeds and dictionary.
  assert.deepEqual(targets.find((x) => x.target === 'read_riff').types, ['Aiff', 'Wav']);
  // The build's own list, where the tests were built (npm test builds them first).
  const built = path.join(root, 'build', 'Release', 'fuzz', 'targets.txt');
  if (!fs.existsSync(built)) return t.skip('no build/Release/fuzz/targets.txt');
  const names = fs.readFileSync(built, 'utf8').split('\n').filter((name) => name.startsWith('read_'));
  assert.deepEqual(names, targets.map((x) => x.target));
});

// A folder's row in the part of README.md between `open` and `close`.
const rowIn = (open, close) => (folder) =>
  readme.slice(readme.indexOf(open), readme.indexOf(close)).split('\n').find((line) => line.startsWith(`| <!-- ${folder} -->`));

suite("README.md's table of file types", () => {
  const row = rowIn('<!-- file-types -->', '<!-- /file-types -->');

  test('a folder of the list without its row is named', () => {
    const without = readme.replace(`${row('mpc')}\n`, '');
    assert.deepEqual(checkTypeTable(without, types), ['README.md: the table of file types has no row for "mpc" (Mpc)']);
    // A new type in a new folder needs a row of its own.
    const more = [...types, { name: 'Dsf', folder: 'dsf' }];
    assert.deepEqual(checkTypeTable(readme, more), ['README.md: the table of file types has no row for "dsf" (Dsf)']);
  });

  test('a row for no folder of the list, twice for one, or without its folder is named', () => {
    const cases = [
      [row('wav'), row('wav').replace('<!-- wav -->', '<!-- riff -->'), [
        'README.md: the table of file types has a row for "riff", which src/formats/file_types.h does not list',
        'README.md: the table of file types has no row for "wav" (Wav)']],
      [row('ogg'), `${row('ogg')}\n${row('ogg')}`, ['README.md: the table of file types has two rows for "ogg"']],
      [row('ogg'), row('ogg').replace('<!-- ogg -->', ''), [
        "README.md: a row of the table of file types does not start with <!-- folder -->: Ogg Vorbis, Ogg Opus, Ogg Speex (`OggS` and the codec's header)",
        'README.md: the table of file types has no row for "ogg" (Opus, Vorbis, Speex)']],
    ];
    for (const [before, after, faults] of cases) assert.deepEqual(checkTypeTable(readme.replace(before, after), types), faults);
  });

  test('without its markers the table is missing', () => {
    assert.deepEqual(checkTypeTable(readme.replace('<!-- file-types -->', ''), types),
      ['README.md: no table of file types between <!-- file-types --> and <!-- /file-types -->']);
  });
});

test("README.md's table of audio properties has a row per folder too", () => {
  const row = rowIn('<!-- audio-properties -->', '<!-- /audio-properties -->');
  const properties = { open: '<!-- audio-properties -->', close: '<!-- /audio-properties -->', name: 'table of audio properties' };
  assert.deepEqual(checkTypeTable(readme, types, properties), []);
  assert.deepEqual(checkTypeTable(readme.replace(`${row('flac')}\n`, ''), types, properties),
    ['README.md: the table of audio properties has no row for "flac" (Flac)']);
});

suite("fuzz/README.md's list of reader targets", () => {
  test('an out-of-date list is named, and writing it makes it current', () => {
    const more = readerTargets(root, [...types, { name: 'Dsf', folder: 'dsf' }]);
    const [fault] = checkReaderList(fuzzReadme, more);
    assert.match(fault, /^fuzz\/README\.md: the list of reader targets is out of date .*`wavpack`, `dsf`$/);
    const rewritten = writeReaderList(fuzzReadme, more);
    assert.deepEqual(checkReaderList(rewritten, more), []);
    assert.match(rewritten, /`ogg`, `wavpack`, `dsf`<!-- \/reader-targets -->/);
    // Only the list changes.
    assert.equal(rewritten.replace(', `dsf`', ''), fuzzReadme);
  });

  test('without its markers the list is missing', () => {
    const bare = fuzzReadme.replace('<!-- /reader-targets -->', '');
    assert.equal(writeReaderList(bare, targets), null);
    assert.deepEqual(checkReaderList(bare, targets),
      ['fuzz/README.md: no list of reader targets between <!-- reader-targets --> and <!-- /reader-targets -->']);
  });
});
