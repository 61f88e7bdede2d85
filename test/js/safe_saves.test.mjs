// SPDX-License-Identifier: MIT
// Saves that cannot damage a file: a save that moves the audio writes the new
// file beside the old one and renames it over (keeping what users see of the
// file), falls back to changing the file in place where a rename would show,
// removes what a killed save left; saves from several processes take turns
// instead of failing; a lock another process keeps holds no pool thread and
// fails after the bound; and the command line stops cleanly on a signal.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// Short, so that the held-lock cases end quickly; read at the first wait.
process.env.TAGFORGE_LOCK_WAIT_MS = '1500';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const entry = path.join(here, '..', '..', 'index.js');
const cli = path.join(here, '..', '..', 'bin', 'tagforge.js');
const tf = require(entry);
const fixtures = path.join(here, '..', 'fixtures');
const fixture = (name) => path.join(fixtures, name);

const LOCKED = 'the file stayed locked by another process';
const tempOf = (file) => path.join(path.dirname(file), `.${path.basename(file)}.tagforge.tmp`);
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-safe-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function copyOf(dir, name, as = name) {
  const file = path.join(dir, as);
  fs.copyFileSync(fixture(name), file);
  return file;
}

// What a save of `record` over the file's bytes gives, computed without the file.
async function expectedAfter(file, record) {
  return Buffer.from(await tf.writeTagsToBuffer(fs.readFileSync(file), record));
}

// A title long enough that the leading tag grows and the audio moves.
const growing = 'G'.repeat(20000);

