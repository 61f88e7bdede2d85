// SPDX-License-Identifier: MIT
// Promises and their settling: what throws and what rejects, the messages of
// operations that fail, Buffer lifetime, the event loop, and environments
// (worker threads) that come and go while calls run.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const entry = path.join(__dirname, '..', '..', 'index.js');
const tf = require(entry);

const missing = path.join(os.tmpdir(), `tagforge-missing-${process.pid}`, 'song.mp3');
const junk = Buffer.from('hello world');
const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]);
const OPEN_MISSING = 'Failed to open file: No such file or directory (os error 2)';
const READ_MISSING = 'Failed to read file: No such file or directory (os error 2)';
const NUL = 'file name contained an unexpected NUL byte';

// Runs a script in a fresh node; returns its exit status, signal and output.
function runNode(args, source) {
  const r = spawnSync(process.execPath, [...args, '-e', source], { encoding: 'utf8', timeout: 60_000 });
  return { status: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

test('a bad argument throws, a failing operation returns a promise that rejects', async () => {
  assert.throws(() => tf.readTags(1), { code: 'StringExpected' });
  const pending = tf.readTags(missing);
  assert.ok(pending instanceof Promise);
  await assert.rejects(pending, (e) => e instanceof Error && e.code === 'GenericFailure' && e.message === OPEN_MISSING);
});

// Every rejection keeps its fixed message and carries, as the standard
// `cause`, the error that the fixed text stands for.
test('each operation fails with its own message, the reason underneath as its cause', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-cause-'));
  const fixtures = path.join(__dirname, '..', 'fixtures');
  const badVersion = fs.readFileSync(path.join(fixtures, 'null_id3v2_version5.mp3'));
  const NO_SUCH = 'No such file or directory (os error 2)';
  const UNRECOGNISED = 'No format could be determined from the provided file';
  const IS_DIR = 'Is a directory (os error 21)';
  // A Musepack file behind an ID3v2 tag that holds a frame: such a tag can
  // only be removed there, so the save fails.
  const title = Buffer.from([0x54, 0x49, 0x54, 0x32, 0, 0, 0, 3, 0, 0, 3, 0x48, 0x69]);
  const mpcBehindId3 = Buffer.concat([Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, title.length]), title,
    fs.readFileSync(path.join(fixtures, 'mpc_sv7_synthetic.mpc'))]);
  const UNSUPPORTED = 'Attempted to write a tag to a format that does not support it';
  const mpcCut = fs.readFileSync(path.join(fixtures, 'mpc_sv7_synthetic.mpc')).subarray(0, 10);
  const cases = [
    ['readTags', () => tf.readTags(missing), OPEN_MISSING, NO_SUCH],
    ['writeTags', () => tf.writeTags(missing, { title: 'x' }), OPEN_MISSING, NO_SUCH],
    ['clearTags', () => tf.clearTags(missing), OPEN_MISSING, NO_SUCH],
    ['readCoverImageFromFile', () => tf.readCoverImageFromFile(missing), READ_MISSING, NO_SUCH],
    ['writeCoverImageToFile', () => tf.writeCoverImageToFile(missing, png), READ_MISSING, NO_SUCH],
    ['readTags, NUL in the path', () => tf.readTags('a\0b.mp3'), `Failed to open file: ${NUL}`, NUL],
    ['writeTags, NUL in the path', () => tf.writeTags('a\0b.mp3', {}), `Failed to open file: ${NUL}`, NUL],
    ['readCoverImageFromFile, NUL in the path', () => tf.readCoverImageFromFile('\0'), `Failed to read file: ${NUL}`,
      NUL],
    ['readTags, a directory', () => tf.readTags(dir), `Failed to open file: ${IS_DIR}`, IS_DIR],
    ['readTagsFromBuffer, empty', () => tf.readTagsFromBuffer(Buffer.alloc(0)), 'Failed to read audio file',
      UNRECOGNISED],
    ['readTagsFromBuffer, text', () => tf.readTagsFromBuffer(junk), 'Failed to read audio file', UNRECOGNISED],
    ['readTagsFromBuffer, a damaged file', () => tf.readTagsFromBuffer(mpcCut), 'Failed to read audio file',
      'Mpc: "Truncated stream header"'],
    ['readTagsFromBuffer, a damaged tag', () => tf.readTagsFromBuffer(badVersion), 'Failed to read audio file',
      'ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)'],
    ['writeTagsToBuffer', () => tf.writeTagsToBuffer(junk, { title: 'x' }), 'Failed to read audio file', UNRECOGNISED],
    ['writeTagsToBuffer, a refused save', () => tf.writeTagsToBuffer(mpcBehindId3, { title: 'x' }),
      `Failed to write audio to buffer: ${UNSUPPORTED}`, UNSUPPORTED],
    ['clearTagsToBuffer', () => tf.clearTagsToBuffer(junk), 'Failed to read audio file', UNRECOGNISED],
    ['readCoverImageFromBuffer', () => tf.readCoverImageFromBuffer(junk), 'Failed to read audio file', UNRECOGNISED],
    ['writeCoverImageToBuffer', () => tf.writeCoverImageToBuffer(junk, png),
      'Failed to write cover image to buffer: Failed to read audio file', UNRECOGNISED],
  ];
  try {
    await Promise.all(cases.map(async ([name, call, message, cause]) => {
      await assert.rejects(call(), (e) => {
        assert.deepEqual({
          code: e.code, message: e.message, error: e instanceof Error,
          cause: e.cause instanceof Error ? e.cause.message : e.cause,
          causeIsOwnAndHidden: Object.getOwnPropertyDescriptor(e, 'cause')?.enumerable === false,
        }, { code: 'GenericFailure', message, error: true, cause, causeIsOwnAndHidden: true }, name);
        return true;
      });
    }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  // Failing calls create nothing.
  assert.equal(fs.existsSync(path.dirname(missing)), false);
});

test('a text file is unreadable as audio but stays as it was', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-'));
  try {
    const file = path.join(dir, 'notes.txt');
    fs.writeFileSync(file, junk);
    await assert.rejects(tf.writeTags(file, { title: 'x' }), { message: 'Failed to read audio file' });
    await assert.rejects(tf.clearTags(file), { message: 'Failed to read audio file' });
    await assert.rejects(tf.writeCoverImageToFile(file, png), {
      message: 'Failed to write cover image to buffer: Failed to read audio file',
    });
    assert.deepEqual(fs.readFileSync(file), junk);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('many calls at once all settle', async () => {
  const calls = [];
  for (let i = 0; i < 500; i++) calls.push(tf.readTagsFromBuffer(Buffer.from(`bytes ${i}`)).catch((e) => e.message));
  const messages = await Promise.all(calls);
  assert.deepEqual(new Set(messages), new Set(['Failed to read audio file']));
});

test('a FIFO or an endless device fails at once and holds no pool thread', (t) => {
  // In a child, so that a call that blocked would show as a time-out
  // instead of hanging this runner.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-fifo-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const fifo = path.join(dir, 'pipe.mp3');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0, 'mkfifo');
  const fixture = path.join(__dirname, '..', 'fixtures', 'mp3_id3v24.mp3');
  const r = runNode([], `
    const tf = require(${JSON.stringify(entry)});
    const paths = [${JSON.stringify(fifo)}, '/dev/zero'];
    const calls = [];
    // Far more than the pool has threads: a call that held one would starve the rest.
    for (let i = 0; i < 64; i++) {
      const p = paths[i % 2];
      calls.push(tf.readTags(p), tf.writeTags(p, { title: 'x' }), tf.readCoverImageFromFile(p));
    }
    Promise.allSettled(calls).then(async (outcomes) => {
      const seen = new Set(outcomes.map((o) => o.status + ' ' + o.reason?.code + ' ' + o.reason?.message));
      const tags = await tf.readTags(${JSON.stringify(fixture)});
      console.log(JSON.stringify({ seen: [...seen].sort(), title: tags.title }));
    });`);
  assert.equal(r.signal, null, 'the calls did not settle');
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), {
    seen: ['rejected GenericFailure Failed to open file: Illegal seek (os error 29)',
      'rejected GenericFailure Failed to read file: Illegal seek (os error 29)'],
    title: 'Café Øresund',
  });
});

test('a script that starts one call does not exit before it settles', () => {
  const r = runNode([], `
    const tf = require(${JSON.stringify(entry)});
    tf.readTags(${JSON.stringify(missing)}).catch((e) => console.log('settled:', e.message));`);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), `settled: ${OPEN_MISSING}`);
});

