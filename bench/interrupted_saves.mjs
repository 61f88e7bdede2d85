// SPDX-License-Identifier: MIT
// Interruption trials: a large file per type (FLAC, MP3, M4A with the moov
// atom first, Ogg Vorbis; each at least 100 MB, generated with ffmpeg) is
// saved by a child process with a tag that grows from one trial to the
// next, and the child is killed (SIGKILL by default) at a random moment of
// the save. After each kill the file must be byte-identical to the old or
// the new version (both hashed) and read back; every few trials and at the
// end it must also decode without an error (ffmpeg -v error ... -f null -).
// Also printed: the bytes one save of one field writes (/proc/<pid>/io of
// the child: wchar, what it handed to write calls, and write_bytes, what
// reached the device).
//
//   node bench/interrupted_saves.mjs [kills per type] [--signal SIGTERM]
//        [--types flac,mp3,m4a,ogg] [--mib 100] [--addon DIR]
//
// A script, not a test: it prints figures and exits 1 when a file was
// damaged. The files live in a temporary folder removed at the end.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const addonAt = option('--addon', path.join(here, '..'));
const entry = path.join(addonAt, 'index.js');
const kills = Number(args.find((a) => /^\d+$/.test(a)) ?? 100);
const signal = option('--signal', 'SIGKILL');
const types = option('--types', 'flac,mp3,m4a,ogg').split(',');
const mib = Number(option('--mib', 100));
const tf = createRequire(import.meta.url)(entry);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-interrupted-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// Noise compresses badly, so a few minutes of it make a large file quickly.
// Seconds of stereo noise per MB of output for each encoding.
const makers = {
  flac: { ext: 'flac', perMb: 8.6, codec: ['-c:a', 'flac', '-compression_level', '0'] },
  mp3: { ext: 'mp3', perMb: 25, codec: ['-c:a', 'libmp3lame', '-b:a', '320k'] },
  m4a: { ext: 'm4a', perMb: 6.4, codec: ['-c:a', 'alac', '-movflags', '+faststart'] },
  ogg: { ext: 'ogg', perMb: 22, codec: ['-c:a', 'libvorbis', '-q:a', '10'] },
};

