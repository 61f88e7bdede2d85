// SPDX-License-Identifier: MIT
// Argument conversion: every bad argument throws synchronously with the exact
// code and message, and describing the value in it never throws; engine
// exceptions raised while reading pass through unchanged; values that
// convert go on to the operation.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const tf = require(path.join(__dirname, '..', '..', 'index.js'));

// Bytes that no file type accepts: a record that converts gets this far and
// its promise rejects with the operation's message.
const junk = Buffer.from('hello world');
const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const withTags = (tags) => () => tf.writeTagsToBuffer(junk, tags);
const image = (fields) => ({ data: png, picType: 'CoverFront', ...fields });

const NOT_STRING = (what) => ({ code: 'StringExpected', message: `Failed to convert ${what} into a string` });
const NOT_U32 = (kind, suffix) => ({
  code: 'NumberExpected',
  message: `Failed to convert ${kind} into an unsigned 32-bit integer${suffix}`,
});
const ENUM = (inner, suffix) => ({
  code: 'StringExpected',
  message: `Failed to convert napi value into enum \`ApiAudioImageType\`. StringExpected, ${inner}${suffix}`,
});
const NO_MATCH = (text, suffix) => ({
  code: 'InvalidArg',
  message: `value \`${text}\` does not match any variant of enum \`ApiAudioImageType\`${suffix}`,
});
const INVALID = (message) => ({ code: 'InvalidArg', message });
const NOT_OPTIONS = (what) => ({ code: 'ObjectExpected', message: `Failed to convert ${what} into an object on ReadOptions` });
const NOT_BOOLEAN = (what) => ({
  code: 'BooleanExpected',
  message: `Failed to convert ${what} into a boolean on ReadOptions.pictures`,
});

const textFields = ['title', 'album', 'genre', 'comment'];