// The extended attributes of a file, through Python's standard library.
function xattrs(file) {
  const r = spawnSync('/usr/bin/python3', ['-c',
    'import os,sys,json; print(json.dumps({n: os.getxattr(sys.argv[1], n).decode() for n in os.listxattr(sys.argv[1])}))',
    file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}
function setXattr(file, name, value) {
  const r = spawnSync('/usr/bin/python3', ['-c', 'import os,sys; os.setxattr(sys.argv[1], sys.argv[2], sys.argv[3].encode())',
    file, name, value], { encoding: 'utf8' });
  return r.status === 0;
}

suite('a save that moves the audio', () => {
  test('replaces the file: same bytes as planned, mode, attributes and access time kept, nothing left beside it', async (t) => {
    const dir = tempDir(t);
    const file = copyOf(dir, 'mp3_id3v24.mp3');
    fs.chmodSync(file, 0o640);
    const hasXattr = setXattr(file, 'user.tagforge.test', 'kept');
    const expected = await expectedAfter(file, { title: growing });
    const past = new Date('2020-02-02T02:02:02Z');
    fs.utimesSync(file, past, past);
    const before = fs.statSync(file);
    // The old file stays open, to see its access time once the save has read
    // it (the system may move it then): the new file is to show that one.
    const old = fs.openSync(file, 'r');
    t.after(() => fs.closeSync(old));

    await tf.writeTags(file, { title: growing });

    const after = fs.statSync(file);
    assert.equal(after.atimeMs, fs.fstatSync(old).atimeMs);
    assert.notEqual(after.ino, before.ino, 'a new file took the old one\'s place');
    assert.ok(fs.readFileSync(file).equals(expected));
    assert.equal(after.mode, before.mode);
    assert.equal(after.uid, before.uid);
    assert.equal(after.gid, before.gid);
    assert.ok(after.mtimeMs > before.mtimeMs, 'modified now, as a save in place leaves it');
    if (hasXattr) assert.deepEqual(xattrs(file), { 'user.tagforge.test': 'kept' });
    assert.deepEqual(fs.readdirSync(dir), ['mp3_id3v24.mp3']);
  });

  // Where a rename would show, the file changes in place: same inode.
  const inPlace = [
    {
      name: 'a file with a second hard link: both names see the new tags',
      setup(dir) {
        const file = copyOf(dir, 'mp3_id3v24.mp3');
        fs.linkSync(file, path.join(dir, 'other-name.mp3'));
        return { path: file, file };
      },
      check(dir) {
        assert.equal(fs.readFileSync(path.join(dir, 'other-name.mp3')).equals(fs.readFileSync(path.join(dir, 'mp3_id3v24.mp3'))), true);
      },
    },
    {
      name: 'a folder that refuses new files',
      setup(dir) {
        const folder = path.join(dir, 'closed');
        fs.mkdirSync(folder);
        const file = copyOf(folder, 'mp3_id3v24.mp3');
        // An immutable folder refuses new names even to root; without
        // chattr, a folder without write permission does for others.
        if (spawnSync('chattr', ['+i', folder]).status === 0) {
          this.reopen = () => spawnSync('chattr', ['-i', folder]);
        } else if (process.getuid() !== 0) {
          fs.chmodSync(folder, 0o555);
          this.reopen = () => fs.chmodSync(folder, 0o755);
        } else {
          return null;
        }
        return { path: file, file };
      },
      check(dir) {
        assert.deepEqual(fs.readdirSync(path.join(dir, 'closed')), ['mp3_id3v24.mp3']);
      },
    },
  ];
  for (const c of inPlace) {
    test(c.name, async (t) => {
      const dir = tempDir(t);
      const made = c.setup(dir);
      if (made === null) return t.skip('cannot make such a folder here');
      const { path: given, file } = made;
      try {
        const before = fs.statSync(file);
        const expected = await expectedAfter(file, { title: growing });
        await tf.writeTags(given, { title: growing });
        assert.equal(fs.statSync(file).ino, before.ino);
        assert.ok(fs.readFileSync(file).equals(expected));
      } finally {
        c.reopen?.();
      }
      c.check(dir);
      assert.equal(fs.existsSync(tempOf(file)), false);
    });
  }

  test('a path given as a symbolic link: the target is replaced beside itself, the link stays a link', async (t) => {
    const dir = tempDir(t);
    fs.mkdirSync(path.join(dir, 'music'));
    const target = copyOf(path.join(dir, 'music'), 'flac_mutagen.flac');
    const link = path.join(dir, 'link.flac');
    fs.symlinkSync(path.join('music', 'flac_mutagen.flac'), link);
    const expected = await expectedAfter(target, { title: growing });
    const inode = fs.statSync(target).ino;

    await tf.writeTags(link, { title: growing });

    assert.ok(fs.lstatSync(link).isSymbolicLink());
    assert.notEqual(fs.statSync(target).ino, inode);
    assert.ok(fs.readFileSync(target).equals(expected));
    assert.deepEqual(fs.readdirSync(path.join(dir, 'music')), ['flac_mutagen.flac']);
    assert.deepEqual(fs.readdirSync(dir).sort(), ['link.flac', 'music']);
  });

  test('a save that moves nothing changes the file in place', async (t) => {
    // The tags of this WAV file stand after the audio: a new tag is written
    // at the end and nothing moves.
    const dir = tempDir(t);
    const file = copyOf(dir, 'wav_info_after_data_ID3.wav');
    const inode = fs.statSync(file).ino;
    const expected = await expectedAfter(file, { title: growing });
    await tf.writeTags(file, { title: growing });
    assert.equal(fs.statSync(file).ino, inode);
    assert.ok(fs.readFileSync(file).equals(expected));
  });

  test('the next save of a file removes what a killed save of it left, and nothing else', async (t) => {
    const dir = tempDir(t);
    for (const [name, record] of [['mp3_id3v24.mp3', { title: growing }], ['wav_info_after_data_ID3.wav', { album: 'in place' }]]) {
      const file = copyOf(dir, name);
      fs.writeFileSync(tempOf(file), 'left by a killed save');
      const bystander = path.join(dir, `.not-${name}.tagforge.tmp`);
      fs.writeFileSync(bystander, 'another file\'s');
      await tf.writeTags(file, record);
      assert.equal(fs.existsSync(tempOf(file)), false, name);
      assert.equal(fs.readFileSync(bystander, 'utf8'), 'another file\'s');
      const [field, value] = Object.entries(record)[0];
      assert.equal((await tf.readTags(file))[field], value, name);
    }
  });
});

// Each child saves its own field `rounds` times, growing it each time so that
// most saves move the audio, and prints how many saves failed.
const saver = `
  const tf = require(process.argv[1]);
  const [file, field, rounds] = process.argv.slice(2);
  (async () => {
    const failures = [];
    for (let i = 0; i < Number(rounds); i++) {
      const value = field + '-' + i + '-' + 'x'.repeat((i * 997) % 3000);
      await tf.writeTags(file, { [field]: value }).catch((e) => failures.push(e.message));
    }
    process.stdout.write(JSON.stringify(failures));
  })();
`;

function runSaver(file, field, rounds) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', saver, entry, file, field, String(rounds)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`saver exited ${code}: ${err}`))));
  });
}

