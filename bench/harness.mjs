// SPDX-License-Identifier: MIT
// The timing that every read/write benchmark here shares: options from the
// command line, calls run a given number at a time, files per second over
// whole rounds, and medians of two cases run in turns.

/// The number after `--name` on the command line, or `fallback`.
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const MIN_MS = option('min-ms', 1500);

/// Runs `one(i)` for every i in [0, count), `width` at a time.
export async function pool(count, width, one) {
  let next = 0;
  const lane = async () => {
    while (next < count) await one(next++);
  };
  await Promise.all(Array.from({ length: Math.min(width, count) }, lane));
}

/// Files per second over whole rounds of the folder, at least --min-ms long.
export async function rate(count, width, one, prepare = async () => {}) {
  await prepare();
  await pool(count, width, one);  // warm-up: page cache, lazy initialisation
  let files = 0;
  let ms = 0;
  for (let round = 0; round < 2 || ms < MIN_MS; round++) {
    await prepare();
    const start = performance.now();
    await pool(count, width, one);
    ms += performance.now() - start;
    files += count;
  }
  return (files * 1000) / ms;
}

export const middle = (times) => [...times].sort((x, y) => x - y)[Math.floor(times.length / 2)];

/// Median times of `a` and `b`, run in turns so that both see the same
/// moments of a shared machine; a single call takes well under a
/// millisecond, so a few runs would mostly measure noise.
export async function medians(runs, a, b) {
  const ta = [];
  const tb = [];
  for (let i = 0; i < runs; i++) {
    for (const [fn, times] of [[a, ta], [b, tb]]) {
      const start = performance.now();
      await fn();
      times.push(performance.now() - start);
    }
  }
  return [middle(ta), middle(tb)];
}

export const fmt = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(1));
