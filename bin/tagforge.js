#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The command line:
//
//   tagforge read FILE... [--cover OUT] [--properties] [--all]
//   tagforge write FILE... [--title T] [--artist A]... [--album A] [--year N]
//                          [--genre G] [--track N/M] [--disc N/M]
//                          [--album-artist A]... [--comment C] [--cover IMAGE]
//   tagforge write FILE... [--set KEY=VALUE]... [--delete KEY]...
//   tagforge clear FILE...
//   tagforge scan DIR... [--format jsonl|csv] [--properties] [--pictures] [--items]
//
// Files run concurrently. `read` prints one JSON object per file, one a line,
// in the order given; a file that fails gets an object with its error, and a
// line on stderr names it. `scan` reads every file under each folder and
// prints one line per file as files finish, then a summary on stderr. The
// exit status is 0 when every file succeeded (for `scan`: every audio file;
// files that are not audio do not count), 1 when any failed, 2 for a usage
// error.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const USAGE = `usage: tagforge read FILE... [--cover OUT] [--properties] [--all]
       tagforge write FILE... [--title T] [--artist A]... [--album A] [--year N] [--genre G]
                              [--track N[/M]] [--disc N[/M]] [--album-artist A]... [--comment C]
                              [--cover IMAGE]
       tagforge write FILE... [--set KEY=VALUE]... [--delete KEY]...
       tagforge clear FILE...
       tagforge scan DIR... [--format jsonl|csv] [--properties] [--pictures] [--items]

read   prints the tags of each file as JSON, one object a line; --cover OUT saves the
       front cover to OUT (with several files, OUT is a folder that gets one picture per file);
       --properties adds the audio properties (codec, length, rate, channels, bit rate);
       --all prints every field instead: items (by generic key), other (by stored key),
       ratings and lyrics
write  sets the fields given in every file; --artist and --album-artist may repeat;
       --set KEY=VALUE sets a field by its generic key (composer, isrc, ...) or, for any
       other KEY, the file's own key of that name; repeat it for several values of one key;
       --delete KEY takes the key out
clear  takes the tag out of every file
scan   reads every file under each folder (subfolders too; a FILE is read as it is) and prints
       one line per file as files finish: JSON (--format jsonl, the default) or CSV; files that
       are not audio show with fileType null. --properties adds the audio properties, --pictures
       the pictures (as their type and size), --items every item (as read --all shows them);
       a summary (files per type, failures by message, time) goes to stderr, with a progress
       line while stderr is a terminal
