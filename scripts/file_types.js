// SPDX-License-Identifier: MIT
// The list of file types as src/formats/file_types.h holds it, for what is
// not C++ (the documentation check, JavaScript tests): its X(Name, folder)
// lines in list order, and the fuzz reader targets that fuzz/CMakeLists.txt
// makes from them, one per folder.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');

// [{ name, folder }] in list order: { name: 'Mpeg', folder: 'mpeg' }, ...
function fileTypes(root = ROOT) {
  const header = fs.readFileSync(path.join(root, 'src', 'formats', 'file_types.h'), 'utf8');
  const types = [...header.matchAll(/^[ \t]*X\((\w+), *(\w+)\)/gm)].map((m) => ({ name: m[1], folder: m[2] }));
  if (!types.length) throw new Error('no X(Name, folder) line in src/formats/file_types.h');
  return types;
}

// The folders, each once, in the order of their first type.
function folders(types = fileTypes()) {
  return [...new Set(types.map((t) => t.folder))];
}

// The names of the types of one folder: typesOf('ogg') is ['Opus', 'Vorbis', 'Speex'].
function typesOf(folder, types = fileTypes()) {
  return types.filter((t) => t.folder === folder).map((t) => t.name);
}

// [{ target, types }] in the order fuzz/CMakeLists.txt makes them: read_<folder>,
// or the target that a set(TAGFORGE_READER_TARGET_<folder> ...) line names.
function readerTargets(root = ROOT, types = fileTypes(root)) {
  const cmake = fs.readFileSync(path.join(root, 'fuzz', 'CMakeLists.txt'), 'utf8');
  const renamed = new Map([...cmake.matchAll(/^set\(TAGFORGE_READER_TARGET_(\w+) (\w+)\)/gm)].map((m) => [m[1], m[2]]));
  const targets = new Map();
  for (const { name, folder } of types) {
    const target = renamed.get(folder) ?? `read_${folder}`;
    if (!targets.has(target)) targets.set(target, []);
    targets.get(target).push(name);
  }
  return [...targets].map(([target, names]) => ({ target, types: names }));
}

module.exports = { fileTypes, folders, typesOf, readerTargets };