// The decoded audio's checksum, through ffmpeg. (Its complaints about
// picture metadata are not about the audio, so only the status counts.)
function audioChecksum(file) {
  const r = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 'md5', '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

const lastValue = (field, rounds) => `${field}-${rounds - 1}-${'x'.repeat(((rounds - 1) * 997) % 3000)}`;

suite('saves from several processes', () => {
  const types = ['mp3_id3v24.mp3', 'flac_mutagen.flac', 'm4a_faststart.m4a', 'ogg_vorbis_tags_picture.ogg', 'wav_sox_info_latin1.wav'];
  for (const name of types) {
    test(`three processes saving one ${path.extname(name)} file: every save resolves and each field ends with its last value`, async (t) => {
      const dir = tempDir(t);
      const file = copyOf(dir, name);
      const audio = audioChecksum(file);
      const rounds = 100;
      const fields = ['title', 'album', 'genre'];
      const failures = await Promise.all(fields.map((field) => runSaver(file, field, rounds)));
      assert.deepEqual(failures, [[], [], []]);
      const tags = await tf.readTags(file);
      for (const field of fields) assert.equal(tags[field], lastValue(field, rounds), field);
      assert.equal(audioChecksum(file), audio);
      assert.deepEqual(fs.readdirSync(dir), [name]);
    });
  }
});

// A child holding an exclusive flock on `file` until it is killed (the lock
// stays with flock itself: -o keeps it from the command it runs).
async function holdLock(t, file) {
  const holder = spawn('flock', ['-o', '-x', file, '-c', 'echo locked; exec sleep 60'],
    { stdio: ['ignore', 'pipe', 'inherit'], detached: true });
  holder.release = () => { try { process.kill(-holder.pid, 'SIGKILL'); } catch {} };
  t.after(holder.release);
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('error', reject);
  });
  return holder;
}