const CASES = [
  // Text arguments, each kind described its own way.
  ['path is a number', () => tf.readTags(5), NOT_STRING('Number 5')],
  ['path is NaN', () => tf.readTags(NaN), NOT_STRING('Number NaN')],
  ['path is a boolean', () => tf.clearTags(false), NOT_STRING('Boolean false')],
  ['path is missing', () => tf.readTags(), NOT_STRING('Undefined')],
  ['path is null', () => tf.readCoverImageFromFile(null), NOT_STRING('Null')],
  ['path is an object', () => tf.readTags({ a: 1, b: [2, 'x'] }), NOT_STRING('Object {"a":1,"b":[2,"x"]}')],
  ['path is an array', () => tf.readTags(['a']), NOT_STRING('Object ["a"]')],
  ['path is a function', () => tf.readTags(function song() {}), NOT_STRING('Function song')],
  ['path is a symbol', () => tf.readTags(Symbol('s')), NOT_STRING('Symbol')],
  ['path is a bigint', () => tf.readTags(10n), NOT_STRING('Unknown')],
  // Bytes are described by kind and size, never rendered.
  ['path is a Buffer', () => tf.readTags(Buffer.from('ab')), NOT_STRING('Buffer of 2 bytes')],
  ['path is a 20 MB Buffer', () => tf.readTags(Buffer.alloc(20 << 20)), NOT_STRING('Buffer of 20971520 bytes')],
  ['path is a Uint8Array', () => tf.readTags(new Uint8Array(3)), NOT_STRING('Uint8Array of 3 bytes')],
  ['path is a Float64Array', () => tf.readTags(new Float64Array(2)), NOT_STRING('Float64Array of 16 bytes')],
  ['path is a DataView', () => tf.readTags(new DataView(new ArrayBuffer(8), 2)), NOT_STRING('DataView of 6 bytes')],
  ['path is an ArrayBuffer', () => tf.readTags(new ArrayBuffer(5)), NOT_STRING('ArrayBuffer of 5 bytes')],
  ['title is a Buffer', withTags({ title: Buffer.alloc(4) }),
    { code: 'StringExpected', message: 'Failed to convert Buffer of 4 bytes into a string on ApiAudioTags.title' }],
  // Other objects' JSON is cut after 200 characters.
  ['path is an object of 200 JSON characters', () => tf.readTags({ k: 'x'.repeat(192) }),
    NOT_STRING(`Object {"k":"${'x'.repeat(192)}"}`)],
  ['path is an object of 201 JSON characters', () => tf.readTags({ k: 'x'.repeat(193) }),
    NOT_STRING(`Object {"k":"${'x'.repeat(193)}"\u2026`)],
  ['path is a large object, cut by characters', () => tf.readTags({ k: 'é😀'.repeat(5000) }),
    NOT_STRING(`Object {"k":"${'é😀'.repeat(97)}\u2026`)],
  ['first argument fails before the second is read', () => tf.writeCoverImageToFile(1, 'not a buffer'),
    NOT_STRING('Number 1')],

  // Buffer arguments: Node-API decides what a Buffer is.
  ['bytes are a string', () => tf.readTagsFromBuffer('abc'), INVALID('Failed to create reference from Buffer')],
  ['bytes are missing', () => tf.clearTagsToBuffer(), INVALID('Failed to create reference from Buffer')],
  ['bytes are null', () => tf.readCoverImageFromBuffer(null), INVALID('Failed to create reference from Buffer')],
  ['bytes are a plain object', () => tf.readTagsFromBuffer({ length: 3 }),
    INVALID('Failed to get Buffer pointer and length')],
  ['bytes are an ArrayBuffer', () => tf.readTagsFromBuffer(new ArrayBuffer(4)),
    INVALID('Failed to get Buffer pointer and length')],
  ['picture bytes are a string', () => tf.writeCoverImageToBuffer(junk, 'png'),
    INVALID('Failed to create reference from Buffer')],
  ['picture bytes are missing', () => tf.writeCoverImageToFile('x.mp3'), INVALID('Failed to create reference from Buffer')],

  // Read options: undefined or an object, whose `pictures` is undefined or a
  // boolean; the first argument is read before them.
  ['options are a number', () => tf.readTags('x.mp3', 1), NOT_OPTIONS('Number 1')],
  ['options are null', () => tf.readTagsFromBuffer(junk, null), NOT_OPTIONS('Null')],
  ['options are a boolean', () => tf.readTags('x.mp3', false), NOT_OPTIONS('Boolean false')],
  ['options are a string', () => tf.readTagsFromBuffer(junk, 'pictures'), NOT_OPTIONS('String')],
  ['pictures is a string', () => tf.readTags('x.mp3', { pictures: 'false' }), NOT_BOOLEAN('String')],
  ['pictures is a number', () => tf.readTagsFromBuffer(junk, { pictures: 0 }), NOT_BOOLEAN('Number 0')],
  ['pictures is null', () => tf.readTags('x.mp3', { pictures: null }), NOT_BOOLEAN('Null')],
  ['pictures is an object', () => tf.readTagsFromBuffer(junk, { pictures: { a: 1 } }), NOT_BOOLEAN('Object {"a":1}')],
  ['the path fails before the options', () => tf.readTags(1, 1), NOT_STRING('Number 1')],
  ['the bytes fail before the options', () => tf.readTagsFromBuffer('abc', 1),
    INVALID('Failed to create reference from Buffer')],

  // Tag record fields, each failure naming its field.
  ...textFields.map((field) => [`${field} is a number`, withTags({ [field]: 7 }),
    { code: 'StringExpected', message: `Failed to convert Number 7 into a string on ApiAudioTags.${field}` }]),
  ['title is null (null is a value, not absence)', withTags({ title: null }),
    { code: 'StringExpected', message: 'Failed to convert Null into a string on ApiAudioTags.title' }],
  ['year is a string', withTags({ year: '2024' }), NOT_U32('String', ' on ApiAudioTags.year')],
  ['year is null', withTags({ year: null }), NOT_U32('Null', ' on ApiAudioTags.year')],
  ['year is a bigint', withTags({ year: 2024n }), NOT_U32('Unknown', ' on ApiAudioTags.year')],
  ['year is an object', withTags({ year: {} }), NOT_U32('Object', ' on ApiAudioTags.year')],
  ['artists is a single string', withTags({ artists: 'A, B' }),
    INVALID('Given napi value is not an array on ApiAudioTags.artists')],
  ['albumArtists is an object', withTags({ albumArtists: { 0: 'A', length: 1 } }),
    INVALID('Given napi value is not an array on ApiAudioTags.albumArtists')],
  ['an artists element is a number (no index in the message)', withTags({ artists: ['A', 5] }),
    { code: 'StringExpected', message: 'Failed to convert Number 5 into a string on ApiAudioTags.artists' }],
  ['an albumArtists hole reads as undefined', withTags({ albumArtists: [, 'B'] }), // eslint-disable-line no-sparse-arrays
    { code: 'StringExpected', message: 'Failed to convert Undefined into a string on ApiAudioTags.albumArtists' }],
  ['track.no is a string', withTags({ track: { no: '3' } }),
    NOT_U32('String', ' on ApiPosition.no on ApiAudioTags.track')],
  ['disc.of is a boolean', withTags({ disc: { no: 1, of: true } }),
    NOT_U32('Boolean', ' on ApiPosition.of on ApiAudioTags.disc')],
  ['the first failing field ends the reading', withTags({ title: 1, year: 'x' }),
    { code: 'StringExpected', message: 'Failed to convert Number 1 into a string on ApiAudioTags.title' }],
  ['an inherited property counts', withTags(Object.create({ genre: false })),
    { code: 'StringExpected', message: 'Failed to convert Boolean false into a string on ApiAudioTags.genre' }],

  // Pictures.
  ['image without data', withTags({ image: {} }), INVALID('Missing field `data` on ApiAudioTags.image')],
  ['image without data, bad picType: data is reported', withTags({ image: { picType: 5 } }),
    INVALID('Missing field `data` on ApiAudioTags.image')],
  ['image without picType', withTags({ image: { data: png } }), INVALID('Missing field `picType` on ApiAudioTags.image')],
  ['image with picType undefined', withTags({ image: image({ picType: undefined }) }),
    INVALID('Missing field `picType` on ApiAudioTags.image')],
  ['picType differs only in case', withTags({ image: image({ picType: 'coverFront' }) }),
    NO_MATCH('coverFront', ' on ApiImage.picType on ApiAudioTags.image')],
  ['picType is no member name', withTags({ allImages: [image({}), image({ picType: 'Cover' })] }),
    NO_MATCH('Cover', ' on ApiImage.picType on ApiAudioTags.allImages')],
  ['picType is a number', withTags({ image: image({ picType: 2 }) }),
    ENUM('Failed to convert Number 2 into a string', ' on ApiImage.picType on ApiAudioTags.image')],
  ['picType is null', withTags({ allImages: [image({ picType: null })] }),
    ENUM('Failed to convert Null into a string', ' on ApiImage.picType on ApiAudioTags.allImages')],
  ['image data is a string', withTags({ image: image({ data: 'bytes' }) }),
    INVALID('Failed to create reference from Buffer on ApiImage.data on ApiAudioTags.image')],
  ['image data is an object', withTags({ image: image({ data: {} }) }),
    INVALID('Failed to get Buffer pointer and length on ApiImage.data on ApiAudioTags.image')],
  ['image mimeType is a number', withTags({ image: image({ mimeType: 1 }) }),
    { code: 'StringExpected', message: 'Failed to convert Number 1 into a string on ApiImage.mimeType on ApiAudioTags.image' }],
  ['image description is null', withTags({ allImages: [image({ description: null })] }),
    { code: 'StringExpected', message: 'Failed to convert Null into a string on ApiImage.description on ApiAudioTags.allImages' }],
  ['allImages is an image, not a list', withTags({ allImages: image({}) }),
    INVALID('Given napi value is not an array on ApiAudioTags.allImages')],
  // A MIME type is a delimited text in some tags: control characters would
  // cut it short.
  ...[['a NUL', 'image/p\0ng'], ['a line feed', 'image/png\n'], ['a tab', 'image/\tpng'], ['DEL', 'image/png\x7f'],
    ['a C1 control', 'image/png\u0085']].flatMap(([what, mimeType]) => [
    [`image mimeType holds ${what}`, withTags({ image: image({ mimeType }) }),
      INVALID('Given MIME type contains a control character on ApiImage.mimeType on ApiAudioTags.image')],
    [`allImages mimeType holds ${what}`, withTags({ allImages: [image({}), image({ mimeType })] }),
      INVALID('Given MIME type contains a control character on ApiImage.mimeType on ApiAudioTags.allImages')],
  ]),

  // A tag record that is no object would write nothing.
  ...[['a number', 1, 'Number'], ['a string', 'title', 'String'], ['a symbol', Symbol('s'), 'Symbol'],
    ['a boolean', true, 'Boolean'], ['a bigint', 1n, 'Unknown']].flatMap(([what, record, kind]) => [
    [`the tag record is ${what} (path)`, () => tf.writeTags('x.mp3', record),
      { code: 'ObjectExpected', message: `Failed to convert ${kind} into an object` }],
    [`the tag record is ${what} (Buffer)`, withTags(record),
      { code: 'ObjectExpected', message: `Failed to convert ${kind} into an object` }],
  ]),
];

