// SPDX-License-Identifier: MIT
// The prebuilds for Windows x64 and macOS x64 and arm64, made by
// scripts/prebuild.js with the same Zig and the same zlib as the Linux ones,
// and their checks, with the LLVM tools of Debian that read PE and Mach-O
// files (llvm-readobj, llvm-objdump):
//
// - Windows: a DLL linked against an import library of node.exe made from
//   node-api-headers' node_api.def, exporting the registration only, and
//   importing from node.exe and the system's own DLLs only.
// - macOS: a bundle whose Node-API symbols stay undefined until the node
//   process provides them (dynamic lookup), exporting the registration
//   only, loading libSystem only, and importing nothing but libSystem's
//   symbols and Node-API's.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// What node.exe exports to addons, and what an addon may import on macOS
// besides libSystem: node-api-headers lists both.
function nodeApiDef() {
  const def = path.join(path.dirname(require.resolve('node-api-headers/package.json')), 'def', 'node_api.def');
  return def;
}

function nodeApiSymbols() {
  const lines = fs.readFileSync(nodeApiDef(), 'utf8').split(/\r?\n/).map((l) => l.trim());
  return new Set(lines.slice(lines.indexOf('EXPORTS') + 1).filter((l) => l && !l.startsWith(';')));
}

// The system DLLs a Windows build of the addon may import from, beside
// node.exe: Zig's MinGW runtime links the C library (msvcrt or the
// universal CRT's api sets) and the Win32 API.
const WINDOWS_DLLS = [/^kernel32\.dll$/i, /^msvcrt\.dll$/i, /^ntdll\.dll$/i, /^advapi32\.dll$/i,
  /^api-ms-win-crt-[a-z0-9-]+\.dll$/i, /^api-ms-win-core-[a-z0-9-]+\.dll$/i, /^ucrtbase\.dll$/i, /^node\.exe$/i];
const REGISTRATION = 'napi_register_module_v1';

// node.lib: the import library that resolves Node-API against node.exe.
function nodeImportLibrary(zig, dir, capture) {
  const lib = path.join(dir, 'node.lib');
  const def = nodeApiDef();
  if (fs.existsSync(lib) && fs.statSync(lib).mtimeMs >= fs.statSync(def).mtimeMs) return lib;
  fs.mkdirSync(dir, { recursive: true });
  capture(zig, ['dlltool', '-m', 'i386:x86-64', '-d', def, '-l', lib]);
  return lib;
}

function buildWindows({ zig, zlibSrc, dir, toolchain, buildZlib, build, capture }) {
  const tools = toolchain(zig, 'x86_64-windows-gnu', path.join(dir, 'toolchain'));
  const zlib = buildZlib(tools, zlibSrc, path.join(dir, 'zlib'));
  const implib = nodeImportLibrary(zig, dir, capture);
  build({
    dir: path.join(dir, 'cmake'),
    extra: [
      '-DCMAKE_SYSTEM_NAME=Windows', '-DCMAKE_SYSTEM_PROCESSOR=AMD64',
      `-DCMAKE_CXX_COMPILER=${tools.cxx}`, `-DCMAKE_AR=${tools.ar}`, `-DCMAKE_RANLIB=${tools.ranlib}`,
      `-DZLIB_LIBRARY=${zlib}`, `-DZLIB_INCLUDE_DIR=${zlibSrc}`, '-DTAGFORGE_WERROR=OFF',
      // -s strips the symbols. What is marked dllexport is exported: the
      // registration, and Zig's libunwind's entry points, which
      // keepOnlyExport takes out of the table again.
      `-DCMAKE_MODULE_LINKER_FLAGS=-s ${implib}`,
    ],
    targets: ['tagforge_addon'],
  });
  const built = path.join(dir, 'cmake', 'tagforge.node');
  keepOnlyExport(built, REGISTRATION);
  return built;
}