suite('a lock that another process keeps', () => {
  test('holds no pool thread: unrelated calls settle first, the locked ones fail after the bound', async (t) => {
    const dir = tempDir(t);
    const locked = copyOf(dir, 'mp3_id3v24.mp3');
    const other = copyOf(dir, 'flac_mutagen.flac');
    await holdLock(t, locked);
    const before = fs.readFileSync(locked);

    // More waiting calls than the pool has threads.
    const settled = [];
    const waiting = [];
    for (let i = 0; i < os.availableParallelism() + 8; i++) {
      waiting.push(tf.readTags(locked).then(() => 'read resolved', (e) => e.message));
    }
    waiting.push(tf.writeTags(locked, { title: 'never' }).then(() => 'save resolved', (e) => e.message));
    waiting.push(tf.readCoverImageFromFile(locked).then(() => 'cover resolved', (e) => e.message));
    for (const p of waiting) p.then(() => settled.push(p));

    // Unrelated calls, buffers and another file, go through meanwhile.
    const read = await tf.readTagsFromBuffer(fs.readFileSync(other));
    assert.equal(typeof read, 'object');
    await tf.writeTags(other, { title: 'beside a lock' });
    assert.equal((await tf.readTags(other)).title, 'beside a lock');
    assert.equal(settled.length, 0, 'the locked calls are still waiting');

    const messages = await Promise.all(waiting);
    const reads = messages.slice(0, -2);
    assert.deepEqual(new Set(reads), new Set([`Failed to open file: ${LOCKED}`]));
    assert.equal(messages.at(-2), `Failed to write audio to buffer: ${LOCKED}`);
    assert.equal(messages.at(-1), `Failed to read file: ${LOCKED}`);
    assert.ok(fs.readFileSync(locked).equals(before));
  });

  test('many saves of one file queued in this process take turns without holding the pool', async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'queued.mp3');
    fs.writeFileSync(file, Buffer.concat([fs.readFileSync(fixture('mp3_id3v24.mp3')), crypto.randomBytes(8 << 20)]));
    const count = os.availableParallelism() * 3;
    let savesDone = 0;
    const saves = Array.from({ length: count }, (_, i) =>
      tf.writeTags(file, { title: `${i} ${'q'.repeat(i * 50)}` }).then(() => { savesDone++; }));
    const other = await tf.readTagsFromBuffer(fs.readFileSync(fixture('flac_mutagen.flac')));
    assert.equal(typeof other, 'object');
    // Blocked threads would have let it through only once all but a pool's
    // worth of the saves were done; the saves take turns one at a time.
    assert.ok(savesDone < count / 3, `an unrelated call waited for ${savesDone} of ${count} saves`);
    await Promise.all(saves);
    assert.match((await tf.readTags(file)).title, /^\d+ q*$/);
  });

  test('a save waiting for the lock goes through once it is let go within the bound', async (t) => {
    const dir = tempDir(t);
    const file = copyOf(dir, 'mp3_id3v24.mp3');
    const original = (await tf.readTags(file)).title;
    const holder = await holdLock(t, file);
    const saving = tf.writeTags(file, { title: growing });
    const reading = tf.readTags(file);
    setTimeout(holder.release, 300);
    await saving;
    // The read waited too, and saw the file before or after the save.
    assert.ok([original, growing].includes((await reading).title));
    assert.equal((await tf.readTags(file)).title, growing);
  });
});

suite('the command line on a signal', () => {
  // A file whose audio is large enough that the save is still copying when
  // the signal comes.
  function largeMp3(dir) {
    const file = path.join(dir, 'large.mp3');
    const fd = fs.openSync(file, 'w');
    fs.writeSync(fd, fs.readFileSync(fixture('mp3_id3v24.mp3')));
    const block = crypto.randomBytes(1 << 20);
    for (let i = 0; i < 64; i++) fs.writeSync(fd, block);
    fs.closeSync(fd);
    return file;
  }

  for (const signal of ['SIGINT', 'SIGTERM']) {
    test(`${signal} during \`tagforge write\` leaves the old file or the new one, and nothing beside it`, async (t) => {
      const dir = tempDir(t);
      const file = largeMp3(dir);
      const old = sha(fs.readFileSync(file));
      const fresh = sha(await expectedAfter(file, { title: growing }));
      const child = spawn(process.execPath, [cli, 'write', file, '--title', growing], { stdio: ['ignore', 'ignore', 'pipe'] });
      const exited = new Promise((resolve) => child.on('close', (code, sig) => resolve({ code, sig })));
      // Once the new file has begun, or after a while if the save is quick.
      const started = Date.now();
      while (!fs.existsSync(tempOf(file)) && Date.now() - started < 5000) await new Promise((r) => setTimeout(r, 1));
      child.kill(signal);
      const { code } = await exited;
      assert.ok(code === 0 || code === 128 + os.constants.signals[signal], `exit status ${code}`);
      const now = sha(fs.readFileSync(file));
      assert.ok(now === old || now === fresh, 'old or new, byte for byte');
      assert.deepEqual(fs.readdirSync(dir), ['large.mp3']);
    });
  }
});