function generate(type) {
  const m = makers[type];
  const file = path.join(dir, `large.${m.ext}`);
  const seconds = Math.ceil(m.perMb * mib * 1.05);
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `anoisesrc=d=${seconds}:c=pink:a=0.4:r=44100`,
    '-ac', '2', ...m.codec, file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ffmpeg could not make the ${type} file: ${r.stderr}`);
  return file;
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const hashFile = (file) => sha(fs.readFileSync(file));
const temps = (file) => fs.readdirSync(path.dirname(file)).filter((n) => n.endsWith('.tagforge.tmp'));

function decodes(file) {
  const r = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 'null', '-'], { encoding: 'utf8' });
  return r.status === 0 && r.stderr.trim() === '' ? null : r.stderr.trim().split('\n')[0] || `status ${r.status}`;
}

// The child: one save, then its own /proc counters on stdout.
const child = `
  const fs = require('node:fs');
  const tf = require(process.argv[1]);
  const io = () => Object.fromEntries(fs.readFileSync('/proc/self/io', 'utf8').trim().split('\\n').map((l) => l.split(': ')).map(([k, v]) => [k, Number(v)]));
  const before = io();
  tf.writeTags(process.argv[2], JSON.parse(process.argv[3])).then(() => {
    const after = io();
    process.stdout.write(JSON.stringify({ wchar: after.wchar - before.wchar, write_bytes: after.write_bytes - before.write_bytes }));
  }, (e) => { process.stderr.write(e.message); process.exit(3); });
`;

function save(file, record, killAfterMs) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const c = spawn(process.execPath, ['-e', child, entry, file, JSON.stringify(record)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    c.stdout.on('data', (d) => { out += d; });
    c.stderr.on('data', (d) => { err += d; });
    const timer = killAfterMs === undefined ? null : setTimeout(() => c.kill(signal), killAfterMs);
    c.on('close', (code, sig) => {
      if (timer) clearTimeout(timer);
      resolve({ code, sig, out, err, ms: Number(process.hrtime.bigint() - started) / 1e6 });
    });
  });
}

const record = (i) => ({ title: `Trial ${i} ${'t'.repeat(200 + ((i * 7919) % 60000))}` });

async function trial(type) {
  const file = generate(type);
  const size = fs.statSync(file).size;
  // One save that ends: how long a save takes, and what it writes.
  const calibrate = await save(file, record(0));
  if (calibrate.code !== 0) throw new Error(`a ${type} save failed: ${calibrate.err}`);
  const written = JSON.parse(calibrate.out);
  const oneField = await save(file, { album: 'One field' });
  const oneFieldIo = JSON.parse(oneField.out);

  let damaged = 0;
  let undecodable = 0;
  let unreadable = 0;
  const outcomes = { old: 0, new: 0 };
  const examples = [];
  let current = hashFile(file);
  for (let i = 1; i <= kills; i++) {
    const next = record(i);
    // A file damaged by an earlier trial may no longer be saved at all.
    const fresh = await tf.writeTagsToBuffer(fs.readFileSync(file), next).then((b) => sha(Buffer.from(b)), () => null);
    const r = await save(file, next, Math.random() * calibrate.ms * 1.1);
    const now = hashFile(file);
    if (now === current) outcomes.old++;
    else if (fresh !== null && now === fresh) outcomes.new++;
    else {
      damaged++;
      if (examples.length < 3) examples.push(`trial ${i}: neither old nor new (${r.sig ?? r.code})`);
    }
    current = now;
    try {
      await tf.readTags(file);
    } catch (e) {
      unreadable++;
      if (examples.length < 3) examples.push(`trial ${i}: ${e.message}`);
    }
    if (i % 25 === 0 || i === kills) {
      const fault = decodes(file);
      if (fault) {
        undecodable++;
        if (examples.length < 3) examples.push(`trial ${i}: ${fault}`);
      }
    }
  }
  // A save that ends removes what the killed ones left.
  const left = temps(file).length;
  const last = await save(file, { title: 'after the trials' });
  if (last.code !== 0 && examples.length < 4) examples.push(`the save after the trials: ${last.err}`);
  return {
    type, size, saveMs: calibrate.ms, written, oneFieldIo, outcomes, damaged, unreadable, undecodable, examples,
    leftBeforeLastSave: left, leftAfterLastSave: temps(file).length, lastSave: last.code,
  };
}

const MB = (n) => `${(n / 1e6).toFixed(1)} MB`;
const KiB = (n) => `${(n / 1024).toFixed(1)} KiB`;
let failed = false;
console.log(`${kills} kills (${signal}) per type, files of at least ${mib} MB, ${os.availableParallelism()} hardware threads`);
console.log('| type | size | save (ms) | growing save writes (wchar / device) | one-field edit writes (wchar / device) | old | new | damaged | unreadable | undecodable |');
console.log('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const type of types) {
  const r = await trial(type);
  if (r.damaged || r.unreadable || r.undecodable || r.leftAfterLastSave || r.lastSave !== 0) failed = true;
  console.log(`| ${type} | ${MB(r.size)} | ${r.saveMs.toFixed(0)} | ${MB(r.written.wchar)} / ${MB(r.written.write_bytes)} | ` +
    `${KiB(r.oneFieldIo.wchar)} / ${KiB(r.oneFieldIo.write_bytes)} | ${r.outcomes.old} | ${r.outcomes.new} | ${r.damaged} | ` +
    `${r.unreadable} | ${r.undecodable} |`);
  for (const e of r.examples) console.log(`  ${type}: ${e}`);
  if (r.leftAfterLastSave) console.log(`  ${type}: ${r.leftAfterLastSave} new file(s) left beside it after a save that ended`);
  fs.rmSync(path.join(dir, `large.${makers[type].ext}`), { force: true });
}
process.exitCode = failed ? 1 : 0;