test('a Buffer dropped right after the call still gives the outcome of one kept alive', () => {
  // The caller drops each Buffer at once while garbage collection runs; the
  // call must see the same bytes as a call on a Buffer that is kept, and
  // every dropped Buffer must be collectable once its call has settled.
  const fixture = path.join(__dirname, '..', 'fixtures', 'mp3_id3v24.mp3');
  const r = runNode(['--expose-gc'], `
    const fs = require('node:fs');
    const tf = require(${JSON.stringify(entry)});
    const file = fs.readFileSync(${JSON.stringify(fixture)});
    const outcome = (p) => p.then((tags) => JSON.stringify(tags), (e) => e.code + ': ' + e.message);
    let collected = 0;
    const registry = new FinalizationRegistry(() => { collected++; });
    const tick = () => new Promise((resolve) => setImmediate(resolve));
    (async () => {
      const kept = await outcome(tf.readTagsFromBuffer(file));
      // In a function of its own, so no frame of ours keeps a Buffer.
      const start = (i) => {
        const bytes = Buffer.concat([file, Buffer.alloc(1 << 20)]);
        registry.register(bytes, i);
        return outcome(tf.readTagsFromBuffer(bytes));
      };
      const calls = [];
      for (let i = 0; i < 16; i++) { calls.push(start(i)); gc(); }
      const outcomes = await Promise.all(calls);
      for (let i = 0; i < 50 && collected < 16; i++) { gc(); await tick(); }
      console.log(JSON.stringify({ same: outcomes.every((o) => o === kept), collected }));
    })();`);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim()), { same: true, collected: 16 });
});