// Rewrites the export directory of a PE file so that it lists `name` alone:
// its address, name and ordinal become the tables' first entries, and both
// counts 1. Zig's linker takes no option that drops the exports of the
// libraries it links in (libunwind marks its functions dllexport), and
// nothing but the registration may be offered to the host process.
function keepOnlyExport(file, name) {
  const pe = fs.readFileSync(file);
  const at = pe.readUInt32LE(0x3c);
  if (pe.readUInt32LE(at) !== 0x4550) throw new Error(`${file} is not a PE file`);
  const optional = at + 24;
  if (pe.readUInt16LE(optional) !== 0x20b) throw new Error(`${file} is not a PE32+ file`);
  const sections = optional + pe.readUInt16LE(at + 20);
  const sectionCount = pe.readUInt16LE(at + 6);
  const offsetOf = (rva) => {
    for (let i = 0; i < sectionCount; i++) {
      const s = sections + 40 * i;
      const va = pe.readUInt32LE(s + 12);
      const size = Math.max(pe.readUInt32LE(s + 8), pe.readUInt32LE(s + 16));
      if (rva >= va && rva < va + size) return rva - va + pe.readUInt32LE(s + 20);
    }
    throw new Error(`${file}: RVA ${rva} is in no section`);
  };
  const exportRva = pe.readUInt32LE(optional + 112);
  if (exportRva === 0) throw new Error(`${file} exports nothing`);
  const dirAt = offsetOf(exportRva);
  const functions = offsetOf(pe.readUInt32LE(dirAt + 28));
  const names = offsetOf(pe.readUInt32LE(dirAt + 32));
  const ordinals = offsetOf(pe.readUInt32LE(dirAt + 36));
  const count = pe.readUInt32LE(dirAt + 24);
  for (let i = 0; i < count; i++) {
    const nameAt = offsetOf(pe.readUInt32LE(names + 4 * i));
    if (pe.toString('latin1', nameAt, pe.indexOf(0, nameAt)) !== name) continue;
    const ordinal = pe.readUInt16LE(ordinals + 2 * i);
    pe.writeUInt32LE(pe.readUInt32LE(functions + 4 * ordinal), functions);
    pe.writeUInt32LE(pe.readUInt32LE(names + 4 * i), names);
    pe.writeUInt16LE(0, ordinals);
    pe.writeUInt32LE(1, dirAt + 20);
    pe.writeUInt32LE(1, dirAt + 24);
    const tmp = `${file}.${process.pid}.tmp`;
    fs.writeFileSync(tmp, pe);
    fs.renameSync(tmp, file);
    return;
  }
  throw new Error(`${file} does not export ${name}`);
}

