// SPDX-License-Identifier: MIT
// Library scans: files per second of scan() beside readTags with as many
// calls in flight, on copies of small fixtures (where the per-file cost of
// the round trip shows) or on a folder of your own; and the resident set
// size over a scan of many paths (the folder repeated), sampled every
// --every results, against its value before the scan.
//
//   node bench/scan.mjs [--dir DIR] [--copies 200] [--concurrency 16] [--paths 100000] [--every 5000]
//
// Without --dir the files are --copies copies each of an MP3 with an ID3v2.4
// tag and a FLAC with Vorbis comments, in a temporary folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { fixtures, option, pool, tf } from './harness.mjs';

const at = process.argv.indexOf('--dir');
const CONCURRENCY = option('concurrency', 16);
const PATHS = option('paths', 100_000);
const EVERY = option('every', 5000);

function corpus() {
  if (at > 0) {
    const dir = process.argv[at + 1];
    return { files: fs.readdirSync(dir).map((f) => path.join(dir, f)).filter((f) => fs.statSync(f).isFile()) };
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-scan-bench-'));
  const files = [];
  for (let i = 0; i < option('copies', 200); i++) {
    for (const name of ['mp3_id3v24.mp3', 'flac_mutagen.flac']) {
      const to = path.join(dir, `${i}-${name}`);
      fs.copyFileSync(path.join(fixtures, name), to);
      files.push(to);
    }
  }
  return { files, cleanup: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

const repeated = (files, n) => Array.from({ length: n }, (_, i) => files[i % files.length]);

async function scanRate(paths) {
  const t = performance.now();
  let n = 0;
  for await (const r of tf.scan(paths, { concurrency: CONCURRENCY })) {
    if (r.error === undefined) n++;
  }
  return { files: paths.length, ok: n, perSecond: paths.length / ((performance.now() - t) / 1000) };
}

async function readRate(paths) {
  const t = performance.now();
  await pool(paths.length, CONCURRENCY, (i) => tf.readTags(paths[i]).catch(() => {}));
  return paths.length / ((performance.now() - t) / 1000);
}

const { files, cleanup } = corpus();
try {
  const round = repeated(files, Math.max(files.length, 20_000));
  await scanRate(round);  // warm-up
  const rows = [];
  for (let i = 0; i < 3; i++) {
    rows.push({ scan: (await scanRate(round)).perSecond, readTags: await readRate(round) });
  }
  const median = (k) => rows.map((r) => r[k]).sort((a, b) => a - b)[1];
  console.log(`${files.length} files, ${round.length} a round, concurrency ${CONCURRENCY}, medians of 3 rounds:`);
  console.log(`  scan        ${Math.round(median('scan'))} files/s`);
  console.log(`  readTags ×${CONCURRENCY} ${Math.round(median('readTags'))} files/s`);

  const mib = (bytes) => (bytes / 1048576).toFixed(1);
  const start = process.memoryUsage.rss();
  let most = start;
  let n = 0;
  for await (const r of tf.scan(repeated(files, PATHS), { concurrency: CONCURRENCY })) {
    void r;
    if (++n % EVERY === 0) {
      const rss = process.memoryUsage.rss();
      most = Math.max(most, rss);
    }
  }
  console.log(`RSS over a scan of ${PATHS} paths: ${mib(start)} MiB before, at most ${mib(most)} MiB ` +
    `(+${mib(most - start)} MiB)`);
} finally {
  cleanup?.();
}
