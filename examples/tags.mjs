#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// A small command line over the module.
//
//   node examples/tags.mjs read  FILE
//   node examples/tags.mjs write FILE field=value ...   e.g. title="Song" artists="A, B" year=2024 track=3/12
//   node examples/tags.mjs clear FILE
//   node examples/tags.mjs cover FILE               size of the front cover
//   node examples/tags.mjs cover FILE OUT           save the front cover to OUT
//   node examples/tags.mjs cover FILE --set IMAGE   make IMAGE the front cover
import fs from 'node:fs';
import * as tf from '../index.mjs';

const TEXT = new Set(['title', 'album', 'genre', 'comment']);
const LIST = new Set(['artists', 'albumArtists']);
const POSITION = new Set(['track', 'disc']);

function usage() {
  console.error('usage: tags.mjs read|write|clear|cover FILE [...]  (see the top of this file)');
  process.exit(2);
}

// "3/12" -> { no: 3, of: 12 }; "3" -> { no: 3 }; "/12" -> { of: 12 }
function position(text) {
  const [no, of] = text.split('/');
  const out = {};
  if (no) out.no = Number(no);
  if (of) out.of = Number(of);
  return out;
}

function parseFields(args) {
  const tags = {};
  for (const arg of args) {
    const eq = arg.indexOf('=');
    if (eq < 1) usage();
    const key = arg.slice(0, eq);
    const value = arg.slice(eq + 1);
    if (TEXT.has(key)) tags[key] = value;
    else if (LIST.has(key)) tags[key] = value.split(',').map((s) => s.trim());
    else if (POSITION.has(key)) tags[key] = position(value);
    else if (key === 'year') tags.year = Number(value);
    else {
      console.error(`unknown field "${key}"`);
      process.exit(2);
    }
  }
  return tags;
}

// Pictures print as a short summary instead of their bytes.
function show(tags) {
  const picture = (image) => ({ ...image, data: `<${image.data.length} bytes>` });
  const out = { ...tags };
  if (out.image) out.image = picture(out.image);
  if (out.allImages) out.allImages = out.allImages.map(picture);
  console.log(JSON.stringify(out, null, 2));
}

async function main() {
  const [command, file, ...rest] = process.argv.slice(2);
  if (!command || !file) usage();
  switch (command) {
    case 'read':
      show(await tf.readTags(file));
      break;
    case 'write':
      if (rest.length === 0) usage();
      await tf.writeTags(file, parseFields(rest));
      show(await tf.readTags(file));
      break;
    case 'clear':
      await tf.clearTags(file);
      show(await tf.readTags(file));
      break;
    case 'cover': {
      if (rest[0] === '--set') {
        if (!rest[1]) usage();
        await tf.writeCoverImageToFile(file, fs.readFileSync(rest[1]));
        console.log(`front cover of ${file} set from ${rest[1]}`);
        break;
      }
      const cover = await tf.readCoverImageFromFile(file);
      if (cover === null) console.log('no front cover');
      else if (rest[0]) {
        fs.writeFileSync(rest[0], cover);
        console.log(`front cover (${cover.length} bytes) saved to ${rest[0]}`);
      } else console.log(`front cover: ${cover.length} bytes`);
      break;
    }
    default:
      usage();
  }
}

main().catch((e) => {
  console.error(`error${e.code ? ` ${e.code}` : ''}: ${e.message}`);
  process.exit(1);
});