// The machine, export table and imported DLLs of a PE file.
function inspectPe(file, capture) {
  const headers = capture('llvm-readobj', ['--file-headers', file]);
  const machine = /Machine:\s*(\S+)/.exec(headers)?.[1] ?? 'unknown';
  const dll = /Characteristics[\s\S]*?IMAGE_FILE_DLL/.test(headers);
  const exported = [...capture('llvm-readobj', ['--coff-exports', file]).matchAll(/^\s*Name:\s*(\S+)\s*$/gm)]
    .map((m) => m[1]);
  const imports = capture('llvm-readobj', ['--coff-imports', file]);
  const dlls = [...imports.matchAll(/^\s*Name:\s*(\S+\.(?:dll|exe))\s*$/gim)].map((m) => m[1]);
  // The symbols taken from node.exe, each of which must be one it has.
  const fromNode = [];
  for (const block of imports.split(/^Import \{/m)) {
    if (!/Name:\s*node\.exe/i.test(block)) continue;
    for (const m of block.matchAll(/^\s*Symbol:\s*(\S+)/gm)) fromNode.push(m[1]);
  }
  return { machine, dll, exported, dlls: [...new Set(dlls)], fromNode };
}

function checkWindows(file, { capture }) {
  const { machine, dll, exported, dlls, fromNode } = inspectPe(file, capture);
  const found = [];
  if (machine !== 'IMAGE_FILE_MACHINE_AMD64') found.push(`is for ${machine}, not IMAGE_FILE_MACHINE_AMD64`);
  if (!dll) found.push('is not a DLL');
  if (exported.length !== 1 || exported[0] !== REGISTRATION) {
    found.push(`exports ${exported.length} symbols (${exported.slice(0, 5).join(', ')}), not ${REGISTRATION} alone`);
  }
  const foreign = dlls.filter((d) => !WINDOWS_DLLS.some((re) => re.test(d)));
  if (foreign.length) found.push(`needs ${foreign.join(', ')}`);
  if (!dlls.some((d) => /^node\.exe$/i.test(d))) found.push('takes nothing from node.exe');
  const api = nodeApiSymbols();
  const unknown = fromNode.filter((s) => !api.has(s));
  if (unknown.length) found.push(`takes ${unknown.join(', ')} from node.exe, which Node-API does not have`);
  return { found, summary: `needs ${dlls.join(' ')}, exports ${exported.join(' ')}` };
}

// The symbols of macOS's libSystem that a Node addon may import: its C
// library, libc++'s runtime support from libSystem's libc++abi is not among
// them since libc++ is linked in. Names as the C compiler emits them.
function libSystemPrefixed(name) {
  return name.startsWith('_') ? name.slice(1) : name;
}

function buildMacos(arch) {
  return ({ zig, zlibSrc, dir, toolchain, buildZlib, build }) => {
    const triple = `${arch === 'arm64' ? 'aarch64' : 'x86_64'}-macos.11.0`;
    const tools = toolchain(zig, triple, path.join(dir, 'toolchain'));
    const zlib = buildZlib(tools, zlibSrc, path.join(dir, 'zlib'));
    const exportsList = path.join(dir, 'exports.txt');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(exportsList, `_${REGISTRATION}\n`);
    build({
      dir: path.join(dir, 'cmake'),
      extra: [
        '-DCMAKE_SYSTEM_NAME=Darwin', `-DCMAKE_SYSTEM_PROCESSOR=${arch === 'arm64' ? 'arm64' : 'x86_64'}`,
        `-DCMAKE_OSX_ARCHITECTURES=${arch === 'arm64' ? 'arm64' : 'x86_64'}`, '-DCMAKE_OSX_SYSROOT=/',
        `-DCMAKE_CXX_COMPILER=${tools.cxx}`, `-DCMAKE_AR=${tools.ar}`, `-DCMAKE_RANLIB=${tools.ranlib}`,
        `-DZLIB_LIBRARY=${zlib}`, `-DZLIB_INCLUDE_DIR=${zlibSrc}`, '-DTAGFORGE_WERROR=OFF',
        // Node-API is the node process's: looked up when the addon loads.
        // Only the registration is exported; libc++ and zlib stay inside.
        `-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-undefined,dynamic_lookup -Wl,-exported_symbols_list,${exportsList} -s`,
      ],
      targets: ['tagforge_addon'],
    });
    return path.join(dir, 'cmake', 'tagforge.node');
  };
}

// Load commands, exported and imported symbols of a Mach-O file.
function inspectMachO(file, capture) {
  const header = capture('llvm-objdump', ['--macho', '--private-header', file]);
  const cpu = /^\s*MH_MAGIC_64\s+(\S+)/m.exec(header)?.[1] ?? 'unknown';
  const filetype = /^\s*MH_MAGIC_64\s+\S+\s+\S+\s+\S+\s+(\S+)/m.exec(header)?.[1] ?? 'unknown';
  const commands = capture('llvm-objdump', ['--macho', '--private-headers', file]);
  const dylibs = [...commands.matchAll(/cmd LC_(?:LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD)_DYLIB\n\s*cmdsize \d+\n\s*name (\S+)/g)]
    .map((m) => m[1]);
  const exported = capture('llvm-objdump', ['--macho', '--exports-trie', file]).split('\n')
    .map((l) => /^(?:0x[0-9A-Fa-f]+\s+)?(_\S+)/.exec(l.trim())?.[1]).filter(Boolean);
  const bound = [
    capture('llvm-objdump', ['--macho', '--bind', file]),
    capture('llvm-objdump', ['--macho', '--lazy-bind', file]),
    capture('llvm-objdump', ['--macho', '--weak-bind', file]),
  ].join('\n');
  // segment section address type addend dylib symbol (bind) / without type (lazy)
  const imports = [];
  for (const line of bound.split('\n')) {
    const m = /\s(libSystem|flat-namespace|dynamic-lookup|\S+)\s+(_\S+)\s*$/.exec(line);
    if (m && !/^(segment|__)/.test(line.trim())) imports.push({ from: m[1], symbol: m[2] });
  }
  return { cpu, filetype, dylibs, exported, imports };
}

function checkMacos(arch) {
  return (file, { capture }) => {
    const { cpu, filetype, dylibs, exported, imports } = inspectMachO(file, capture);
    const found = [];
    const wantCpu = arch === 'arm64' ? 'ARM64' : 'X86_64';
    if (cpu !== wantCpu) found.push(`is for ${cpu}, not ${wantCpu}`);
    if (filetype !== 'BUNDLE' && filetype !== 'DYLIB') found.push(`is a ${filetype}, not a loadable bundle`);
    const foreign = dylibs.filter((d) => d !== '/usr/lib/libSystem.B.dylib');
    if (foreign.length) found.push(`loads ${foreign.join(', ')}`);
    if (exported.length !== 1 || exported[0] !== `_${REGISTRATION}`) {
      found.push(`exports ${exported.length} symbols (${exported.slice(0, 5).join(', ')}), not _${REGISTRATION} alone`);
    }
    const api = nodeApiSymbols();
    const bad = imports.filter(({ from, symbol }) =>
      from === 'libSystem' ? false : !api.has(libSystemPrefixed(symbol)));
    if (bad.length) {
      const some = bad.slice(0, 5).map(({ from, symbol }) => `${symbol} (${from})`).join(', ');
      found.push(`imports ${bad.length} symbols neither libSystem nor Node-API has: ${some}`);
    }
    return { found, summary: `loads ${dylibs.join(' ')}, imports ${imports.length} symbols, exports ${exported.join(' ')}` };
  };
}

const TARGETS = {
  'win32-x64': { build: buildWindows, check: checkWindows },
  'darwin-x64': { build: buildMacos('x64'), check: checkMacos('x64') },
  'darwin-arm64': { build: buildMacos('arm64'), check: checkMacos('arm64') },
};

module.exports = { TARGETS, inspectPe, inspectMachO, nodeApiSymbols };
