// SPDX-License-Identifier: MIT
// scan and scanDirectory: every result against the single calls on the same
// file; the forms of paths and options; order; back-pressure counted as
// paths taken from the caller's iterable; aborting; a process that stops
// taking results still exits; folders with a FIFO, a link loop and links;
// and the command line's scan (output, summary, exit status).
import { suite, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import tf from '../../index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const fixtures = path.join(here, '..', 'fixtures');
const cli = path.join(root, 'bin', 'tagforge.js');
const fixture = (name) => path.join(fixtures, name);
const UNRECOGNISED = 'No format could be determined from the provided file';

// Every regular file of the fixtures folder: audio of every type, damaged
// audio and files that are not audio at all.
const FILES = fs.readdirSync(fixtures).filter((f) => fs.statSync(fixture(f)).isFile()).map(fixture);
const MISSING = path.join(fixtures, 'no such file.mp3');

async function collect(iterable) {
  const out = [];
  for await (const r of iterable) out.push(r);
  return out;
}

const errorOf = (e) => ({ code: e.code, message: e.message, cause: e.cause?.message });

async function settle(promise) {
  try {
    return { value: await promise };
  } catch (e) {
    return { error: errorOf(e) };
  }
}

// An iterable of `paths` that counts what was taken from it.
function counted(paths) {
  const source = { taken: 0 };
  source[Symbol.iterator] = function* iterate() {
    for (const p of paths) {
      source.taken++;
      yield p;
    }
  };
  return source;
}

// Lets the pool and the event loop run; no clock involved.
const turns = async (n) => {
  for (let i = 0; i < n; i++) await new Promise((resolve) => setImmediate(resolve));
};

suite('every result is what the single calls give for its file', () => {
  let byPath;
  before(async () => {
    const results = await collect(tf.scan([...FILES, MISSING], { properties: true }));
    assert.equal(results.length, FILES.length + 1);
    byPath = new Map(results.map((r) => [r.path, r]));
    assert.equal(byPath.size, FILES.length + 1, 'each path yields exactly once');
  });

  test('tags, properties, errors and the file type of each fixture, and a missing file', async () => {
    for (const file of [...FILES, MISSING]) {
      const r = byPath.get(file);
      const tags = await settle(tf.readTags(file));
      const props = await settle(tf.readAudioProperties(file));
      const name = path.basename(file);
      if (tags.error) {
        assert.deepEqual(errorOf(r.error), tags.error, name);
        assert.equal('tags' in r, false, name);
        assert.equal('properties' in r, false, name);
        // Not audio: null; audio that fails: its type; unreadable: absent.
        if (tags.error.cause === UNRECOGNISED) assert.equal(r.fileType, null, name);
        else if (props.value) assert.equal(r.fileType, props.value.fileType, name);
        assert.equal(r.error instanceof Error, true, name);
        continue;
      }
      const { image, allImages, ...fields } = tags.value;
      assert.deepEqual(r.tags, fields, `${name}: no pictures unless asked for`);
      if (props.error) {
        assert.deepEqual(errorOf(r.error), props.error, name);
      } else {
        assert.deepEqual(r.properties, props.value, name);
        assert.equal(r.fileType, props.value.fileType, name);
        assert.equal('error' in r, false, name);
      }
    }
    assert.equal(byPath.get(MISSING).fileType, undefined);
    assert.match(byPath.get(MISSING).error.message, /^Failed to open file: No such file or directory/);
  });

  test('with pictures the records are readTags\'s, picture bytes and all', async () => {
    const withPictures = FILES.filter((f) => /pictures|covers|apic|coverart/.test(f));
    assert.ok(withPictures.length >= 3);
    for (const r of await collect(tf.scan(withPictures, { pictures: true, concurrency: 2 }))) {
      assert.deepEqual(r.tags, await tf.readTags(r.path), r.path);
      assert.ok(r.tags.allImages.length > 0, r.path);
    }
  });

  test('tags: false reads only the type (and the properties when asked)', async () => {
    const [r] = await collect(tf.scan([fixture('flac_mutagen.flac')], { tags: false, properties: true }));
    assert.deepEqual(Object.keys(r), ['path', 'fileType', 'properties']);
    const [other] = await collect(tf.scan([fixture('null_text.txt')], { tags: false }));
    assert.equal(other.fileType, null);
  });

  test('items are readTagItems\'s, beside the tags or alone', async () => {
    const files = FILES.filter((f) => !/null_/.test(f));
    for (const options of [{ items: true }, { items: true, tags: false, pictures: true }]) {
      for (const r of await collect(tf.scan(files, options))) {
        const items = await settle(tf.readTagItems(r.path));
        if (items.error) assert.deepEqual(errorOf(r.error), items.error, r.path);
        else assert.deepEqual(r.items, items.value, r.path);
        assert.equal('tags' in r, options.tags !== false && !items.error, r.path);
      }
    }
  });
});

suite('paths and options', () => {
  const three = [fixture('mp3_id3v24.mp3'), fixture('flac_mutagen.flac'), fixture('m4a_tags_covers.m4a')];

  test('an array, an iterable and an async iterable give the same results', async () => {
    async function* later() {
      for (const p of three) {
        await turns(1);
        yield p;
      }
    }
    const sorted = (results) => results.map((r) => r.path).sort();
    const expected = [...three].sort();
    assert.deepEqual(sorted(await collect(tf.scan(three))), expected);
    assert.deepEqual(sorted(await collect(tf.scan(new Set(three)))), expected);
    assert.deepEqual(sorted(await collect(tf.scan(later(), { concurrency: 2 }))), expected);
    assert.deepEqual(await collect(tf.scan([])), []);
  });

  test('bad arguments throw at the call', () => {
    const cases = [
      ['one path', undefined],
      [three, 'fast'],
      [three, { concurrency: 0 }],
      [three, { concurrency: 1.5 }],
      [three, { pictures: 'yes' }],
      [three, { signal: {} }],
    ];
    for (const [paths, options] of cases) {
      assert.throws(() => tf.scan(paths, options), { code: 'InvalidArg' }, JSON.stringify([paths, options]));
    }
    assert.throws(() => tf.scan(three, { items: 'yes' }), { code: 'InvalidArg' });
    assert.throws(() => tf.scanDirectory(fixtures, { recursive: 1 }), { code: 'InvalidArg' });
    assert.throws(() => tf.scanDirectory(7), { code: 'InvalidArg' });
  });

  test('a path that is not a text rejects the iteration', async () => {
    await assert.rejects(collect(tf.scan([three[0], 7])), { code: 'InvalidArg' });
  });
});

test('with concurrency 1 the results come in the order of the paths', async () => {
  // Small and large, quick and failing files mixed, so that finishing order
  // would differ from the paths' order if more than one were read at once.
  const paths = [];
  for (let i = 0; i < 5; i++) paths.push(...FILES.slice().reverse(), MISSING);
  const results = await collect(tf.scan(paths, { concurrency: 1 }));
  assert.deepEqual(results.map((r) => r.path), paths);
});

suite('back-pressure', () => {
  test('no more than `concurrency` paths are taken beyond the results the consumer took', async () => {
    const paths = Array.from({ length: 2000 }, (_, i) => FILES[i % FILES.length]);
    for (const concurrency of [1, 4, 16]) {
      const source = counted(paths);
      let taken = 0;
      let most = 0;
      for await (const r of tf.scan(source, { concurrency })) {
        void r;
        taken++;
        most = Math.max(most, source.taken - taken);
        // A slow consumer: the pool finishes what it has meanwhile.
        if (taken % 50 === 0) await turns(20);
      }
      assert.equal(taken, paths.length);
      assert.ok(most <= concurrency, `concurrency ${concurrency}: ${most} paths ahead`);
    }
  });

  test('a consumer that stops taking results stops the reading', async () => {
    const source = counted(Array.from({ length: 100_000 }, () => FILES[0]));
    const iterator = tf.scan(source, { concurrency: 8 });
    for (let i = 0; i < 10; i++) await iterator.next();
    await turns(200);
    assert.ok(source.taken <= 10 + 8, `${source.taken} paths taken`);
    await iterator.return();
  });

  test('a process whose consumer stops taking results still exits', () => {
    const script = `
      const tf = require(${JSON.stringify(root)});
      const it = tf.scan(Array.from({ length: 1000 }, () => ${JSON.stringify(FILES[0])}));
      it.next().then(() => it.next()).then((r) => console.log(typeof r.value.path));`;
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60_000 });
    assert.equal(r.signal, null, 'the process had to be killed');
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'string\n');
  });
});