// Values whose description fails (JSON.stringify throws, a getter, toJSON or
// Proxy trap throws): the message falls back to the kind, and the caller gets
// the reader's error, not the exception that describing raised.
const circular = {};
circular.self = circular;
const thrower = () => { throw new RangeError('from the description'); };
const UNDESCRIBABLE = [
  ['a circular object', circular],
  ['an object whose toJSON throws', { toJSON: thrower }],
  ['an object with a throwing getter', { get x() { return thrower(); } }],
  ['a Proxy of a Buffer', new Proxy(Buffer.from('ab'), {})],
  ['a Proxy whose traps throw', new Proxy({}, { get: thrower, ownKeys: thrower, getOwnPropertyDescriptor: thrower })],
  ['a revoked Proxy', (() => { const p = Proxy.revocable({}, {}); p.revoke(); return p.proxy; })()],
  ['an array holding a throwing getter', [{ get y() { return thrower(); } }]],
];
for (const [what, value] of UNDESCRIBABLE) {
  CASES.push(
    [`path is ${what}`, () => tf.readTags(value), NOT_STRING('Object')],
    [`title is ${what}`, withTags({ title: value }),
      { code: 'StringExpected', message: 'Failed to convert Object into a string on ApiAudioTags.title' }],
    [`picType is ${what}`, withTags({ image: image({ picType: value }) }),
      ENUM('Failed to convert Object into a string', ' on ApiImage.picType on ApiAudioTags.image')],
    [`pictures is ${what}`, () => tf.readTagsFromBuffer(junk, { pictures: value }), NOT_BOOLEAN('Object')]);
}
const namedBadly = (get) => Object.defineProperty(function song() {}, 'name', { get });
CASES.push(
  ['path is a function whose name getter throws', () => tf.readTags(namedBadly(thrower)), NOT_STRING('Function')],
  ['path is a function whose name is no string', () => tf.readTags(namedBadly(() => 5)), NOT_STRING('Function')],
  ['path is a Proxy of a function', () => tf.readTags(new Proxy(function song() {}, { get: thrower })),
    NOT_STRING('Function')]);

