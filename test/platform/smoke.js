// SPDX-License-Identifier: MIT
// A short run of the package on a system where its full test suite does not
// run (Windows under Wine in CI): read, write, clear, covers and audio
// properties on every file type, each through a path and through a Buffer,
// in a folder whose name is not ASCII; the texts of failures; a save while
// another handle has the file open; and a process that exits in the middle
// of a save. Prints one line per check and "N passed, N failed" last; exits
// non-zero when a check failed.
//
// Usage: node test/platform/smoke.js [--expect-binary prebuilds/win32-x64/tagforge.node]
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const fixtures = path.join(root, 'test', 'fixtures');
const tf = require(root);

// One file of each type, with the title it holds.
const FILES = [
  ['Aac', 'aac_adts_id3v24.aac', 'Tidal Stream'],
  ['Aiff', 'aiff_id3.aiff', 'Breakwater'],
  ['Ape', 'ape_synthetic_id3v2.ape', 'Monkey Behind ID3'],
  ['Flac', 'flac_tags_pictures.flac', 'Undertow'],
  ['Mpeg', 'mp3_id3v24.mp3', 'Café Øresund'],
  ['Mp4', 'm4a_tags_covers.m4a', 'Salt Road'],
  ['Mpc', 'mpc_sv8_ape.mpc', 'Channel Marker'],
  ['Opus', 'opus_tags_picture.opus', 'Quayside'],
  ['Vorbis', 'ogg_vorbis_tags_picture.ogg', 'Night Ferry'],
  ['Speex', 'speex_tags_picture.spx', 'Foghorn'],
  ['Wav', 'wav_info_after_data_ID3.wav', 'Harbour Wall'],
  ['WavPack', 'wavpack_ape.wv', 'Shoreline'],
];
const TAGS = { title: 'Smoke ✓ Ærø 東京', artists: ['Ünï', 'Second'], album: 'Ålbum', year: 2024, track: { no: 3, of: 9 } };
const COVER = fs.readFileSync(path.join(fixtures, 'images', 'cover.gif'));

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push(true);
    console.log(`ok ${name}`);
  } catch (e) {
    results.push(false);
    console.log(`not ok ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, '\n  ')}`);
  }
}

// A folder of non-ASCII name, so every call goes through the conversion of
// UTF-8 paths to the system's.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge smoke Ærø 東京 '));

