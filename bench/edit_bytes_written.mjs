// SPDX-License-Identifier: MIT
// Bytes written by a one-field edit (a title of another length) of FLAC,
// MP3 and M4A (moov in front of mdat) files tagged by other programs
// (ffmpeg, mutagen, metaflac) and by us, beside the file size: with room to
// spare in the old tag, only the tag's bytes should be written.
//
//   node bench/edit_bytes_written.mjs [minutes of audio]   (default 4)
//   node bench/edit_bytes_written.mjs --addon DIR          measure the addon built in DIR
//
// Needs ffmpeg, flac, metaflac, lame and Debian's python3 with mutagen;
// cases whose tool is missing are skipped. Each edit runs in a child process
// of its own, which reads its `wchar` (bytes handed to write calls) from
// /proc/self/io before and after the save.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const addonAt = args.includes('--addon') ? args[args.indexOf('--addon') + 1] : path.join(here, '..');
const minutes = Number(args.find((a) => /^\d+(\.\d+)?$/.test(a)) ?? 4);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-edit-bytes-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const has = (tool, ...probe) => spawnSync(tool, probe).status === 0;
const tools = {
  ffmpeg: has('ffmpeg', '-version'),
  flac: has('flac', '--version'),
  metaflac: has('metaflac', '--version'),
  lame: has('lame', '--version'),
  mutagen: has('/usr/bin/python3', '-c', 'import mutagen'),
};

function run(cmd, ...argv) {
  const r = spawnSync(cmd, argv, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${argv.join(' ')}: ${r.stderr}`);
}

const seconds = Math.round(minutes * 60);
const noise = (out, ...codec) => run('ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
  `anoisesrc=d=${seconds}:c=pink:r=44100:a=0.3`, '-ac', '2', ...codec, out);
const mutagenTag = (file) => run('/usr/bin/python3', '-c', `
import sys, mutagen
f = mutagen.File(sys.argv[1], easy=True)
if f.tags is None: f.add_tags()
f['title'] = 'Tagged by mutagen'
f['artist'] = 'Someone'
f.save()`, file);

// A front cover of 256 KiB (a PNG signature, then noise), through mutagen.
const mutagenCover = (file) => run('/usr/bin/python3', '-c', `
import os, sys, mutagen
from mutagen.id3 import APIC
from mutagen.flac import Picture
data = b'\\x89PNG\\r\\n\\x1a\\n' + os.urandom(256 * 1024)
f = mutagen.File(sys.argv[1])
if sys.argv[1].endswith('.flac'):
    p = Picture(); p.type = 3; p.mime = 'image/png'; p.data = data
    f.add_picture(p)
elif sys.argv[1].endswith('.m4a'):
    from mutagen.mp4 import MP4Cover
    f.tags['covr'] = [MP4Cover(data, imageformat=MP4Cover.FORMAT_PNG)]
else:
    f.tags.add(APIC(encoding=3, mime='image/png', type=3, desc='', data=data))
f.save()`, file);

// Each maker leaves `file` tagged; null when a tool it needs is missing.
const makers = {
  'FLAC, flac encoder + metaflac': (file) => {
    if (!tools.ffmpeg || !tools.flac || !tools.metaflac) return null;
    const wav = `${file}.wav`;
    noise(wav);
    run('flac', '-s', '-f', '-o', file, wav);
    fs.rmSync(wav);
    run('metaflac', '--set-tag=TITLE=Tagged by metaflac', '--set-tag=ARTIST=Someone', file);
    return file;
  },
  'FLAC, ffmpeg': (file) => {
    if (!tools.ffmpeg) return null;
    noise(file, '-metadata', 'title=Tagged by ffmpeg');
    return file;
  },
  'FLAC, ffmpeg + mutagen': (file) => {
    if (!tools.ffmpeg || !tools.mutagen) return null;
    noise(file);
    mutagenTag(file);
    return file;
  },
  'MP3, lame + mutagen': (file) => {
    if (!tools.ffmpeg || !tools.lame || !tools.mutagen) return null;
    const wav = `${file}.wav`;
    noise(wav);
    run('lame', '--silent', '-b', '320', wav, file);
    fs.rmSync(wav);
    mutagenTag(file);
    return file;
  },
  'FLAC, metaflac, 256 KiB cover by mutagen': (file) => {
    if (!makers['FLAC, flac encoder + metaflac'](file) || !tools.mutagen) return null;
    mutagenCover(file);
    return file;
  },
  'MP3, lame + mutagen, 256 KiB cover': (file) => {
    if (!makers['MP3, lame + mutagen'](file)) return null;
    mutagenCover(file);
    return file;
  },
  'MP3, ffmpeg': (file) => {
    if (!tools.ffmpeg) return null;
    noise(file, '-c:a', 'libmp3lame', '-b:a', '320k', '-metadata', 'title=Tagged by ffmpeg');
    return file;
  },
  'M4A moov first, ffmpeg': (file) => {
    if (!tools.ffmpeg) return null;
    noise(file, '-c:a', 'aac', '-b:a', '256k', '-movflags', '+faststart', '-metadata', 'title=Tagged by ffmpeg');
    return file;
  },
  'M4A moov first, ffmpeg + mutagen': (file) => {
    if (!tools.ffmpeg || !tools.mutagen) return null;
    noise(file, '-c:a', 'aac', '-b:a', '256k', '-movflags', '+faststart');
    mutagenTag(file);
    return file;
  },
  'M4A moov first, ffmpeg + mutagen, 256 KiB cover': (file) => {
    if (!makers['M4A moov first, ffmpeg + mutagen'](file)) return null;
    mutagenCover(file);
    return file;
  },
};

// One save in a child process; what it wrote, by its own count.
function bytesWritten(file, record) {
  const script = `
    const tf = require(${JSON.stringify(addonAt)});
    const fs = require('node:fs');
    const wchar = () => Number(/wchar: (\\d+)/.exec(fs.readFileSync('/proc/self/io', 'utf8'))[1]);
    (async () => {
      const before = wchar();
      await tf.writeTags(${JSON.stringify(file)}, ${JSON.stringify(record)});
      const after = wchar();
      process.stdout.write(String(after - before));
    })();`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return Number(r.stdout);
}

const fmt = (n) => (n >= 1 << 20 ? `${(n / (1 << 20)).toFixed(1)} MiB` : n >= 1024 ? `${(n / 1024).toFixed(1)} KiB`
  : `${n} B`);

console.log(`| file | size | edit of a file tagged by the tool | then our own second edit |`);
console.log(`|---|---:|---:|---:|`);
let n = 0;
for (const [name, make] of Object.entries(makers)) {
  const ext = name.startsWith('FLAC') ? 'flac' : name.startsWith('MP3') ? 'mp3' : 'm4a';
  const file = make(path.join(dir, `${n++}.${ext}`));
  if (file === null) {
    console.log(`| ${name} | skipped: a tool is missing | | |`);
    continue;
  }
  const size = fs.statSync(file).size;
  // A one-field edit of the tool's tag, then another one of the tag we left.
  const first = bytesWritten(file, { title: 'A title written by tagforge' });
  const second = bytesWritten(file, { title: 'Another title' });
  console.log(`| ${name} | ${fmt(size)} | ${fmt(first)} | ${fmt(second)} |`);
  fs.rmSync(file);
}