`;

// Files in flight at once: enough to keep the worker threads busy without
// opening thousands of files together.
const IN_FLIGHT = 16;

class UsageError extends Error {}

const TEXT_OPTIONS = { '--title': 'title', '--album': 'album', '--genre': 'genre', '--comment': 'comment' };
const LIST_OPTIONS = { '--artist': 'artists', '--album-artist': 'albumArtists' };
const POSITION_OPTIONS = { '--track': 'track', '--disc': 'disc' };
// Options that take no value.
const FLAGS = { read: new Set(['--properties', '--all']), write: new Set(), clear: new Set(),
  scan: new Set(['--properties', '--pictures', '--items']) };
const OPTIONS = {
  scan: new Set(['--format']),
  read: new Set(['--cover']),
  write: new Set(['--cover', '--year', '--set', '--delete', ...Object.keys(TEXT_OPTIONS), ...Object.keys(LIST_OPTIONS),
    ...Object.keys(POSITION_OPTIONS)]),
  clear: new Set(),
};

const UINT32_MAX = 0xffffffff;

function number(text, option) {
  if (!/^\d+$/.test(text) || Number(text) > UINT32_MAX) {
    throw new UsageError(`${option} needs a whole number from 0 to ${UINT32_MAX}, not "${text}"`);
  }
  return Number(text);
}

// "3/12" -> { no: 3, of: 12 }; "3" -> { no: 3 }; "/12" -> { of: 12 }
function position(text, option) {
  const m = /^(\d*)(?:\/(\d+))?$/.exec(text);
  if (!m || (m[1] === '' && m[2] === undefined)) throw new UsageError(`${option} needs N, N/M or /M, not "${text}"`);
  const out = {};
  if (m[1] !== '') out.no = number(m[1], option);
  if (m[2] !== undefined) out.of = number(m[2], option);
  return out;
}

// Splits the arguments into the command, the files and the options; `--`
// ends the options, so a file may start with a dash.
function parse(argv) {
  const [command, ...rest] = argv;
  if (command === '-h' || command === '--help') return { command: 'help' };
  if (command === undefined) throw new UsageError('no command given');
  if (!(command in OPTIONS)) throw new UsageError(`unknown command "${command}"`);
  const files = [];
  const options = [];
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '--') {
      files.push(...rest.slice(i + 1));
      break;
    }
    if (FLAGS[command].has(arg)) {
      options.push([arg, true]);
    } else if (arg.startsWith('--')) {
      if (!OPTIONS[command].has(arg)) throw new UsageError(`${command} has no option ${arg}`);
      if (i + 1 >= rest.length) throw new UsageError(`${arg} needs a value`);
      options.push([arg, rest[++i]]);
    } else {
      files.push(arg);
    }
  }
  if (files.length === 0) {
    throw new UsageError(`${command} needs at least one ${command === 'scan' ? 'folder' : 'file'}`);
  }

  if (command === 'scan') return parseScan(files, options);
  const tags = {};
  // Keys of --set and --delete, in the order given: their values, [] to delete.
  const keys = new Map();
  let cover;
  let properties = false;
  let all = false;
  for (const [option, value] of options) {
    if (option === '--properties') properties = true;
    else if (option === '--all') all = true;
    else if (option === '--set') {
      const eq = value.indexOf('=');
      if (eq <= 0) throw new UsageError(`--set needs KEY=VALUE, not "${value}"`);
      const key = value.slice(0, eq);
      if (keys.get(key)?.length === 0) throw new UsageError(`${key} is both set and deleted`);
      keys.set(key, [...(keys.get(key) ?? []), value.slice(eq + 1)]);
    } else if (option === '--delete') {
      if (keys.get(value)?.length) throw new UsageError(`${value} is both set and deleted`);
      keys.set(value, []);
    } else if (option === '--cover') {
      if (cover !== undefined) throw new UsageError('--cover may be given once');
      cover = value;
    } else if (option in TEXT_OPTIONS) tags[TEXT_OPTIONS[option]] = value;
    else if (option in LIST_OPTIONS) (tags[LIST_OPTIONS[option]] ??= []).push(value);
    else if (option in POSITION_OPTIONS) tags[POSITION_OPTIONS[option]] = position(value, option);
    else if (option === '--year') tags.year = number(value, option);
  }
  if (command === 'write' && Object.keys(tags).length === 0 && cover === undefined && keys.size === 0) {
    throw new UsageError('write needs at least one field to set');
  }
  if (keys.size > 0 && (Object.keys(tags).length > 0 || cover !== undefined)) {
    // Two kinds of write would be two saves of each file.
    throw new UsageError('--set and --delete go without the other field options and --cover');
  }
  return { command, files, tags, keys, cover, properties, all };
}

// Whether the module takes `key` as a generic key: an item write names its
// keys when it reads its arguments, before any file is touched.
function isItemKey(tf, key) {
  try {
    tf.writeTagItemsToBuffer(Buffer.alloc(0), { items: { [key]: [] } }).catch(() => {});
    return true;
  } catch {
    return false;
  }
}

// The change of --set and --delete: generic keys as items, the others as
// the file's own keys.
function itemChange(tf, keys) {
  const change = { items: {}, other: {} };
  for (const [key, values] of keys) (isItemKey(tf, key) ? change.items : change.other)[key] = values;
  return change;
}

function parseScan(files, options) {
  const request = { command: 'scan', files, format: 'jsonl', properties: false, pictures: false, items: false };
  for (const [option, value] of options) {
    if (option === '--format') {
      if (value !== 'jsonl' && value !== 'csv') throw new UsageError(`--format is jsonl or csv, not "${value}"`);
      request.format = value;
    } else {
      request[option.slice(2)] = true;
    }
  }
  return request;
}

// Pictures show as their type, MIME type and size instead of their bytes.
function printable(tags) {
  const picture = ({ data, ...rest }) => ({ ...rest, bytes: data.length });
  const out = { ...tags };
  if (out.image) out.image = picture(out.image);
  if (out.allImages) out.allImages = out.allImages.map(picture);
  return out;
}

const EXTENSIONS = { 'image/jpeg': 'jpg', 'image/png': 'png', 'image/gif': 'gif', 'image/bmp': 'bmp',
  'image/tiff': 'tif', 'image/webp': 'webp' };

// Where the cover of each file goes: OUT itself for one file (or into OUT
// when it is a folder), else one picture per file in the folder OUT, named
// after the file, with a number added where two files share a name.
function coverTargets(files, out) {
  const folder = files.length > 1 || out.endsWith(path.sep) ||
    (fs.existsSync(out) && fs.statSync(out).isDirectory());
  if (!folder) return () => out;
  const seen = new Map();
  const stems = files.map((file) => {
    const stem = path.basename(file, path.extname(file)) || 'cover';
    const n = (seen.get(stem) ?? 0) + 1;
    seen.set(stem, n);
    return n === 1 ? stem : `${stem}-${n}`;
  });
  return (index, mimeType) => {
    fs.mkdirSync(out, { recursive: true });
    return path.join(out, `${stems[index]}.${EXTENSIONS[mimeType?.toLowerCase()] ?? 'img'}`);
  };
}

async function notADirectory(file) {
  if ((await fs.promises.stat(file).catch(() => null))?.isDirectory()) {
    throw Object.assign(new Error('is a directory'), { code: 'EISDIR' });
  }
}

function jobFor({ command, files, tags, keys, cover, properties, all }, tf) {
  if (command === 'read') {
    const target = cover === undefined ? null : coverTargets(files, cover);
    return async (file, index) => {
      await notADirectory(file);
      // Every field costs no picture; the cover is read only when asked for.
      const read = all && !target ? {} : await tf.readTags(file);
      const result = all ? { file, ...(await tf.readTagItems(file)) } : { file, tags: printable(read) };
      if (properties) result.properties = await tf.readAudioProperties(file);
      if (target) {
        if (read.image) {
          const to = target(index, read.image.mimeType);
          await fs.promises.writeFile(to, read.image.data);
          result.cover = to;
        } else {
          result.cover = null;
        }
      }
      return result;
    };
  }
  if (command === 'write' && keys.size > 0) {
    const change = itemChange(tf, keys);
    return async (file) => {
      await notADirectory(file);
      await tf.writeTagItems(file, change);
      return { file };
    };
  }
  if (command === 'write') {
    // The cover was read once for all files; its MIME type comes from its bytes.
    if (cover !== undefined) tags.image = { data: cover, picType: tf.AudioImageType.CoverFront };
    return async (file) => {
      await notADirectory(file);
      await tf.writeTags(file, tags);
      return { file };
    };
  }
  return async (file) => {
    await notADirectory(file);
    await tf.clearTags(file);
    return { file };
  };
}

// Runs job over the files, IN_FLIGHT at a time; results keep the files' order.
async function runAll(files, job, onDone) {
  const results = new Array(files.length);
  let next = 0;
  async function lane() {
    while (next < files.length) {
      const index = next++;
      const file = files[index];
      try {
        results[index] = await job(file, index);
      } catch (e) {
        results[index] = { file, error: { code: e.code, message: e.message } };
      }
      onDone(results[index]);
    }
  }
  await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, files.length) }, lane));
  return results;
}

// A progress line that rewrites itself, shown only when stderr is a terminal.
function progress(total) {
  const tty = process.stderr.isTTY;
  let done = 0;
  let failed = 0;
  const clear = () => tty && process.stderr.write('\r\x1b[K');
  return {
    // Failures are printed as they happen, above the progress line.
    step(result) {
      done++;
      if (result.error) {
        failed++;
        clear();
        process.stderr.write(`tagforge: ${result.file}: ${result.error.message}\n`);
      }
      if (tty) process.stderr.write(`\r\x1b[K${done}/${total} files${failed ? `, ${failed} failed` : ''}`);
    },
    end: clear,
  };
}

// --- scan -------------------------------------------------------------------

function errorOf(e) {
  const out = { code: e.code, message: e.message };
  if (e.cause instanceof Error) out.cause = e.cause.message;
  return out;
}

function scanLine(r) {
  // fileType: null for a file that is not audio, absent when unreadable.
  const out = { path: r.path };
  if (r.fileType !== undefined) out.fileType = r.fileType;
  if (r.tags) out.tags = printable(r.tags);
  if (r.properties) out.properties = r.properties;
  if (r.items) out.items = r.items;
  if (r.error) out.error = errorOf(r.error);
  return out;
}

const CSV_TAGS = ['title', 'artists', 'album', 'albumArtists', 'year', 'track', 'trackTotal', 'disc', 'discTotal',
  'genre', 'comment'];
const CSV_PROPERTIES = ['codec', 'durationMs', 'sampleRate', 'channels', 'bitrate'];

function csvField(value) {
  if (value === undefined || value === null) return '';
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function csvHeader(properties) {
  return ['path', 'fileType', ...CSV_TAGS, ...(properties ? CSV_PROPERTIES : []), 'error'].join(',');
}

function csvRow(r, properties) {
  const t = r.tags ?? {};
  const tags = {
    ...t,
    artists: t.artists?.join('; '),
    albumArtists: t.albumArtists?.join('; '),
    track: t.track?.no,
    trackTotal: t.track?.of,
    disc: t.disc?.no,
    discTotal: t.disc?.of,
  };
  const fields = [r.path, r.fileType, ...CSV_TAGS.map((k) => tags[k])];
  if (properties) fields.push(...CSV_PROPERTIES.map((k) => r.properties?.[k]));
  fields.push(r.error ? failureText(r.error) : undefined);
  return fields.map(csvField).join(',');
}

// The message, and the cause where the message does not already end with it
// ("Failed to read audio file" stands for many causes).
function failureText(error) {
  const cause = error.cause instanceof Error ? error.cause.message : '';
  return cause && !error.message.endsWith(cause) ? `${error.message} (${cause})` : error.message;
}

// An audio file that failed; a file that is not audio is not a failure.
const failed = (r) => r.error !== undefined && r.fileType !== null;

// Counts, the summary, and the progress line (stderr terminals only).
function scanReport() {
  const started = process.hrtime.bigint();
  const tty = process.stderr.isTTY;
  const types = new Map();
  const failures = new Map();
  let done = 0;
  let failedCount = 0;
  let folder = '';
  let shownAt = 0;
  const seconds = () => Number(process.hrtime.bigint() - started) / 1e9;
  const rate = () => Math.round(done / Math.max(seconds(), 1e-9));
  const show = () => {
    shownAt = Date.now();
    const width = Math.max(20, (process.stderr.columns || 80) - 1);
    const line = `${done} files, ${rate()} files/s, ${failedCount} failed  ${folder}`;
    process.stderr.write(`\r\x1b[K${line.length > width ? `${line.slice(0, width - 1)}…` : line}`);
  };
  const timer = tty ? setInterval(show, 250) : null;
  timer?.unref();
  return {
    // Takes the progress line away before other output meets it on the
    // same terminal; the next step draws it again.
    clear() {
      if (tty) process.stderr.write('\r\x1b[K');
    },
    step(r) {
      done++;
      const type = r.fileType === null ? 'not audio' : (r.fileType ?? 'unreadable');
      types.set(type, (types.get(type) ?? 0) + 1);
      if (failed(r)) {
        failedCount++;
        const text = failureText(r.error);
        failures.set(text, (failures.get(text) ?? 0) + 1);
      }
      folder = path.dirname(r.path);
      if (tty && Date.now() - shownAt >= 100) show();
    },
    end() {
      if (timer) clearInterval(timer);
      if (tty) process.stderr.write('\r\x1b[K');
      const s = seconds();
      const kinds = [...types].sort((a, b) => b[1] - a[1]).map(([k, n]) => `${k} ${n}`).join(', ');
      let out = `tagforge: ${done} files in ${s.toFixed(2)} s (${rate()} files/s)${kinds ? `: ${kinds}` : ''}\n`;
      if (failedCount !== 0) {
        out += `tagforge: ${failedCount} failed:\n`;
        for (const [text, n] of [...failures].sort((a, b) => b[1] - a[1])) out += `  ${n} × ${text}\n`;
      }
      process.stderr.write(out);
      return failedCount;
    },
  };
}

async function runScan(request, tf) {
  const options = { properties: request.properties, pictures: request.pictures, items: request.items };
  const report = scanReport();
  const out = [];
  const flush = () => {
    if (out.length === 0) return;
    if (process.stdout.isTTY) report.clear();
    process.stdout.write(out.join(''));
    out.length = 0;
  };
  if (request.format === 'csv') out.push(`${csvHeader(request.properties)}\n`);
  const emit = (r) => {
    report.step(r);
    out.push(request.format === 'csv' ? `${csvRow(r, request.properties)}\n` : `${JSON.stringify(scanLine(r))}\n`);
    if (out.length >= 256) flush();
  };
  for (const target of request.files) {
    const stat = await fs.promises.stat(target).catch(() => null);
    const scanned = stat?.isDirectory() ? tf.scanDirectory(target, options) : tf.scan([target], options);
    try {
      for await (const r of scanned) emit(r);
    } catch (e) {
      // A folder that cannot be walked: a failure of its own.
      emit({ path: target, error: e });
    }
  }
  flush();
  return report.end() === 0 ? 0 : 1;
}

async function main(argv) {
  let request;
  try {
    request = parse(argv);
    if (request.command === 'help') {
      process.stdout.write(USAGE);
      return 0;
    }
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`tagforge: ${e.message}\n${USAGE}`);
    return 2;
  }
  if (request.command === 'write' && request.cover !== undefined) {
    try {
      request.cover = fs.readFileSync(request.cover);
    } catch (e) {
      process.stderr.write(`tagforge: cannot read the cover ${request.cover}: ${e.message}\n`);
      return 2;
    }
  }
  const tf = require('../index.js');
  if (request.command === 'scan') {
    try {
      return await runScan(request, tf);
    } catch (e) {
      if (e.code !== 'InvalidArg') throw e;
      process.stderr.write(`tagforge: ${e.message}\n`);
      return 2;
    }
  }
  const bar = progress(request.files.length);
  const results = await runAll(request.files, jobFor(request, tf), (r) => bar.step(r));
  bar.end();
  if (request.command === 'read') {
    process.stdout.write(results.map((r) => `${JSON.stringify(r)}\n`).join(''));
  }
  return results.some((r) => r.error) ? 1 : 0;
}

// Ctrl-C, SIGTERM or a hang-up end the run without a half-written file:
// exiting makes the addon finish a commit that has begun (one that changes
// a file in place moves no data, so it is short) and drop the new file of a
// save that has not yet been renamed over its file, so each file is the old
// one or the new one. Files not yet begun are left alone.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    process.stderr.write(`\ntagforge: stopped by ${signal}\n`);
    process.exit(128 + os.constants.signals[signal]);
  });
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
