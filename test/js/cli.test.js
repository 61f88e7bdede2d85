// SPDX-License-Identifier: MIT
// The command line (bin/tagforge.js) on copies of fixtures: many files in one
// run, files that fail among them (missing, a directory, not audio), covers
// out and in, audio properties, every field by its key, usage errors, exit statuses, and the
// progress line that only a terminal gets.
'use strict';

const { suite, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const tf = require(path.join(root, 'index.js'));
const cli = path.join(root, 'bin', 'tagforge.js');
const fixtures = path.join(root, 'test', 'fixtures');
const png = fs.readFileSync(path.join(fixtures, 'images', 'cover_rgba_600.png'));

const MISSING = 'Failed to open file: No such file or directory (os error 2)';

function tagforge(args, cwd) {
  const r = spawnSync(process.execPath, [cli, ...args], { cwd, encoding: 'utf8', timeout: 60_000 });
  if (r.error) throw r.error;
  return r;
}

const lines = (text) => text.split('\n').filter(Boolean);

// A folder holding copies of fixtures, a folder and a text file, removed
// when the test ends.
function workspace(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const name of ['mp3_id3v24.mp3', 'mp3_id3v23_apic_front_back.mp3', 'aac_adts_id3v24.aac', 'null_text.txt']) {
    fs.copyFileSync(path.join(fixtures, name), path.join(dir, name));
  }
  fs.mkdirSync(path.join(dir, 'folder'));
  return dir;
}

// What the module itself reads, in the CLI's printed form.
async function expectedTags(file) {
  const tags = await tf.readTags(file);
  const picture = ({ data, ...rest }) => ({ ...rest, bytes: data.length });
  if (tags.image) tags.image = picture(tags.image);
  if (tags.allImages) tags.allImages = tags.allImages.map(picture);
  return tags;
}

suite('read', () => {
  test('prints one object per file in the order given; each failure names its file; the others go on', async (t) => {
    const dir = workspace(t);
    const files = ['mp3_id3v24.mp3', 'missing.mp3', 'folder', 'null_text.txt', 'aac_adts_id3v24.aac'];
    const r = tagforge(['read', ...files], dir);
    assert.equal(r.status, 1);
    const out = lines(r.stdout).map((l) => JSON.parse(l));
    assert.deepEqual(out.map((o) => o.file), files);
    assert.deepEqual(out[0].tags, await expectedTags(path.join(dir, files[0])));
    assert.deepEqual(out[4].tags, await expectedTags(path.join(dir, files[4])));
    assert.deepEqual(out.slice(1, 4).map((o) => o.error.message), [MISSING, 'is a directory', 'Failed to read audio file']);
    // stderr is no terminal here: failure lines only, no progress line.
    assert.deepEqual(lines(r.stderr).sort(), [
      `tagforge: folder: is a directory`,
      `tagforge: missing.mp3: ${MISSING}`,
      'tagforge: null_text.txt: Failed to read audio file',
    ]);
  });

  test('all files read: exit status 0, and the tags survive JSON (pictures as their size)', async (t) => {
    const dir = workspace(t);
    const r = tagforge(['read', 'mp3_id3v23_apic_front_back.mp3'], dir);
    assert.equal(r.status, 0, r.stderr);
    const [{ tags }] = lines(r.stdout).map((l) => JSON.parse(l));
    assert.deepEqual(tags, await expectedTags(path.join(dir, 'mp3_id3v23_apic_front_back.mp3')));
    assert.equal(tags.image.picType, 'CoverFront');
  });

  test('--properties adds each file\'s audio properties; a file without them fails alone', async (t) => {
    const dir = workspace(t);
    const files = ['mp3_id3v24.mp3', 'null_text.txt', 'aac_adts_id3v24.aac'];
    const r = tagforge(['read', '--properties', ...files], dir);
    assert.equal(r.status, 1);
    const out = lines(r.stdout).map((l) => JSON.parse(l));
    assert.deepEqual(out[0].properties, await tf.readAudioProperties(path.join(dir, files[0])));
    assert.deepEqual(out[2].properties, await tf.readAudioProperties(path.join(dir, files[2])));
    assert.deepEqual(out[0].tags, await expectedTags(path.join(dir, files[0])));
    assert.deepEqual(out[1].error.message, 'Failed to read audio file');
    // Without the flag there are none.
    assert.equal('properties' in JSON.parse(tagforge(['read', files[0]], dir).stdout), false);
  });

  test('--cover OUT saves the front cover of one file to OUT, of several into the folder OUT', async (t) => {
    const dir = workspace(t);
    const front = await tf.readCoverImageFromFile(path.join(dir, 'mp3_id3v23_apic_front_back.mp3'));

    const one = tagforge(['read', 'mp3_id3v23_apic_front_back.mp3', '--cover', 'front.img'], dir);
    assert.equal(one.status, 0, one.stderr);
    assert.deepEqual(fs.readFileSync(path.join(dir, 'front.img')), front);
    assert.equal(JSON.parse(one.stdout).cover, 'front.img');

    // A file without a front cover says so (cover null) and is no failure.
    const several = tagforge(['read', 'mp3_id3v23_apic_front_back.mp3', 'mp3_id3v24.mp3', '--cover', 'covers'], dir);
    assert.equal(several.status, 0, several.stderr);
    assert.deepEqual(lines(several.stdout).map((l) => JSON.parse(l).cover),
      [path.join('covers', 'mp3_id3v23_apic_front_back.png'), null]);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'covers')), ['mp3_id3v23_apic_front_back.png']);
    assert.deepEqual(fs.readFileSync(path.join(dir, 'covers', 'mp3_id3v23_apic_front_back.png')), front);
  });
});

