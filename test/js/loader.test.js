// SPDX-License-Identifier: MIT
// Which prebuild the package entry takes: the C library read off an
// executable's ELF interpreter (made-up executables of each kind, and this
// Node against readelf's reading of it), the report asked where there is
// none, and the folder each platform and C library lead to.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { elfInterpreter, linuxLibc, prebuildTarget, candidates } = require('../../loader.js');

// An ELF header, its program headers (type, offset into the file, size)
// and the interpreter's text, for a 32- or 64-bit file of either byte order.
function elf({ wide = true, le = true, interp, phnum, extraHeaders = [] }) {
  const ehsize = wide ? 64 : 52;
  const phentsize = wide ? 56 : 32;
  const headers = [...extraHeaders];
  if (interp !== undefined) headers.push({ type: 3, text: `${interp}\0` });
  const textAt = ehsize + phentsize * headers.length;
  const h = Buffer.alloc(ehsize);
  h.writeUInt32BE(0x7f454c46, 0);
  h[4] = wide ? 2 : 1;
  h[5] = le ? 1 : 2;
  const w16 = (b, v, o) => (le ? b.writeUInt16LE(v, o) : b.writeUInt16BE(v, o));
  const w32 = (b, v, o) => (le ? b.writeUInt32LE(v, o) : b.writeUInt32BE(v, o));
  const word = (b, v, o) => (wide ? (le ? b.writeBigUInt64LE(BigInt(v), o) : b.writeBigUInt64BE(BigInt(v), o)) : w32(b, v, o));
  word(h, ehsize, wide ? 0x20 : 0x1c);
  w16(h, phentsize, wide ? 0x36 : 0x2a);
  w16(h, phnum ?? headers.length, wide ? 0x38 : 0x2c);
  const table = Buffer.alloc(phentsize * headers.length);
  let textOffset = textAt;
  const texts = [];
  headers.forEach((ph, i) => {
    const at = i * phentsize;
    w32(table, ph.type, at);
    const bytes = Buffer.from(ph.text ?? '', 'latin1');
    word(table, ph.offset ?? textOffset, at + (wide ? 8 : 4));
    word(table, ph.size ?? bytes.length, at + (wide ? 32 : 16));
    texts.push(bytes);
    textOffset += bytes.length;
  });
  return Buffer.concat([h, table, ...texts]);
}

test('the interpreter is read off executables of every width and byte order, and nothing off others', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-loader-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cases = [
    ['musl x64', elf({ interp: '/lib/ld-musl-x86_64.so.1' }), '/lib/ld-musl-x86_64.so.1', 'musl'],
    ['glibc x64', elf({ interp: '/lib64/ld-linux-x86-64.so.2' }), '/lib64/ld-linux-x86-64.so.2', 'glibc'],
    ['musl armhf, 32 bits', elf({ wide: false, interp: '/lib/ld-musl-armhf.so.1' }), '/lib/ld-musl-armhf.so.1', 'musl'],
    ['musl s390x, big-endian', elf({ le: false, interp: '/lib/ld-musl-s390x.so.1' }), '/lib/ld-musl-s390x.so.1', 'musl'],
    ['glibc mips, 32 bits big-endian', elf({ wide: false, le: false, interp: '/lib/ld.so.1' }), '/lib/ld.so.1', 'glibc'],
    ['interpreter after another header', elf({ interp: '/lib/ld-musl-aarch64.so.1', extraHeaders: [{ type: 1, text: 'LOAD' }] }),
      '/lib/ld-musl-aarch64.so.1', 'musl'],
    // What the report then says decides; here it names no glibc.
    ['linked statically', elf({ extraHeaders: [{ type: 1, text: 'LOAD' }] }), null, 'musl'],
    ['not ELF', Buffer.from('#!/bin/sh\nexec node "$@"\n'), null, 'musl'],
    ['header cut short', elf({ interp: '/lib/ld-musl-x86_64.so.1' }).subarray(0, 40), null, 'musl'],
    ['program headers declared past the end', elf({ interp: '/lib/ld-musl-x86_64.so.1', phnum: 65535 }).subarray(0, 64), null, 'musl'],
    ['interpreter past the end', elf({ extraHeaders: [{ type: 3, offset: 1 << 30, size: 1 << 30 }] }), null, 'musl'],
  ];
  const muslReport = () => ({ header: { osName: 'Linux' } });
  for (const [name, bytes, interp, libc] of cases) {
    const file = path.join(dir, name.replace(/\W+/g, '_'));
    fs.writeFileSync(file, bytes);
    assert.equal(elfInterpreter(file), interp, name);
    assert.equal(linuxLibc(file, muslReport), libc, name);
  }
  assert.equal(elfInterpreter(path.join(dir, 'missing')), null);
});

test('without an interpreter the report decides, and a failing report leaves glibc', () => {
  const none = path.join(__dirname, 'loader.test.js'); // not ELF
  const cases = [
    ['report names glibc', () => ({ header: { glibcVersionRuntime: '2.36' } }), 'glibc'],
    ['report names none', () => ({ header: {} }), 'musl'],
    ['no report', () => undefined, 'glibc'],
    ['report throws', () => { throw new Error('no report here'); }, 'glibc'],
  ];
  for (const [name, report, libc] of cases) assert.equal(linuxLibc(none, report), libc, name);
});

test('this Node: the interpreter readelf reads, and the C library its report names', (t) => {
  const r = spawnSync('readelf', ['-l', process.execPath], { encoding: 'utf8' });
  if (r.status !== 0) return t.skip('no readelf here');
  const interp = /Requesting program interpreter: ([^\]]+)\]/.exec(r.stdout)?.[1] ?? null;
  assert.equal(elfInterpreter(process.execPath), interp);
  const glibc = Boolean(process.report.getReport().header.glibcVersionRuntime);
  assert.equal(linuxLibc(), glibc ? 'glibc' : 'musl');
});

test('each platform and C library leads to its own prebuild, then to the local build', () => {
  const cases = [
    [['linux', 'x64', 'glibc'], 'linux-x64'],
    [['linux', 'x64', 'musl'], 'linux-x64-musl'],
    [['linux', 'arm64', 'musl'], 'linux-arm64-musl'],
    [['linux', 'arm64', 'glibc'], 'linux-arm64'],
    [['darwin', 'arm64', null], 'darwin-arm64'],
    [['win32', 'x64', null], 'win32-x64'],
  ];
  for (const [[platform, arch, libc], target] of cases) {
    assert.equal(prebuildTarget(platform, arch, libc), target);
    assert.deepEqual(candidates(prebuildTarget(platform, arch, libc)),
      [path.join('prebuilds', target, 'tagforge.node'), path.join('build', 'Release', 'tagforge.node')]);
  }
});
