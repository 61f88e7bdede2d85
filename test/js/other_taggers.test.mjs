// SPDX-License-Identifier: MIT
// Files as other programs tag them: the keys they use for our fields read as
// those fields, and a write of a field leaves no stale value under the other
// key for another reader to prefer.
import { suite, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { fixture, hasFfmpeg, hasMutagen, tempDir, tf } from './support/fixtures.mjs';

function run(command, args) {
  const r = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}
// Every stored key and its values as mutagen sees them.
const MUTAGEN_KEYS = `
import sys, json, mutagen
f = mutagen.File(sys.argv[1])
out = {}
for k, v in f.tags.items():
    out[str(k)] = [str(x) for x in getattr(v, 'text', v if isinstance(v, list) else [v])]
print(json.dumps(out))
`;
// Keys in lower case: mutagen gives Vorbis keys so.
const storedKeys = (file) => Object.fromEntries(Object.entries(JSON.parse(run('/usr/bin/python3', ['-c', MUTAGEN_KEYS, file])))
  .map(([k, v]) => [k.toLowerCase(), v]));

// ffmpeg's muxers keep the comment as DESCRIPTION (Vorbis) and
// TXXX:comment (ID3v2), the album artist and date lowercase in APE.
suite('files tagged by ffmpeg', { skip: (!hasFfmpeg || !hasMutagen) && 'needs ffmpeg and mutagen' }, () => {
  const cases = [
    ['flac', [], ['DESCRIPTION']],
    ['ogg', ['-c:a', 'libvorbis'], ['DESCRIPTION']],
    ['mp3', [], ['TXXX:comment']],
    ['wv', [], ['date', 'album_artist']],
  ];
  for (const [ext, codec, aliases] of cases) {
    test(`.${ext}: ${aliases.join(', ')} read as our fields and replaced by a write`, async (t) => {
      const file = path.join(tempDir(t, 'taggers'), `made.${ext}`);
      run('ffmpeg', ['-v', 'error', '-i', fixture('wav_sox_info_latin1.wav'), '-map_metadata', '-1', '-vn', ...codec,
        '-metadata', 'comment=From ffmpeg', '-metadata', 'date=2018', '-metadata', 'album_artist=Old band',
        '-metadata', 'disc=2', file]);
      for (const alias of aliases) assert.ok(alias.toLowerCase() in storedKeys(file), `ffmpeg no longer writes ${alias}`);
      assert.deepEqual(await tf.readTags(file),
        { artists: [], year: 2018, albumArtists: ['Old band'], comment: 'From ffmpeg', disc: { no: 2 } });

      await tf.writeTags(file, { comment: 'Ours', year: 2020, albumArtists: ['New band'] });
      const keys = storedKeys(file);
      for (const alias of aliases) assert.ok(!(alias.toLowerCase() in keys), `${alias} left with its old value`);
      const values = Object.values(keys).flat();
      for (const old of ['From ffmpeg', '2018', 'Old band']) assert.ok(!values.includes(old), `${old} left`);
      assert.deepEqual(await tf.readTags(file),
        { artists: [], year: 2020, albumArtists: ['New band'], comment: 'Ours', disc: { no: 2 } });
    });
  }
});

suite('keys of other taggers', () => {
  test('an ID3v2.4 tag with a TYER frame: the year, replaced by a write', async (t) => {
    // An ID3v2.4 tag holding TIT2 and a TYER frame, as some taggers leave it.
    const frame = (id, text) => {
      const body = Buffer.concat([Buffer.from([3]), Buffer.from(text, 'utf8')]);
      const size = Buffer.from([0, 0, 0, body.length]);
      return Buffer.concat([Buffer.from(id, 'latin1'), size, Buffer.from([0, 0]), body]);
    };
    const frames = Buffer.concat([frame('TIT2', 'Song'), frame('TYER', '2019')]);
    const header = Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, frames.length]);
    const audio = fs.readFileSync(fixture('mp3_id3v1_only.mp3')).subarray(0, 1872);
    const file = path.join(tempDir(t, 'taggers'), 'tyer.mp3');
    fs.writeFileSync(file, Buffer.concat([header, frames, audio]));
    assert.equal((await tf.readTags(file)).year, 2019);
    await tf.writeTags(file, { year: 2021 });
    assert.equal((await tf.readTags(file)).year, 2021);
    if (hasMutagen) {
      const keys = storedKeys(file);
      assert.deepEqual(keys.tdrc, ['2021']);
      assert.ok(!('tyer' in keys), 'the old TYER frame is left');
    }
  });

  test('an APE DISCNUMBER item: the disc, replaced by a write', { skip: !hasMutagen && 'needs mutagen' }, async (t) => {
    const file = path.join(tempDir(t, 'taggers'), 'disc.wv');
    fs.copyFileSync(fixture('wavpack_ape.wv'), file);
    run('/usr/bin/python3', ['-c', `
import sys
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
del tags['Disc']
tags['DISCNUMBER'] = '3/4'
tags.save()`, file]);
    assert.deepEqual((await tf.readTags(file)).disc, { no: 3, of: 4 });
    await tf.writeTags(file, { disc: { no: 1, of: 4 } });
    const keys = storedKeys(file);
    assert.deepEqual(keys.disc, ['1/4']);
    assert.ok(!('discnumber' in keys), 'the old DISCNUMBER item is left');
  });
});