test('a worker thread ended in the middle of a scan leaves the module working', async () => {
  const { Worker } = await import('node:worker_threads');
  const source = `
    const { parentPort } = require('node:worker_threads');
    const tf = require(${JSON.stringify(root)});
    (async () => {
      let n = 0;
      for await (const r of tf.scan(Array.from({ length: 1e6 }, () => ${JSON.stringify(FILES[0])}))) {
        if (++n === 100) parentPort.postMessage('scanning');
      }
    })();`;
  const worker = new Worker(source, { eval: true });
  await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await worker.terminate();
  const results = await collect(tf.scan(FILES.slice(0, 8)));
  assert.equal(results.length, 8);
});

suite('aborting', () => {
  test('an aborted signal rejects the next result with its reason and ends the scan', async () => {
    const controller = new AbortController();
    const source = counted(Array.from({ length: 10_000 }, (_, i) => FILES[i % FILES.length]));
    const iterator = tf.scan(source, { signal: controller.signal, concurrency: 8 });
    for (let i = 0; i < 5; i++) assert.equal((await iterator.next()).done, false);
    const reason = new Error('enough');
    controller.abort(reason);
    await assert.rejects(iterator.next(), (e) => e === reason);
    assert.deepEqual(await iterator.next(), { done: true, value: undefined });
    assert.ok(source.taken <= 5 + 8);
  });

  test('a scan waiting on its paths ends at the abort', async () => {
    const controller = new AbortController();
    async function* stalls() {
      yield FILES[0];
      await new Promise(() => {});
    }
    const iterator = tf.scan(stalls(), { signal: controller.signal });
    assert.equal((await iterator.next()).value.path, FILES[0]);
    const waiting = iterator.next();
    await turns(5);
    controller.abort();
    await assert.rejects(waiting, { name: 'AbortError' });
  });

  test('a signal aborted before the start reads nothing', async () => {
    const source = counted(FILES);
    await assert.rejects(collect(tf.scan(source, { signal: AbortSignal.abort() })), { name: 'AbortError' });
    assert.equal(source.taken, 0);
  });
});

