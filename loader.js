// SPDX-License-Identifier: MIT
// Which native binary the package entry and the install step take, and the
// loading itself. The prebuild of this platform comes first, then the binary
// built from source at install time.
//
// Linux has two C libraries to build for: glibc and musl (Alpine and the
// like), whose prebuild is prebuilds/linux-<arch>-musl. Which one this
// process runs on is read from the ELF interpreter of its own executable
// (/lib/ld-musl-x86_64.so.1 against /lib64/ld-linux-x86-64.so.2): a read of
// a few hundred bytes, no child process. An executable without one (linked
// statically) is asked through the process report, whose header names the
// glibc version only where glibc runs.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const PT_INTERP = 3;
// Enough program headers for any executable; a file that declares more is
// read no further than this.
const MAX_HEADER_BYTES = 64 * 1024;
const MAX_INTERP = 4096;

function readAt(fd, length, position) {
  const buf = Buffer.alloc(length);
  let got = 0;
  while (got < length) {
    const n = fs.readSync(fd, buf, got, length - got, position + got);
    if (n === 0) break;
    got += n;
  }
  return buf.subarray(0, got);
}

// The interpreter an ELF executable names, or null: not ELF, cut short, or
// linked statically.
function elfInterpreter(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const h = readAt(fd, 64, 0);
    if (h.length < 52 || h.readUInt32BE(0) !== 0x7f454c46) return null;
    const wide = h[4] === 2;
    const le = h[5] === 1;
    if ((h[4] !== 1 && h[4] !== 2) || (h[5] !== 1 && h[5] !== 2) || (wide && h.length < 64)) return null;
    const u16 = (b, o) => (le ? b.readUInt16LE(o) : b.readUInt16BE(o));
    const u32 = (b, o) => (le ? b.readUInt32LE(o) : b.readUInt32BE(o));
    const word = (b, o) => (wide ? Number(le ? b.readBigUInt64LE(o) : b.readBigUInt64BE(o)) : u32(b, o));
    const phoff = word(h, wide ? 0x20 : 0x1c);
    const phentsize = u16(h, wide ? 0x36 : 0x2a);
    const phnum = u16(h, wide ? 0x38 : 0x2c);
    if (phentsize < (wide ? 56 : 32) || !Number.isSafeInteger(phoff)) return null;
    const table = readAt(fd, Math.min(phentsize * phnum, MAX_HEADER_BYTES), phoff);
    for (let at = 0; at + phentsize <= table.length; at += phentsize) {
      if (u32(table, at) !== PT_INTERP) continue;
      const offset = word(table, at + (wide ? 8 : 4));
      const size = word(table, at + (wide ? 32 : 16));
      if (!Number.isSafeInteger(offset)) return null;
      const text = readAt(fd, Math.min(size, MAX_INTERP), offset).toString('latin1');
      const end = text.indexOf('\0');
      return (end < 0 ? text : text.slice(0, end)) || null;
    }
    return null;
  } catch {
    return null;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// 'musl' or 'glibc' for a Linux process, from its executable; the report
// decides where the executable does not.
function linuxLibc(execPath = process.execPath, report = () => process.report?.getReport?.()) {
  const interp = elfInterpreter(execPath);
  if (interp && /(^|\/)ld-musl-/.test(interp)) return 'musl';
  if (interp) return 'glibc';
  try {
    const header = report()?.header;
    if (header && !header.glibcVersionRuntime) return 'musl';
  } catch {
    // no report here: take glibc, as before there was a musl build
  }
  return 'glibc';
}

// The prebuild folder for a platform: linux-x64, linux-x64-musl, darwin-arm64 ...
function prebuildTarget(platform = process.platform, arch = process.arch, libc = platform === 'linux' ? linuxLibc() : null) {
  return `${platform}-${arch}${libc === 'musl' ? '-musl' : ''}`;
}

// The binaries to try, in order, relative to the package root.
function candidates(target = prebuildTarget()) {
  return [
    path.join('prebuilds', target, 'tagforge.node'),
    path.join('build', 'Release', 'tagforge.node'),
  ];
}

function load(root, list = candidates()) {
  const failures = [];
  for (const relative of list) {
    const file = path.join(root, relative);
    if (!fs.existsSync(file)) {
      failures.push(`${relative}: not there`);
      continue;
    }
    try {
      return require(file);
    } catch (e) {
      failures.push(`${relative}: ${e.message.split('\n')[0]}`);
    }
  }
  const err = new Error(`tagforge: no native addon loads here (${failures.join('; ')}); ` +
    'run "npm rebuild tagforge" to build one from source');
  err.code = 'MODULE_NOT_FOUND';
  throw err;
}

module.exports = { elfInterpreter, linuxLibc, prebuildTarget, candidates, load };
