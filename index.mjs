// SPDX-License-Identifier: MIT
// ESM entry: the same native exports object as index.js, as named exports.
import { createRequire } from 'node:module';

const native = createRequire(import.meta.url)('./index.js');

export const {
  AudioImageType,
  readTags,
  readTagsFromBuffer,
  writeTags,
  writeTagsToBuffer,
  clearTags,
  clearTagsToBuffer,
  readCoverImageFromBuffer,
  writeCoverImageToBuffer,
  readCoverImageFromFile,
  writeCoverImageToFile,
  readAudioProperties,
  readAudioPropertiesFromBuffer,
  readTagItems,
  readTagItemsFromBuffer,
  writeTagItems,
  writeTagItemsToBuffer,
} = native;
export default native;
