// SPDX-License-Identifier: MIT
// The same types through require, as a CommonJS user meets them.
import tf = require('tagforge');

async function main(): Promise<void> {
  const tags: tf.ApiAudioTags = await tf.readTags('song.mp3');
  const artists: string[] = tags.artists ?? [];
  const result: Buffer = await tf.writeTagsToBuffer(Buffer.alloc(0), { artists, year: 2024 });
  const type: tf.AudioImageType = tf.AudioImageType.BandLogo;
  // @ts-expect-error the year is a number, not a string
  await tf.writeTags('song.mp3', { year: '2020' });
  // @ts-expect-error the path is a string
  await tf.readTags(Buffer.alloc(0));
  void [result, type];
}

void main();