suite('scanDirectory', () => {
  let dir;
  const rel = (r) => path.relative(dir, r.path);

  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-scan-'));
    fs.mkdirSync(path.join(dir, 'a', 'b'), { recursive: true });
    fs.copyFileSync(fixture('mp3_id3v24.mp3'), path.join(dir, 'top.mp3'));
    fs.copyFileSync(fixture('flac_mutagen.flac'), path.join(dir, 'a', 'song.flac'));
    fs.copyFileSync(fixture('opus_tags_picture.opus'), path.join(dir, 'a', 'b', 'deep.opus'));
    fs.writeFileSync(path.join(dir, 'a', 'notes.txt'), 'not audio');
    // A FIFO: opening it would wait for a writer that never comes.
    const made = spawnSync('mkfifo', [path.join(dir, 'a', 'pipe.mp3')]);
    assert.equal(made.status, 0, 'mkfifo');
    fs.symlinkSync('..', path.join(dir, 'a', 'b', 'loop'));  // back up to a: a loop
    fs.symlinkSync(path.join('a', 'song.flac'), path.join(dir, 'link.flac'));
    fs.symlinkSync('nowhere.mp3', path.join(dir, 'dangling.mp3'));
    fs.symlinkSync(path.join('a', 'pipe.mp3'), path.join(dir, 'pipe-link.mp3'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  test('regular files only, each folder once, links followed', async () => {
    const results = await collect(tf.scanDirectory(dir));
    assert.deepEqual(results.map(rel).sort(),
      ['a/b/deep.opus', 'a/notes.txt', 'a/song.flac', 'link.flac', 'top.mp3']);
    const byName = new Map(results.map((r) => [rel(r), r]));
    assert.equal(byName.get('a/b/deep.opus').fileType, 'Opus');
    assert.equal(byName.get('a/b/deep.opus').tags.title, (await tf.readTags(fixture('opus_tags_picture.opus'))).title);
    assert.equal(byName.get('link.flac').tags.title, 'Written by Mutagen');
    assert.equal(byName.get('a/notes.txt').fileType, null);
  });

  test('recursive: false stays in the folder; a missing folder rejects', async () => {
    const results = await collect(tf.scanDirectory(dir, { recursive: false, properties: true }));
    assert.deepEqual(results.map(rel).sort(), ['link.flac', 'top.mp3']);
    assert.ok(results.every((r) => r.properties.sampleRate > 0));
    await assert.rejects(collect(tf.scanDirectory(path.join(dir, 'missing'))), { code: 'ENOENT' });
    await assert.rejects(collect(tf.scanDirectory(path.join(dir, 'top.mp3'))), { code: 'ENOTDIR' });
  });

  test('a folder that cannot be read is a result of its own', { skip: process.getuid?.() === 0 && 'root reads every folder' },
    async () => {
      const locked = path.join(dir, 'locked');
      fs.mkdirSync(locked);
      fs.chmodSync(locked, 0);
      try {
        const results = await collect(tf.scanDirectory(dir));
        const failed = results.find((r) => r.path === locked);
        assert.equal(failed.error.code, 'EACCES');
      } finally {
        fs.chmodSync(locked, 0o700);
        fs.rmdirSync(locked);
      }
    });
});

suite('the command line', () => {
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-scan-cli-'));
    fs.mkdirSync(path.join(dir, 'good', 'sub'), { recursive: true });
    fs.copyFileSync(fixture('mp3_id3v24.mp3'), path.join(dir, 'good', 'one.mp3'));
    fs.copyFileSync(fixture('flac_mutagen.flac'), path.join(dir, 'good', 'sub', 'two, "quoted".flac'));
    fs.writeFileSync(path.join(dir, 'good', 'readme.txt'), 'not audio');
    fs.mkdirSync(path.join(dir, 'bad'));
    fs.copyFileSync(fixture('null_flac_truncated.flac'), path.join(dir, 'bad', 'cut.flac'));
    fs.copyFileSync(fixture('null_mp4_no_moov.mp4'), path.join(dir, 'bad', 'cut.mp4'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  const run = (...args) => spawnSync(process.execPath, [cli, 'scan', ...args], { encoding: 'utf8', timeout: 60_000 });

  test('one JSON line per file, a summary, and success when only non-audio files fail', () => {
    const r = run(path.join(dir, 'good'));
    assert.equal(r.status, 0, r.stderr);
    const lines = r.stdout.trim().split('\n').map((l) => JSON.parse(l));
    const byName = new Map(lines.map((l) => [path.basename(l.path), l]));
    assert.deepEqual([...byName.keys()].sort(), ['one.mp3', 'readme.txt', 'two, "quoted".flac']);
    assert.equal(byName.get('one.mp3').tags.title, 'Café Øresund');
    const items = JSON.parse(run(path.join(dir, 'good', 'one.mp3'), '--items').stdout);
    assert.deepEqual(items.items.items.title, ['Café Øresund']);
    assert.equal(byName.get('readme.txt').fileType, null);
    assert.equal(byName.get('readme.txt').error.message, 'Failed to read audio file');
    assert.match(r.stderr, /^tagforge: 3 files in [\d.]+ s \(\d+ files\/s\): /);
    for (const kind of ['Mpeg 1', 'Flac 1', 'not audio 1']) assert.ok(r.stderr.includes(kind), r.stderr);
    assert.doesNotMatch(r.stderr, /failed|\r/);
  });

  test('audio files that fail: exit status 1, failures grouped by message', () => {
    const r = run(path.join(dir, 'good'), path.join(dir, 'bad'), path.join(dir, 'missing.mp3'));
    assert.equal(r.status, 1);
    assert.equal(r.stdout.trim().split('\n').length, 6);
    const summary = r.stderr.split('\n');
    assert.match(summary[0], /^tagforge: 6 files in .*: .*Flac 2/);
    assert.equal(summary[1], 'tagforge: 3 failed:');
    assert.deepEqual(summary.slice(2, -1).sort(), [
      '  1 × Failed to open file: No such file or directory (os error 2)',
      '  1 × Failed to read audio file (Flac: "Found a metadata block past the end of the file")',
      '  1 × Failed to read audio file (Mp4: "Could not find \\"moov\\" atom in target file")',
    ]);
  });

  test('CSV with the properties: a header, quoted fields, one row per file', () => {
    const r = run(path.join(dir, 'good'), '--format', 'csv', '--properties');
    assert.equal(r.status, 0, r.stderr);
    const [header, ...rows] = r.stdout.trim().split('\n');
    assert.equal(header, 'path,fileType,title,artists,album,albumArtists,year,track,trackTotal,disc,discTotal,' +
      'genre,comment,codec,durationMs,sampleRate,channels,bitrate,error');
    assert.equal(rows.length, 3);
    const flac = rows.find((row) => row.includes('quoted'));
    assert.ok(flac.startsWith(`"${path.join(dir, 'good', 'sub', 'two, ""quoted"".flac')}",Flac,Written by Mutagen,` +
      'Ann Example; Bo Sample,Other Reader,Various,2001,7,9,2,3,Jazz,mutagen comment,FLAC,'), flac);
  });

  const hasScript = spawnSync('script', ['--version']).status === 0;
  test('on a terminal, a progress line on stderr; the output file stays clean', { skip: !hasScript && 'no script(1)' },
    () => {
      // script(1) gives the command a terminal; stdout goes to a file.
      const out = path.join(dir, 'out.jsonl');
      const command = `${JSON.stringify(process.execPath)} ${JSON.stringify(cli)} scan ` +
        `${JSON.stringify(path.join(dir, 'bad'))} > ${JSON.stringify(out)}`;
      const r = spawnSync('script', ['-qec', command, '/dev/null'], { encoding: 'utf8', timeout: 60_000 });
      assert.equal(r.status, 1, r.stdout);
      const folder = path.join(dir, 'bad').replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      assert.match(r.stdout, new RegExp(`\r\x1b\\[K\\d files, \\d+ files/s, \\d failed  ${folder}`));
      assert.match(r.stdout, /\r\x1b\[Ktagforge: 2 files in /);
      const written = fs.readFileSync(out, 'utf8');
      assert.equal(written.trim().split('\n').length, 2);
      assert.doesNotMatch(written, /\x1b/);
    });

  test('usage errors exit with 2', () => {
    for (const args of [[], [dir, '--format', 'xml'], [dir, '--cover', 'x']]) {
      assert.equal(run(...args).status, 2, args.join(' '));
    }
  });
});
