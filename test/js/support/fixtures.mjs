// SPDX-License-Identifier: MIT
// What the end-to-end tests of every container share: the module, the
// bundled fixtures and their manifest, scratch folders, and whether the
// independent readers (ffmpeg, mutagen) are at hand.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

export const tf = require(path.join(here, '..', '..', '..', 'index.js'));
export const fixtures = path.join(here, '..', '..', 'fixtures');
export const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, 'manifest.json'), 'utf8'));
export const fixture = (name) => path.join(fixtures, name);
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
// Debian's python, not a pyenv one that may come first on PATH.
export const hasMutagen = spawnSync('/usr/bin/python3', ['-c', 'import mutagen']).status === 0;

/// A scratch folder removed when test `t` ends.
export function tempDir(t, what) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tagforge-${what}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/// A copy of fixture `name` in `dir`, to be changed by a test.
export function copyOf(dir, name) {
  const to = path.join(dir, name);
  fs.copyFileSync(fixture(name), to);
  return to;
}