test('each bad argument throws synchronously with its code and message', () => {
  for (const [name, call, expected] of CASES) {
    assert.throws(call, (e) => {
      assert.ok(e instanceof Error, name);
      assert.deepEqual({ code: e.code, message: e.message }, expected, name);
      return true;
    }, name);
  }
});

test('a replaced or missing JSON only costs the description its JSON text', (t) => {
  const json = Object.getOwnPropertyDescriptor(globalThis, 'JSON');
  t.after(() => Object.defineProperty(globalThis, 'JSON', json));
  const replaced = [
    ['JSON.stringify throws', { value: { stringify() { throw new Error('stringify'); } } }],
    ['JSON.stringify gives a number', { value: { stringify: () => 7 } }],
    ['reading JSON throws', { get() { throw new Error('JSON'); } }],
    ['JSON is gone', { value: undefined }],
  ];
  for (const [name, descriptor] of replaced) {
    Object.defineProperty(globalThis, 'JSON', { ...descriptor, configurable: true });
    let thrown;
    try { tf.readTags({ a: 1 }); } catch (e) { thrown = e; }
    Object.defineProperty(globalThis, 'JSON', json);
    assert.deepEqual({ code: thrown?.code, message: thrown?.message }, NOT_STRING('Object'), name);
  }
});