suite('write and clear', () => {
  test('write sets the given fields and the cover in every file, reporting the one that fails', async (t) => {
    const dir = workspace(t);
    fs.writeFileSync(path.join(dir, 'cover.png'), png);
    const files = ['mp3_id3v24.mp3', 'missing.mp3', 'aac_adts_id3v24.aac'];
    const r = tagforge(['write', ...files, '--title', 'Tide', '--artist', 'A', '--artist', 'B', '--year', '2031',
      '--track', '3/12', '--disc', '/2', '--album-artist', 'Crew', '--comment', '', '--cover', 'cover.png'], dir);
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.deepEqual(lines(r.stderr), [`tagforge: missing.mp3: ${MISSING}`]);
    for (const file of [files[0], files[2]]) {
      const tags = await tf.readTags(path.join(dir, file));
      assert.equal(tags.title, 'Tide', file);
      assert.deepEqual(tags.artists, ['A', 'B'], file);
      assert.equal(tags.year, 2031, file);
      assert.deepEqual(tags.track, { no: 3, of: 12 }, file);
      assert.equal(tags.disc.of, 2, file);
      assert.deepEqual(tags.albumArtists, ['Crew'], file);
      assert.equal(tags.comment, '', file);
      assert.equal(tags.image.mimeType, 'image/png', file);
      assert.deepEqual(tags.image.data, png, file);
    }
    // Fields not given stay as they were.
    assert.equal((await tf.readTags(path.join(dir, files[0]))).album, 'Harbour Lights');
  });

  test('clear takes the tag out of every file; a directory among them fails alone', async (t) => {
    const dir = workspace(t);
    const r = tagforge(['clear', 'mp3_id3v24.mp3', 'folder', 'mp3_id3v23_apic_front_back.mp3'], dir);
    assert.equal(r.status, 1);
    assert.deepEqual(lines(r.stderr), ['tagforge: folder: is a directory']);
    for (const file of ['mp3_id3v24.mp3', 'mp3_id3v23_apic_front_back.mp3']) {
      assert.deepEqual(await tf.readTags(path.join(dir, file)), {}, file);
    }
    assert.equal(tagforge(['clear', 'mp3_id3v24.mp3'], dir).status, 0);
  });

  test('usage errors exit with status 2, name the problem and change no file', async (t) => {
    const dir = workspace(t);
    const before = fs.readFileSync(path.join(dir, 'mp3_id3v24.mp3'));
    const cases = [
      [[], 'no command given'],
      [['tag', 'mp3_id3v24.mp3'], 'unknown command "tag"'],
      [['read'], 'read needs at least one file'],
      [['write', 'mp3_id3v24.mp3'], 'write needs at least one field to set'],
      [['write', 'mp3_id3v24.mp3', '--title'], '--title needs a value'],
      [['write', 'mp3_id3v24.mp3', '--year', '20x'], '--year needs a whole number from 0 to 4294967295, not "20x"'],
      [['write', 'mp3_id3v24.mp3', '--year', '4294967296'], '--year needs a whole number'],
      [['write', 'mp3_id3v24.mp3', '--track', 'three'], '--track needs N, N/M or /M, not "three"'],
      [['write', 'mp3_id3v24.mp3', '--track', '/'], '--track needs N, N/M or /M'],
      [['write', 'mp3_id3v24.mp3', '--cover', 'nope.png'], 'cannot read the cover nope.png'],
      [['read', 'mp3_id3v24.mp3', '--title', 'x'], 'read has no option --title'],
      [['clear', 'mp3_id3v24.mp3', '--cover', 'x'], 'clear has no option --cover'],
      [['write', 'mp3_id3v24.mp3', '--set', 'composer'], '--set needs KEY=VALUE, not "composer"'],
      [['write', 'mp3_id3v24.mp3', '--set', '=x'], '--set needs KEY=VALUE, not "=x"'],
      [['write', 'mp3_id3v24.mp3', '--set', 'mood=x', '--delete', 'mood'], 'mood is both set and deleted'],
      [['write', 'mp3_id3v24.mp3', '--delete', 'mood', '--set', 'mood=x'], 'mood is both set and deleted'],
      [['write', 'mp3_id3v24.mp3', '--set', 'mood=x', '--title', 'T'],
        '--set and --delete go without the other field options and --cover'],
      [['read', 'mp3_id3v24.mp3', '--set', 'mood=x'], 'read has no option --set'],
    ];
    for (const [args, message] of cases) {
      const r = tagforge(args, dir);
      assert.equal(r.status, 2, args.join(' '));
      assert.ok(r.stderr.startsWith(`tagforge: ${message}`), `${args.join(' ')}: ${r.stderr}`);
      assert.equal(r.stdout, '', args.join(' '));
    }
    assert.deepEqual(fs.readFileSync(path.join(dir, 'mp3_id3v24.mp3')), before);
    const help = tagforge(['--help'], dir);
    assert.equal(help.status, 0);
    assert.match(help.stdout, /^usage: tagforge read FILE\.\.\./);
  });

  test('--set and --delete change fields by their generic keys or the file\'s own keys; read --all prints them all', async (t) => {
    const dir = workspace(t);
    const files = ['mp3_id3v24.mp3', 'aac_adts_id3v24.aac'];
    const r = tagforge(['write', ...files, '--set', 'composer=Bach', '--set', 'composer=Anon', '--set', 'MY FIELD=a=b',
      '--delete', 'comment', '--set', 'isrc=GBAYE0000001'], dir);
    assert.equal(r.status, 0, r.stderr);
    const read = tagforge(['read', '--all', ...files], dir);
    assert.equal(read.status, 0, read.stderr);
    const out = lines(read.stdout).map((l) => JSON.parse(l));
    for (const [i, file] of files.entries()) {
      const items = await tf.readTagItems(path.join(dir, file));
      assert.deepEqual(out[i], { file, ...items });
      assert.deepEqual(items.items.composer, ['Bach', 'Anon']);
      assert.deepEqual(items.items.isrc, ['GBAYE0000001']);
      assert.equal('comment' in items.items, false);
      assert.deepEqual(items.other['MY FIELD'], ['a=b']);
    }
    // A key the format cannot hold fails that file, and leaves it alone.
    const before = fs.readFileSync(path.join(dir, files[0]));
    const refused = tagforge(['write', files[0], '--set', 'showName=x'], dir);
    assert.equal(refused.status, 1);
    assert.match(refused.stderr, /mp3_id3v24\.mp3: Failed to write tag items: ID3v2 cannot hold showName/);
    assert.deepEqual(fs.readFileSync(path.join(dir, files[0])), before);
  });

  test('after --, an argument that starts with dashes is a file', (t) => {
    const dir = workspace(t);
    fs.copyFileSync(path.join(dir, 'mp3_id3v24.mp3'), path.join(dir, '--odd.mp3'));
    const r = tagforge(['write', '--title', 'Odd', '--', '--odd.mp3'], dir);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(tagforge(['read', '--', '--odd.mp3'], dir).stdout).tags.title, 'Odd');
  });
});

test('on a terminal, stderr gets a progress line that counts files and failures', (t) => {
  // script(1) gives the command a pseudo-terminal, where the system has one
  // to give (a bare chroot has no /dev/pts).
  if (spawnSync('script', ['-qec', 'true', '/dev/null']).status !== 0) return t.skip('no pseudo-terminal to be had');
  const dir = workspace(t);
  const command = [process.execPath, cli, 'read', 'mp3_id3v24.mp3', 'missing.mp3']
    .map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const r = spawnSync('script', ['-qec', command, '/dev/null'], { cwd: dir, encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 1, r.stdout);
  assert.match(r.stdout, /\r\x1b\[K2\/2 files, 1 failed/);
  assert.match(r.stdout, /tagforge: missing\.mp3: Failed to open file/);
});
