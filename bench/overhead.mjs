// SPDX-License-Identifier: MIT
// Per-call overhead: calls per second of readTagsFromBuffer on a tiny Buffer
// that no file type accepts (so the operation itself is almost free), and on
// an MP3 whose tag has every text field but no picture, against two
// baselines: an empty native promise round trip (native/empty_promise.c,
// compiled here into the temporary folder) and Promise.resolve().
//
//   node bench/overhead.mjs [seconds per run, default 2]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const tf = require(path.join(here, '..', 'index.js'));
const seconds = Number(process.argv[2] ?? 2);

function buildBaseline() {
  const headers = require(path.join(here, '..', 'node_modules', 'node-api-headers')).include_dir;
  const out = path.join(os.tmpdir(), `tagforge-bench-empty-promise-${process.pid}.node`);
  const cc = process.env.CC || 'cc';
  const r = spawnSync(cc, ['-O2', '-shared', '-fPIC', `-I${headers}`, '-DNAPI_VERSION=8',
    path.join(here, 'native', 'empty_promise.c'), '-o', out], { stdio: 'inherit' });
  if (r.status !== 0) throw new Error(`${cc} failed to build the baseline addon`);
  const addon = require(out);
  fs.rmSync(out, { force: true });
  return addon;
}

// Calls per second with `inFlight` calls pending at any time.
async function rate(call, inFlight) {
  const deadline = performance.now() + seconds * 1000;
  let done = 0;
  async function lane() {
    while (performance.now() < deadline) {
      await call();
      done++;
    }
  }
  const started = performance.now();
  await Promise.all(Array.from({ length: inFlight }, lane));
  return done / ((performance.now() - started) / 1000);
}

const tiny = Buffer.from('hello world');
// An ID3v2.4 tag with every text field and no picture.
const tagged = fs.readFileSync(path.join(here, '..', 'test', 'fixtures', 'mp3_id3v24.mp3'));
const baseline = buildBaseline();
const cases = [
  ['Promise.resolve()', () => Promise.resolve()],
  ['empty Node-API round trip (async work)', () => baseline.emptyRoundTrip()],
  ['readTagsFromBuffer(11 unrecognised bytes)', () => tf.readTagsFromBuffer(tiny).catch(() => {})],
  ['readTagsFromBuffer(MP3, tags, no picture)', () => tf.readTagsFromBuffer(tagged)],
];

console.log(`node ${process.version}, ${os.availableParallelism?.() ?? os.cpus().length} hardware threads, ${seconds}s per run`);
for (const inFlight of [1, 64]) {
  console.log(`\n${inFlight} call(s) in flight`);
  for (const [name, call] of cases) {
    await rate(call, inFlight);  // warm-up, shorter effects of JIT and pools
    const perSecond = await rate(call, inFlight);
    console.log(`  ${name.padEnd(44)} ${Math.round(perSecond).toLocaleString('en-US').padStart(12)} calls/s` +
      `  ${(1e6 / perSecond).toFixed(2).padStart(8)} us/call`);
  }
}