test('engine exceptions raised while reading reach the caller unchanged', () => {
  const thrown = new RangeError('from a getter');
  const getter = { get title() { throw thrown; } };
  assert.throws(withTags(getter), (e) => e === thrown);

  const nestedGetter = { image: { data: png, get picType() { throw thrown; } } };
  assert.throws(withTags(nestedGetter), (e) => e === thrown);

  const optionsGetter = { get pictures() { throw thrown; } };
  assert.throws(() => tf.readTags('x.mp3', optionsGetter), (e) => e === thrown);
  assert.throws(() => tf.readTagsFromBuffer(junk, optionsGetter), (e) => e === thrown);

  // Reading a property of null or undefined: the engine's TypeError, not a
  // module message.
  const nullish = [
    ['the tag record is missing', () => tf.writeTags('x.mp3')],
    ['the tag record is null', withTags(null)],
    ['track is null', withTags({ track: null })],
    ['disc is null', withTags({ disc: null })],
    ['image is null', withTags({ image: null })],
    ['an allImages element is null', withTags({ allImages: [null] })],
  ];
  for (const [name, call] of nullish) {
    assert.throws(call, (e) => e instanceof TypeError && e.code === undefined, name);
  }
});

test('values that convert reach the operation (undefined is absence)', async () => {
  const accepted = [
    ['an empty record', {}],
    ['a record that is a function', Object.assign(() => {}, { title: 'T' })],
    ['a MIME type beyond ASCII that holds no control character', { image: image({ mimeType: 'imagé/png\u00a0' }) }],
    ['undefined fields', { title: undefined, year: undefined, track: undefined, image: undefined, allImages: undefined }],
    ['every field', {
      title: 'T', artists: ['A', 'B'], album: '', year: 2024, genre: 'Rock', track: { no: 3, of: 12 },
      albumArtists: [], comment: 'c', disc: { no: 1 }, image: image({ mimeType: 'image/png', description: 'd' }),
      allImages: [image({ picType: 'Other' }), { data: Buffer.alloc(0), picType: 'Icon' }],
    }],
    ['numbers that ToUint32 accepts', { year: 2024.9, track: { no: -1, of: NaN }, disc: { of: Infinity } }],
    ['a position that is a primitive', { track: 5, disc: 'x' }],
    ['empty lists', { artists: [], albumArtists: [], allImages: [] }],
    ['typed arrays as bytes', { image: { data: new Uint8Array(4), picType: 'Media' } }],
    ['a getter that returns a value', { get title() { return 'from getter'; } }],
  ];
  for (const [name, tags] of accepted) {
    await assert.rejects(tf.writeTagsToBuffer(junk, tags), { code: 'GenericFailure', message: 'Failed to read audio file' },
      name);
  }
  // A path with extra arguments behind the options behaves as the path alone.
  await assert.rejects(tf.readTags(path.join(__dirname, 'missing.mp3'), undefined, 1, {}), {
    message: 'Failed to open file: No such file or directory (os error 2)',
  });
  // An empty Buffer and any typed array are Buffers to Node-API.
  await assert.rejects(tf.readTagsFromBuffer(Buffer.alloc(0)), { message: 'Failed to read audio file' });
  await assert.rejects(tf.readTagsFromBuffer(new DataView(new ArrayBuffer(8))), { message: 'Failed to read audio file' });
});
