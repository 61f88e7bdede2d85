// SPDX-License-Identifier: MIT
// The worker pool under the patterns that lose wake-ups when its bookkeeping
// is wrong: bursts of calls after pauses long enough for every worker to go
// to sleep, single calls, and calls queued while workers are being woken.
// A lost wake-up leaves a promise pending for ever, so the script runs in a
// child process with a time limit.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const entry = path.join(__dirname, '..', '..', 'index.js');
const fixture = path.join(__dirname, '..', 'fixtures', 'mp3_id3v23_apic_front_back.mp3');

test('bursts of calls after idle pauses all settle', () => {
  const source = `
    const fs = require('node:fs');
    const tf = require(${JSON.stringify(entry)});
    const file = fs.readFileSync(${JSON.stringify(fixture)});
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    (async () => {
      let settled = 0;
      for (let round = 0; round < 120; round++) {
        // 1, 2, 3, ... up to 40 calls at once; readers of a real file and
        // calls that fail at once, so that short and longer tasks mix.
        const width = 1 + (round * 7) % 40;
        const calls = [];
        for (let i = 0; i < width; i++) {
          calls.push(i % 3 === 0 ? tf.readTagsFromBuffer(Buffer.from('junk')).catch(() => null)
                                 : tf.readTagsFromBuffer(file));
        }
        await Promise.all(calls);
        settled += width;
        // Long enough for idle workers to stop polling and sleep.
        if (round % 2 === 0) await pause(1 + round % 4);
      }
      console.log('settled', settled);
    })();`;
  const r = spawnSync(process.execPath, ['-e', source], { encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.signal, null, 'the calls did not all settle in time');
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^settled \d+$/m);
});