test('worker threads that make Buffer calls and exit leave the main thread working', () => {
  const fixture = path.join(__dirname, '..', 'fixtures', 'mp3_id3v24.mp3');
  // Each worker borrows Buffers of its own and ends while the main thread
  // keeps calling: naturally, by terminate() with calls pending, and by
  // process.exit() inside the worker. Releasing a worker's Buffer with the
  // wrong environment or after it is gone would crash this process.
  const r = runNode(['--expose-gc'], `
    const { Worker } = require('node:worker_threads');
    const tf = require(${JSON.stringify(entry)});
    const workerSource = (ending) => \`
      const tf = require(\${JSON.stringify(${JSON.stringify(entry)})});
      const calls = [];
      for (let i = 0; i < 200; i++) calls.push(tf.readTagsFromBuffer(Buffer.alloc(1 << 16, i)).catch(() => {}));
      for (let i = 0; i < 50; i++) calls.push(tf.writeCoverImageToBuffer(Buffer.alloc(64), Buffer.alloc(32)).catch(() => {}));
      // Results are Buffers that the worker's environment owns and frees.
      const mp3 = require('node:fs').readFileSync(\${JSON.stringify(${JSON.stringify(fixture)})});
      for (let i = 0; i < 20; i++) calls.push(tf.writeTagsToBuffer(mp3, { title: 'w' + i }).then((b) => tf.readTagsFromBuffer(b)));
      // Large Buffers live in their own mappings: read after the worker has
      // freed them, they fault instead of passing unnoticed.
      for (let i = 0; i < 6; i++) calls.push(tf.clearTagsToBuffer(Buffer.alloc(8 << 20, i)).catch(() => {}));
      if ('\${ending}' === 'exit') process.exit(0);
      if ('\${ending}' === 'natural') Promise.all(calls).then(() => require('node:worker_threads').parentPort.postMessage('done'));
      else require('node:worker_threads').parentPort.postMessage('started');\`;
    let mainCalls = 0, mainFailures = 0, stop = false;
    async function keepCalling() {
      while (!stop) {
        const batch = [];
        for (let i = 0; i < 20; i++) batch.push(tf.readTagsFromBuffer(Buffer.alloc(256, i)).catch((e) => e.message));
        for (const m of await Promise.all(batch)) { mainCalls++; if (m !== 'Failed to read audio file') mainFailures++; }
        gc();
      }
    }
    function runWorker(ending) {
      return new Promise((resolve, reject) => {
        const w = new Worker(workerSource(ending), { eval: true });
        w.on('error', reject);
        w.on('message', () => { if (ending === 'terminate') w.terminate(); });
        w.on('exit', resolve);
      });
    }
    (async () => {
      const caller = keepCalling();
      for (let round = 0; round < 4; round++) {
        await Promise.all([runWorker('natural'), runWorker('terminate'), runWorker('exit')]);
      }
      stop = true;
      await caller;
      console.log(JSON.stringify({ mainFailures, called: mainCalls > 0 }));
    })();`);
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim()), { mainFailures: 0, called: true });
});

test('process.exit with calls in flight exits at once', () => {
  const started = Date.now();
  const r = runNode([], `
    const tf = require(${JSON.stringify(entry)});
    for (let i = 0; i < 200; i++) tf.readTagsFromBuffer(Buffer.alloc(1 << 20)).catch(() => {});
    process.exit(3);`);
  assert.equal(r.status, 3, r.stderr);
  assert.ok(Date.now() - started < 10_000);
});
