// SPDX-License-Identifier: MIT
// Types of the native exports. Every function returns a promise; a bad
// argument makes the call throw synchronously instead (an Error whose `code`
// is a Node-API status name such as "StringExpected").
/// <reference types="node" />

/** The 21 picture types; each member's value is its own name. */
export declare const AudioImageType: {
  Icon: 'Icon';
  OtherIcon: 'OtherIcon';
  CoverFront: 'CoverFront';
  CoverBack: 'CoverBack';
  Leaflet: 'Leaflet';
  Media: 'Media';
  LeadArtist: 'LeadArtist';
  Artist: 'Artist';
  Conductor: 'Conductor';
  Band: 'Band';
  Composer: 'Composer';
  Lyricist: 'Lyricist';
  RecordingLocation: 'RecordingLocation';
  DuringRecording: 'DuringRecording';
  DuringPerformance: 'DuringPerformance';
  ScreenCapture: 'ScreenCapture';
  BrightFish: 'BrightFish';
  Illustration: 'Illustration';
  BandLogo: 'BandLogo';
  PublisherLogo: 'PublisherLogo';
  Other: 'Other';
};
export type AudioImageType = (typeof AudioImageType)[keyof typeof AudioImageType];

/** A number and a total, such as track 3 of 12. Both are unsigned 32-bit. */
export interface ApiPosition {
  no?: number;
  of?: number;
}

export interface ApiImage {
  data: Buffer;
  picType: AudioImageType;
  mimeType?: string;
  description?: string;
}

/**
 * The tag fields of a file. Absent fields are left alone by writing; a
 * field that is present but `null` is an argument error, not a deletion.
 */
export interface ApiAudioTags {
  title?: string;
  /**
   * Read from the tag's artists list when it has one (each item split at
   * commas), else one element per artist value, taken whole ("Tyler, The
   * Creator" stays one). Writing stores both.
   */
  artists?: string[];
  album?: string;
  year?: number;
  genre?: string;
  track?: ApiPosition;
  albumArtists?: string[];
  /** The comment without a description when there is one, else the first. */
  comment?: string;
  disc?: ApiPosition;
  /** The first front cover. Writing it replaces every front cover. */
  image?: ApiImage;
  /** Every picture, front covers first. Writing it replaces all pictures. */
  allImages?: ApiImage[];
}

/** The Node-API status names that an error's `code` carries. */
export type StatusName =
  | 'Ok' | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected' | 'FunctionExpected'
  | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected' | 'GenericFailure' | 'PendingException'
  | 'Cancelled' | 'EscapeCalledTwice' | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull'
  | 'Closing' | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected' | 'DetachableArraybufferExpected'
  | 'WouldDeadlock' | 'NoExternalBuffersAllowed' | 'Unknown';

/**
 * What a call throws (a bad argument) or its promise rejects with (a failure
 * of the work). `message` is a fixed text. A rejection also carries, as the
 * standard `cause`, the error that the fixed text stands for: its `message`
 * is, for example, `Mpc: "Truncated stream header"` (a damaged file),
 * "No format could be determined from the provided file" (not a file type
 * read here) or the system's text ("Illegal seek (os error 29)").
 */
export interface TagforgeError extends Error {
  code: StatusName;
  cause?: Error;
}

/** Reads the fields of the file's primary tag. */
export declare function readTags(path: string): Promise<ApiAudioTags>;
export declare function readTagsFromBuffer(file: Buffer): Promise<ApiAudioTags>;
/** Merges the present fields into the file's primary tag, in place. */
export declare function writeTags(path: string, tags: ApiAudioTags): Promise<void>;
/** As writeTags, on a copy; the Buffer passed in is not changed. */
export declare function writeTagsToBuffer(file: Buffer, tags: ApiAudioTags): Promise<Buffer>;
/** Takes the primary tag out of the file, in place. */
export declare function clearTags(path: string): Promise<void>;
export declare function clearTagsToBuffer(file: Buffer): Promise<Buffer>;
/** The bytes of the first front cover, or null. */
export declare function readCoverImageFromBuffer(file: Buffer): Promise<Buffer | null>;
/** Stores `picture` as the only front cover; its MIME type comes from its bytes. */
export declare function writeCoverImageToBuffer(file: Buffer, picture: Buffer): Promise<Buffer>;
export declare function readCoverImageFromFile(path: string): Promise<Buffer | null>;
export declare function writeCoverImageToFile(path: string, picture: Buffer): Promise<void>;
