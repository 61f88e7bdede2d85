// SPDX-License-Identifier: MIT
// Credits, identifiers and MP4 media atoms as mutagen writes them
// (test/fixtures/make_item_keys.sh): a save rewrites every tag of the file
// from its items, and mutagen must find each of them again under its own
// name, with its own value and data type.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

import { copyOf, fixture, hasMutagen, tempDir, tf } from './support/fixtures.mjs';

// What mutagen sees, title aside: EasyID3's names and the pairs and owners
// of the ID3v2 frames that carry several, every MP4 atom with its value and
// data type (an atom mutagen cannot parse is missing), every Vorbis or APE
// field.
const MUTAGEN_VIEW = `
import sys, json, mutagen
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3
from mutagen.mp4 import MP4, MP4FreeForm
f = mutagen.File(sys.argv[1])
out = {}
if isinstance(f.tags, ID3):
    out['version'] = list(f.tags.version[:2])
    for k, v in EasyID3(sys.argv[1]).items():
        out['easy:' + k] = v
    for k, v in f.tags.items():
        if k in ('TIPL', 'TMCL'):
            out[k] = sorted(list(p) for p in v.people)
        elif k.startswith('UFID:'):
            out[k] = v.data.decode('latin-1')
        elif k.startswith('TXXX:'):
            out[k] = v.text
    out.pop('easy:title')
elif isinstance(f, MP4):
    for k, v in f.tags.items():
        if k == '\\xa9nam':
            continue
        if isinstance(v, list):
            v = [[bytes(x).decode(), int(x.dataformat)] if isinstance(x, MP4FreeForm) else x for x in v]
        out[k] = v
else:
    for k, v in f.tags.items():
        if k.lower() != 'title':
            out[k.lower()] = [str(x) for x in v]
print(json.dumps(out, sort_keys=True))
`;
const mutagenView = (file) => {
  const r = spawnSync('/usr/bin/python3', ['-c', MUTAGEN_VIEW, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
};

suite('keys written back as mutagen reads them', { skip: !hasMutagen && 'needs mutagen' }, () => {
  const files = ['mp3_mutagen_item_keys_v24.mp3', 'mp3_mutagen_item_keys_v23.mp3', 'm4a_mutagen_item_keys.m4a',
    'opus_mutagen_item_keys.opus', 'mpc_mutagen_item_keys.mpc'];
  for (const name of files) {
    test(name, async (t) => {
      const before = mutagenView(fixture(name));
      const file = copyOf(tempDir(t, 'item-keys'), name);
      await tf.writeTags(file, { title: 'Ours' });
      assert.ok(!fs.readFileSync(file).equals(fs.readFileSync(fixture(name))), 'the save wrote nothing');
      const after = mutagenView(file);
      // Every save writes ID3v2.4: the pairs of an ID3v2.3 IPLS frame stay
      // in the one TIPL list that takes its place.
      if (before.version) {
        assert.deepEqual(after.version, [2, 4]);
        delete before.version;
        delete after.version;
      }
      assert.deepEqual(after, before);
      assert.equal((await tf.readTags(file)).title, 'Ours');
    });
  }
});