async function main() {
  console.log(`# Node ${process.version} on ${process.platform}-${process.arch}`);
  const expected = process.argv.indexOf('--expect-binary');
  if (expected > 0) {
    await check('the package loads the prebuild', () => {
      const loaded = Object.keys(require.cache).find((f) => f.endsWith('.node'));
      assert.equal(path.relative(root, loaded).split(path.sep).join('/'), process.argv[expected + 1]);
    });
  }

  for (const [type, fixture, title] of FILES) {
    const original = fs.readFileSync(path.join(fixtures, fixture));
    const file = path.join(dir, `ñ ${fixture}`);
    fs.writeFileSync(file, original);
    await check(`${type}: read through the path and the Buffer alike`, async () => {
      const tags = await tf.readTags(file);
      assert.equal(tags.title, title);
      assert.deepEqual(await tf.readTagsFromBuffer(original), tags);
      const properties = await tf.readAudioProperties(file);
      assert.equal(properties.fileType, type);
      assert.deepEqual(await tf.readAudioPropertiesFromBuffer(original), properties);
    });
    // The file's saves must write the bytes that the in-memory saves make.
    await check(`${type}: write, cover and clear, the file as the Buffer`, async () => {
      await tf.writeTags(file, TAGS);
      const written = await tf.writeTagsToBuffer(original, TAGS);
      assert.deepEqual(fs.readFileSync(file), written);
      const read = await tf.readTags(file);
      assert.equal(read.title, TAGS.title);
      assert.deepEqual(read.artists, TAGS.artists);

      await tf.writeCoverImageToFile(file, COVER);
      const covered = await tf.writeCoverImageToBuffer(written, COVER);
      assert.deepEqual(fs.readFileSync(file), covered);
      assert.deepEqual(await tf.readCoverImageFromFile(file), COVER);
      assert.deepEqual(await tf.readCoverImageFromBuffer(covered), COVER);

      await tf.clearTags(file);
      const cleared = fs.readFileSync(file);
      assert.deepEqual(cleared, await tf.clearTagsToBuffer(covered));
      assert.ok(!cleared.equals(covered), 'clearing changed nothing');
      assert.equal(await tf.readCoverImageFromFile(file), null);
      assert.equal(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')).length, 0, 'a temporary file stayed');
    });
  }

  await check('failures read as on Linux', async () => {
    const cases = [
      [() => tf.readTags(path.join(dir, 'missing é.mp3')), 'Failed to open file: No such file or directory (os error 2)'],
      [() => tf.readTags(dir), 'Failed to open file: Is a directory (os error 21)'],
      [() => tf.readCoverImageFromFile(path.join(dir, 'no folder', 'x.mp3')),
        'Failed to read file: No such file or directory (os error 2)'],
    ];
    for (const [call, message] of cases) await assert.rejects(call(), (e) => e.message === message || assert.fail(e.message));
  });

  // Another program reading the file keeps it open meanwhile: the save
  // neither fails nor waits for it.
  await check('a save while another handle reads the file', async () => {
    const file = path.join(dir, 'open elsewhere.mp3');
    fs.writeFileSync(file, fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3')));
    const fd = fs.openSync(file, 'r');
    try {
      await tf.writeCoverImageToFile(file, Buffer.concat([COVER, Buffer.alloc(256 << 10)]));
      assert.equal((await tf.readTags(file)).title, 'Café Øresund');
      const head = Buffer.alloc(3);
      fs.readSync(fd, head, 0, 3, 0);
      assert.equal(head.toString('latin1'), 'ID3');
    } finally {
      fs.closeSync(fd);
    }
  });

  // A process that exits while a save that grows the file runs ends, and
  // leaves the old file or the new one and no temporary file. The child
  // exits as soon as the save's new file appears beside the old one, or
  // once it has gone again: then the save has put it in place, or (where the
  // rename was refused, as under Wine) changes the old file in place.
  const exitCases = [['while the new file is written', 'appeared'], ['after the new file has gone', 'gone']];
  for (const [when, trigger] of exitCases) await check(`exiting in the middle of a large growing save, ${when}`, async () => {
    const file = path.join(dir, 'exit during save.mp3');
    const original = fs.readFileSync(path.join(fixtures, 'mp3_id3v24.mp3'));
    fs.writeFileSync(file, original);
    const big = Buffer.concat([COVER, Buffer.alloc(48 << 20, 1)]);
    fs.writeFileSync(path.join(dir, 'big cover.gif'), big);
    const script = `const tf = require(${JSON.stringify(root)});
      const fs = require('node:fs');
      const path = require('node:path');
      const file = ${JSON.stringify(file)};
      const temp = path.join(path.dirname(file), '.' + path.basename(file) + '.tagforge.tmp');
      const cover = fs.readFileSync(path.join(path.dirname(file), 'big cover.gif'));
      tf.writeCoverImageToFile(file, cover).then(() => process.exit(3), () => process.exit(4));
      let seen = false;
      setInterval(() => {
        const there = fs.existsSync(temp);
        if (there && ${JSON.stringify(trigger)} === 'appeared') process.exit(0);
        if (seen && !there) process.exit(0);
        seen ||= there;
      }, 1);`;
    const r = spawnSync(process.execPath, ['-e', script], { stdio: 'ignore', timeout: 60_000 });
    assert.equal(r.error, undefined, `the child did not end: ${r.error}`);
    assert.equal(r.status, 0, 'the child did not exit during the save');
    const after = fs.readFileSync(file);
    if (!after.equals(original)) {
      // Compared without a diff of 48 MiB on failure.
      const cover = await tf.readCoverImageFromFile(file).catch((e) => e);
      assert.ok(Buffer.isBuffer(cover) && cover.equals(big), `neither the old file nor the new one: ${after.length} bytes, ${Buffer.isBuffer(cover) ? `a cover of ${cover.length} bytes` : cover}`);
    }
    assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')), []);
  });

  fs.rmSync(dir, { recursive: true, force: true });
  const failed = results.filter((ok) => !ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main();
