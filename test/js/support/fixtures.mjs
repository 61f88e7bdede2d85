// SPDX-License-Identifier: MIT
// What the end-to-end tests of every container share: the module, the
// bundled fixtures and their manifest, scratch folders, and whether the
// independent readers (ffmpeg, mutagen) are at hand.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import assert from 'node:assert/strict';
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
// One fixture of each of the twelve types.
export const ONE_OF_EACH = [
  'mp3_id3v24.mp3', 'aac_adts_id3v24.aac', 'm4a_faststart.m4a', 'flac_mutagen.flac', 'ogg_vorbis_tags_picture.ogg',
  'opus_tags_picture.opus', 'speex_tags_picture.spx', 'wav_sox_info_latin1.wav', 'aiff_id3.aiff',
  'ape_synthetic_id3v2.ape', 'wavpack_ape.wv', 'mpc_sv8_ape.mpc',
];
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/// `o` without its undefined fields, at every depth.
export const defined = (o) => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined).map(
  ([k, v]) => [k, Array.isArray(v) ? v.map((x) => (typeof x === 'object' ? defined(x) : x)) : typeof v === 'object' ? defined(v) : v]));

/// A read record with each picture's bytes replaced by their hash, so that it
/// compares with the manifest's view.
export function picturesHashed(record) {
  const pic = (p) => defined({ ...p, data: sha256(p.data) });
  const out = { ...record };
  if (out.image) out.image = pic(out.image);
  if (out.allImages) out.allImages = out.allImages.map(pic);
  return out;
}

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

// ---- what the write tests write --------------------------------------------

export const PNG = fs.readFileSync(path.join(fixtures, 'images', 'indexed16.png'));
export const RECORD = {
  title: 'Nocturne — über',
  artists: ['Ann', 'Bob'],
  album: 'Night Album',
  year: 2024,
  genre: 'Ambient',
  track: { no: 5, of: 9 },
  disc: { no: 2, of: 3 },
  albumArtists: ['Cat', 'Dan'],
  comment: 'Written by the test',
  image: { data: PNG, picType: 'CoverFront' },
};

/// What reading gives after RECORD was written into a file whose pictures
/// were `before.allImages`: a single `image` replaces the front covers and
/// keeps the other pictures.
export function readBack(before) {
  const cover = { data: PNG, picType: 'CoverFront', mimeType: 'image/png' };
  const others = (before.allImages ?? []).filter((p) => p.picType !== 'CoverFront');
  return { ...RECORD, image: cover, allImages: [cover, ...others] };
}

/// The fields of `o` named in `keys`, in that order (undefined where absent).
export const pick = (o, keys) => Object.fromEntries(keys.map((k) => [k, o?.[k]]));

/// ffmpeg's complaints about a file, or '' when it decodes cleanly; `input`
/// goes before the file (ffmpeg's input options).
export function decodeErrors(file, ...input) {
  const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', ...input, '-i', file, '-f', 'null', '-'], { encoding: 'utf8' });
  return r.status === 0 ? r.stderr.trim() : `exit ${r.status}: ${r.stderr.trim()}`;
}

/// Writes PNG as the cover of a copy of fixture `name`, by Buffer and by
/// path: both read it back and give the same bytes. Returns the written
/// Buffer and the file, for checks of the caller's own.
export async function coverRoundTrip(t, name, what, original = fs.readFileSync(fixture(name))) {
  const bytes = await tf.writeCoverImageToBuffer(original, PNG);
  assert.deepEqual(await tf.readCoverImageFromBuffer(bytes), PNG);
  const file = copyOf(tempDir(t, what), name);
  await tf.writeCoverImageToFile(file, PNG);
  assert.deepEqual(await tf.readCoverImageFromFile(file), PNG);
  assert.deepEqual(fs.readFileSync(file), bytes);
  return { bytes, file };
}

/// Reads fixture `entry` by path and from a Buffer (checking first that it is
/// the file the manifest describes); `view` turns each read record into what
/// is compared with `expected`.
export async function readsAsExpected(entry, expected, view = picturesHashed) {
  const bytes = fs.readFileSync(fixture(entry.file));
  assert.equal(sha256(bytes), entry.sha256, 'fixture differs from the one the manifest describes');
  assert.deepEqual(view(await tf.readTags(fixture(entry.file))), expected);
  assert.deepEqual(view(await tf.readTagsFromBuffer(bytes)), expected);
}
