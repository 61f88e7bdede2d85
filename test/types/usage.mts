// SPDX-License-Identifier: MIT
// The package's types as an ESM user meets them: what must compile, and, on
// each line marked @ts-expect-error, what must not (tsc fails on a marked
// line that compiles).
import * as tf from 'tagforge';
import tfDefault, { AudioImageType, readTags, writeTags } from 'tagforge';
import type { ApiAudioProperties, ApiAudioTags, ApiImage, ApiPosition, TagforgeError } from 'tagforge';

const path = 'song.mp3';
const bytes: Buffer = Buffer.alloc(0);

// Reading: every field is optional and typed.
const tags: ApiAudioTags = await readTags(path);
const title: string | undefined = tags.title;
const firstArtist: string | undefined = tags.artists?.[0];
const year: number | undefined = tags.year;
const trackNo: number | undefined = tags.track?.no;
const cover: Buffer | undefined = tags.image?.data;
const kinds: AudioImageType[] = (tags.allImages ?? []).map((image) => image.picType);
const fromBytes: ApiAudioTags = await tf.readTagsFromBuffer(bytes);
const maybeCover: Buffer | null = await tf.readCoverImageFromFile(path);
const maybeCover2: Buffer | null = await tfDefault.readCoverImageFromBuffer(bytes);

// Writing: present fields only; results are undefined or new Buffers.
const position: ApiPosition = { no: 3, of: 12 };
const picture: ApiImage = { data: bytes, picType: AudioImageType.CoverFront, mimeType: 'image/png' };
const done: void = await writeTags(path, { title: 'Song', artists: ['A', 'B'], year: 2024, track: position });
const changed: Buffer = await tf.writeTagsToBuffer(bytes, { image: picture, allImages: [picture] });
await tf.writeTags(path, { disc: { of: 2 }, title: undefined, allImages: [] });
await tf.clearTags(path);
const cleared: Buffer = await tf.clearTagsToBuffer(bytes);
const withCover: Buffer = await tf.writeCoverImageToBuffer(bytes, bytes);
await tf.writeCoverImageToFile(path, bytes);
const front: 'CoverFront' = AudioImageType.CoverFront;

// Audio properties: the required fields always there, the others maybe not.
const props: ApiAudioProperties = await tf.readAudioProperties(path);
const length: number = props.durationMs;
const counted: number | undefined = props.samples;
const exact: boolean = props.exact;
const delay: number | undefined = (await tf.readAudioPropertiesFromBuffer(bytes)).encoderDelay;

// Errors carry a code.
try {
  await readTags(path);
} catch (e) {
  const err = e as TagforgeError;
  const code: string = err.code;
  const message: string = err.message;
  const underneath: string | undefined = err.cause?.message;
  void [code, message, underneath];
  // @ts-expect-error codes are Node-API status names
  const wrong: TagforgeError['code'] = 'ENOENT';
  void wrong;
}

// @ts-expect-error the year is a number, not a string
await writeTags(path, { year: '2020' });
// @ts-expect-error artists is a list, not one string
await writeTags(path, { artists: 'A' });
// @ts-expect-error null does not delete a field: absence does
await writeTags(path, { title: null });
// @ts-expect-error a position's numbers are numbers
await writeTags(path, { track: { no: '3' } });
// @ts-expect-error a picture needs its type
await writeTags(path, { image: { data: bytes } });
// @ts-expect-error picture types are exact names, letter case included
await writeTags(path, { image: { data: bytes, picType: 'coverFront' } });
// @ts-expect-error picture bytes are a Buffer, not a path
await tf.writeCoverImageToFile(path, 'cover.png');
// @ts-expect-error the Buffer functions take bytes, not a path
await tf.readTagsFromBuffer(path);
// @ts-expect-error writing needs the tags
await writeTags(path);
// @ts-expect-error a cover may be missing, so the result can be null
const notNull: Buffer = await tf.readCoverImageFromFile(path);
// @ts-expect-error writeTags resolves to nothing
const noTags: ApiAudioTags = await writeTags(path, {});
// @ts-expect-error file types are the names recognition gives, letter case exact
const wrongType: ApiAudioProperties['fileType'] = 'mp3';
// @ts-expect-error the sample count may be absent
const always: number = props.samples;
// @ts-expect-error the properties of bytes take a Buffer
await tf.readAudioPropertiesFromBuffer(path);
// @ts-expect-error there is no such function
await tf.readTagsSync(path);
// @ts-expect-error the picture-type object is read-only
AudioImageType.CoverFront = 'Other';

void [title, firstArtist, year, trackNo, cover, kinds, fromBytes, maybeCover, maybeCover2, done, changed, cleared,
  withCover, front, notNull, noTags, length, counted, exact, delay, always, wrongType];

// Items: the generic keys by name, other keys by their stored names.
const items: tf.ApiTagItems = await tf.readTagItems(path);
const composers: string[] | undefined = items.items.composer;
const mbid: string[] | undefined = items.items.musicBrainzRecordingId;
const txxx: string[] | undefined = items.other['MY FIELD'];
const stars: number | undefined = items.ratings[0]?.rating;
const lyricsLanguage: string | undefined = items.lyrics[0]?.language;
const itemsOfBytes: tf.ApiTagItems = await tf.readTagItemsFromBuffer(bytes);
const key: tf.TagItemKey = 'replayGainTrackGain';
await tf.writeTagItems(path, { items: { composer: ['A', 'B'], [key]: ['-6.5 dB'], lyrics: [] }, other: { X: ['y'] } });
const itemsWritten: Buffer = await tf.writeTagItemsToBuffer(bytes, {
  ratings: [{ rating: 196, email: 'me@example.org', counter: 3 }],
  lyrics: [{ text: 'la', language: 'eng', description: '' }],
});
// @ts-expect-error: not a generic key
await tf.writeTagItems(path, { items: { composers: ['A'] } });
// @ts-expect-error: values are lists of strings
await tf.writeTagItems(path, { items: { composer: 'A' } });
// @ts-expect-error: a rating is a number
await tf.writeTagItems(path, { ratings: [{ rating: '5' }] });
