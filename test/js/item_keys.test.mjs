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

const MBID = '6a1b2c3d-0000-4000-8000-000000000001';
const SHARED = {
  asin: ['B000002UAL'], musicBrainzReleaseCountry: ['GB'], musicBrainzReleaseStatus: ['official'],
  musicBrainzReleaseType: ['album'], musicBrainzDiscId: ['Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-'],
  acoustidId: ['c0ffee00-1111-4222-8333-444455556666'], composerSortOrder: ['Bach, Johann Sebastian'],
};
const ID3 = {
  ...SHARED, title: ['Tide Table'], showWorkAndMovement: ['1'], acoustidFingerprint: ['AQAAE0mUaEkSRZEGAA'],
  musicBrainzRecordingId: [MBID], producer: ['Pat Lee'], engineer: ['Eve'], arranger: ['Ari'], djMixer: ['Dee'],
  mixEngineer: ['Max'],
};

suite('keys mutagen wrote, read under their camel-case names', () => {
  const cases = [
    // A performer is "name (instrument)"; one without an instrument is the name.
    ['mp3_mutagen_item_keys_v24.mp3', { ...ID3, performer: ['Gus (guitar)', 'Solo Act'] }],
    // ID3v2.3 has no TMCL: mutagen lists the musicians in IPLS, as roles.
    ['mp3_mutagen_item_keys_v23.mp3', ID3],
    ['m4a_mutagen_item_keys.m4a', {
      ...SHARED, title: ['Tide Table'], acoustidFingerprint: ['AQAAE0mUaEkSRZEGAA'], musicBrainzRecordingId: [MBID],
      gaplessPlayback: ['1'], integerBpm: ['96'], showWorkAndMovement: ['1'], parentalAdvisory: ['2'], tvSeason: ['3'],
      mediaKind: ['10'], tvEpisode: ['12'], tvEpisodeId: ['S03E12'], tvNetworkName: ['Channel 9'],
    }],
    ['opus_mutagen_item_keys.opus', {
      ...SHARED, title: ['Tide Table'], acoustidFingerprint: ['AQAAE0mUaEkSRZEGAA'], r128TrackGain: ['-512'],
      r128AlbumGain: ['-256'], showWorkAndMovement: ['1'], performer: ['Gus (guitar)'],
    }],
    ['mpc_mutagen_item_keys.mpc', { ...SHARED, title: ['Tide Table'] }],
  ];
  for (const [name, items] of cases) {
    test(name, async () => {
      const read = await tf.readTagItems(fixture(name));
      delete read.items.encoderSoftware;  // the Opus header's vendor
      assert.deepEqual(read.items, Object.fromEntries(Object.keys(read.items).map((k) => [k, items[k]])));
      assert.deepEqual(Object.keys(read.items).sort(), Object.keys(items).sort());
      assert.deepEqual(read.other, {});
    });
  }
});

suite('credits written into ID3v2, read by mutagen', { skip: !hasMutagen && 'needs mutagen' }, () => {
  const EASY = `
import sys, json
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3
e = EasyID3(sys.argv[1])
t = ID3(sys.argv[1])
print(json.dumps({'easy': {k: e[k] for k in e.keys()}, 'TIPL': t['TIPL'].people if 'TIPL' in t else None}))
`;
  const easy = (file) => {
    const r = spawnSync('/usr/bin/python3', ['-c', EASY, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };

  test('roles and performers as the pairs of TIPL and TMCL, the recording id as UFID', async (t) => {
    const file = copyOf(tempDir(t, 'item-keys'), 'mp3_id3v24.mp3');
    await tf.writeTagItems(file, { items: {
      producer: ['Pat Lee'], mixEngineer: ['Max'], performer: ['Gus (guitar)', 'Solo Act', 'Cy (keys (synth))'],
      musicBrainzRecordingId: [MBID], asin: ['B000002UAL'], musicBrainzReleaseCountry: ['GB'],
    } });
    const seen = easy(file);
    assert.deepEqual(seen.TIPL, [['producer', 'Pat Lee'], ['mix', 'Max']]);
    for (const [key, value] of [['performer:guitar', ['Gus']], ['performer:', ['Solo Act']],
      ['performer:keys (synth)', ['Cy']], ['musicbrainz_trackid', [MBID]], ['asin', ['B000002UAL']],
      ['releasecountry', ['GB']]])
      assert.deepEqual(seen.easy[key], value, key);
  });

  test('a role without a key stays in the list when the roles are written', async (t) => {
    const file = copyOf(tempDir(t, 'item-keys'), 'mp3_mutagen_item_keys_v24.mp3');
    await tf.writeTagItems(file, { items: { producer: [], engineer: ['New Eve'] } });
    // A value written anew follows the items already there; the role
    // without a key comes last.
    assert.deepEqual(easy(file).TIPL, [['arranger', 'Ari'], ['DJ-mix', 'Dee'], ['mix', 'Max'], ['engineer', 'New Eve'],
      ['lighting', 'Lux']]);
    const read = await tf.readTagItems(file);
    assert.equal(read.items.producer, undefined);
    assert.deepEqual(read.items.engineer, ['New Eve']);
  });
});
