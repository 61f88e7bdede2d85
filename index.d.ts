// SPDX-License-Identifier: MIT
// Types of the native exports.
//
// Every function returns a promise and runs its work off the JavaScript
// thread. A bad argument makes the call throw synchronously instead, so no
// promise exists: an `Error` whose `code` is a Node-API status name
// ("StringExpected", "NumberExpected", "InvalidArg", ...) and whose message
// ends in the record and field it is about, such as " on ApiAudioTags.year".
// A failure of the work rejects the promise with an `Error` whose `code` is
// "GenericFailure" and whose message is a fixed text beginning "Failed to".
/// <reference types="node" />

/** The 21 picture types; each member's value is its own name. */
export declare const AudioImageType: {
  readonly Icon: 'Icon';
  readonly OtherIcon: 'OtherIcon';
  readonly CoverFront: 'CoverFront';
  readonly CoverBack: 'CoverBack';
  readonly Leaflet: 'Leaflet';
  readonly Media: 'Media';
  readonly LeadArtist: 'LeadArtist';
  readonly Artist: 'Artist';
  readonly Conductor: 'Conductor';
  readonly Band: 'Band';
  readonly Composer: 'Composer';
  readonly Lyricist: 'Lyricist';
  readonly RecordingLocation: 'RecordingLocation';
  readonly DuringRecording: 'DuringRecording';
  readonly DuringPerformance: 'DuringPerformance';
  readonly ScreenCapture: 'ScreenCapture';
  readonly BrightFish: 'BrightFish';
  readonly Illustration: 'Illustration';
  readonly BandLogo: 'BandLogo';
  readonly PublisherLogo: 'PublisherLogo';
  readonly Other: 'Other';
};
/** A picture type: one of the 21 names of `AudioImageType`, letter case exact. */
export type AudioImageType = (typeof AudioImageType)[keyof typeof AudioImageType];

/**
 * A number and a total, such as track 3 of 12 (`{ no: 3, of: 12 }`). Either
 * may be absent. Both are unsigned 32-bit: writing applies the JavaScript
 * ToUint32 conversion (2024.9 is 2024, -1 is 4294967295). An MP4 file holds
 * 16 bits of each: a save of a number above 65535 there is refused.
 */
export interface ApiPosition {
  no?: number;
  of?: number;
}

/** A picture and what the tag says about it. */
export interface ApiImage {
  /** The image bytes. */
  data: Buffer;
  /** What the picture shows. */
  picType: AudioImageType;
  /**
   * As stored, such as "image/png"; absent when the tag names none. One that
   * holds a control character makes the call throw ("InvalidArg").
   */
  mimeType?: string;
  description?: string;
}

/**
 * The tag fields of a file, all optional.
 *
 * Reading gives only the fields that the file's primary tag holds: an absent
 * field has no property at all (`'year' in tags` is false); `artists` and
 * `albumArtists` are the exception, present whenever there is a primary tag.
 *
 * Writing changes only the fields that are present; an absent or `undefined`
 * field is left as it is in the file. `null` is not a deletion but a wrong
 * type: the call throws.
 */
export interface ApiAudioTags {
  title?: string;
  /**
   * The track's artists. Read from the tag's artists list when it has one
   * (each item split at commas), else one element per artist value, taken
   * whole ("Tyler, The Creator" stays one); always present, maybe empty, in
   * what is read from a file that has a primary tag. Writing stores both the
   * list (joined with ", ") and the first artist; an empty list writes nothing.
   */
  artists?: string[];
  album?: string;
  /**
   * Read from the first four digits of the stored year or recording date.
   * An ID3v2 tag holds years up to 9999: a save of a larger one is refused.
   */
  year?: number;
  genre?: string;
  track?: ApiPosition;
  /** Stored joined with ", ", read back split at ","; always present when read. */
  albumArtists?: string[];
  /** The comment without a description when there is one, else the first. */
  comment?: string;
  disc?: ApiPosition;
  /**
   * The first front cover. Writing it replaces every front cover and stores
   * it first; its MIME type comes from its bytes when they are recognised
   * (else `mimeType`, else "image/jpeg"), and `picType` is ignored.
   */
  image?: ApiImage;
  /**
   * Every picture, front covers first. Writing it replaces all pictures, as
   * given (`image` is then ignored); an empty list removes them all.
   */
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
 * What a call throws (a bad argument: the status of the reader that refused
 * it, such as "StringExpected") or its promise rejects with (a failure of the
 * work: "GenericFailure"). `message` is a fixed text. A rejection also
 * carries, as the standard `cause`, the error that the fixed text stands for:
 * its `message` is, for example, `Mpc: "Truncated stream header"` (a damaged
 * file), "No format could be determined from the provided file" (not a file
 * type read here) or the system's text ("Illegal seek (os error 29)").
 */
export interface TagforgeError extends Error {
  code: StatusName;
  cause?: Error;
}

/** What a tag read may leave out. */
export interface ReadOptions {
  /**
   * `false`: the record comes without `image` and `allImages`, and the
   * pictures' bytes are neither copied nor, where the file's layout allows,
   * read at all (a listing of many files has no use for them). Default
   * `true`.
   */
  pictures?: boolean;
}

/** A tag record read with `{ pictures: false }`. */
export type ApiAudioTagsWithoutPictures = Omit<ApiAudioTags, 'image' | 'allImages'>;

/**
 * Reads the fields of the file's primary tag (ID3v2 for MP3, Vorbis comments
 * for FLAC, ...); the file's other tags are not consulted.
 *
 * Resolves to the fields found, `{}` when the file has no primary tag.
 * Throws synchronously ("StringExpected") when `path` is not a string,
 * ("ObjectExpected") when `options` is neither undefined nor an object,
 * ("BooleanExpected") when `options.pictures` is neither undefined nor a
 * boolean. Rejects ("GenericFailure") with "Failed to open file: " and the
 * system's error, "Failed to guess file type" or "Failed to read audio file"
 * (unrecognised or damaged content).
 */
export declare function readTags(path: string, options: ReadOptions & { pictures: false }): Promise<ApiAudioTagsWithoutPictures>;
export declare function readTags(path: string, options?: ReadOptions): Promise<ApiAudioTags>;

/**
 * As `readTags`, on the bytes of a whole file; the Buffer is not changed.
 * Throws ("InvalidArg") when `file` is not a Buffer, and as `readTags` for
 * bad options. Rejects with "Failed to guess file type" or "Failed to read
 * audio file".
 */
export declare function readTagsFromBuffer(
  file: Buffer,
  options: ReadOptions & { pictures: false },
): Promise<ApiAudioTagsWithoutPictures>;
export declare function readTagsFromBuffer(file: Buffer, options?: ReadOptions): Promise<ApiAudioTags>;

/**
 * Merges the present fields into the file's primary tag (creating it when
 * there is none) and saves every tag of the file, in place.
 *
 * Resolves to `undefined`. Throws synchronously when `path` is not a string,
 * `tags` is no object ("ObjectExpected") or a field has the wrong type (the
 * message names it, e.g. " on ApiAudioTags.year"). Rejects with "Failed to open file: " (missing,
 * read-only), "Failed to guess file type", "Failed to read audio file", or
 * "Failed to write audio to buffer: " followed by the reason the save failed,
 * such as a number the primary tag cannot hold
 * (`Mp4: "Attempted to write a track.no that cannot fit in 16 bits"`).
 */
export declare function writeTags(path: string, tags: ApiAudioTags): Promise<void>;

/**
 * As `writeTags`, on a copy of the bytes: resolves to a new Buffer holding the
 * changed file; the Buffer passed in is not changed. Rejects with
 * "Failed to guess file type", "Failed to read audio file" or
 * "Failed to write audio to buffer: " and the reason.
 */
export declare function writeTagsToBuffer(file: Buffer, tags: ApiAudioTags): Promise<Buffer>;

/**
 * Takes the primary tag (fields and pictures) out of the file, in place; the
 * file's other tags stay. Resolves to `undefined`. Rejects with
 * "Failed to open file: ", "Failed to guess file type",
 * "Failed to read audio file" or "Failed to write audio file: " and the reason.
 */
export declare function clearTags(path: string): Promise<void>;

/**
 * As `clearTags`, on a copy of the bytes: resolves to a new Buffer. Rejects
 * with "Failed to guess file type", "Failed to read audio file" or
 * "Failed to write audio file: " and the reason.
 */
export declare function clearTagsToBuffer(file: Buffer): Promise<Buffer>;

/**
 * Resolves to the bytes of the first front cover of the primary tag (the
 * first picture when no front cover is there), or `null` when it holds no
 * picture. Rejects with "Failed to guess file type" or
 * "Failed to read audio file".
 */
export declare function readCoverImageFromBuffer(file: Buffer): Promise<Buffer | null>;

/**
 * Makes `picture` the only front cover (other pictures stay, after it), on a
 * copy of the bytes: resolves to a new Buffer. The MIME type comes from the
 * picture's bytes (JPEG when they are not recognised). Rejects with
 * "Failed to write cover image to buffer: " followed by "Failed to read audio
 * file", or by "Failed to write audio to buffer: " and the reason.
 */
export declare function writeCoverImageToBuffer(file: Buffer, picture: Buffer): Promise<Buffer>;

/**
 * As `readCoverImageFromBuffer`, on the file at `path`; only its tags are read.
 * Rejects with "Failed to read file: " and the system's error, or as
 * `readCoverImageFromBuffer`.
 */
export declare function readCoverImageFromFile(path: string): Promise<Buffer | null>;

/**
 * As `writeCoverImageToBuffer`, on the file at `path`, saved in place like
 * `writeTags`: nothing changes unless the whole save can be made. Resolves to
 * `undefined`. Rejects with "Failed to read file: ", "Failed to write cover
 * image to buffer: " and the reason, or "Failed to write file: ".
 */
export declare function writeCoverImageToFile(path: string, picture: Buffer): Promise<void>;

/**
 * What a file's audio stream is, as its headers state it or let it be
 * counted. Fields that the file does not state or let be counted are absent
 * (no property at all, never `undefined`).
 */
export interface ApiAudioProperties {
  /** The file type as recognised, as error texts name it. */
  fileType: 'Aac' | 'Aiff' | 'Ape' | 'Flac' | 'Mpeg' | 'Mp4' | 'Mpc' | 'Opus' | 'Vorbis' | 'Speex' | 'Wav' | 'WavPack';
  /**
   * 'MP3', 'MP2', 'MP1'; 'AAC LC' (or 'AAC Main', 'AAC SSR', 'AAC LTP'),
   * 'HE-AAC', 'HE-AAC v2'; 'ALAC'; 'FLAC'; 'Vorbis', 'Opus', 'Speex'; 'PCM',
   * 'IEEE float', 'IMA ADPCM'; "Monkey's Audio"; 'WavPack'; 'Musepack SV7',
   * 'Musepack SV8'; a stream in MP4 of another kind by its sample entry's name.
   * ADTS cannot show SBR: an HE-AAC stream there reads as 'AAC LC'.
   */
  codec: string;
  lossless: boolean;
  /**
   * The playback length in milliseconds: the encoder delay and padding that
   * the stream states (the LAME tag of MPEG audio) and the Opus pre-skip
   * taken off, an MP4 edit list applied.
   */
  durationMs: number;
  /** The per-channel sample count behind `durationMs`; present exactly when `exact` is true. */
  samples?: number;
  /**
   * Whether `durationMs` is counted (true) or estimated from a bit rate
   * (false). Counted: MPEG audio from a Xing/Info/VBRI frame count or from
   * walking every frame header; ADTS from walking its frame headers; MP4
   * from its sample table (`stts`) and edit list; FLAC from STREAMINFO's
   * total or, when that is 0, from the last frame's number. Estimated: a
   * frame walk that lost the stream for more than 64 KiB with more behind
   * it, a fragmented MP4 without sample tables, a FLAC stream whose total
   * is 0 and whose last frame is not found.
   */
  exact: boolean;
  /** Hz: the playback rate (for MP4 AAC with SBR, the extension's rate). */
  sampleRate: number;
  channels: number;
  /** Bits per sample of a lossless stream. */
  bitsPerSample?: number;
  /** kbit/s: the bytes of the audio (frames, packets or samples; no tags or headers) × 8 / `durationMs`. */
  bitrate: number;
  /** kbit/s as the stream states it: a CBR MP3's first frame, an ABR MP3's target, Vorbis's nominal rate. */
  nominalBitrate?: number;
  /** 'CBR', 'VBR' or 'ABR' (MPEG audio: from the LAME tag, else whether every frame has the first one's rate). */
  bitrateMode?: string;
  /** Samples that the encoder put in front of the audio and `durationMs` leaves out (LAME delay, MP4 edit's media time). */
  encoderDelay?: number;
  /** Samples that the encoder put behind the audio and `durationMs` leaves out. */
  encoderPadding?: number;
  /** The encoder as the stream names it, e.g. 'LAME3.100'. */
  encoder?: string;
}

/**
 * Reads the audio properties of the file: stream headers only (and, where a
 * length has to be counted, frame headers, seeking over their bodies); no
 * audio is decoded. Throws ("StringExpected") when `path` is not a string.
 * Rejects with "Failed to open file: " and the system's error,
 * "Failed to guess file type", "Failed to read audio file" (unrecognised
 * content, a stream that does not decode, or a header stating impossible
 * values such as 0 Hz; the `cause` says which) or
 * "Failed to read audio properties" (a type whose properties are not read).
 */
export declare function readAudioProperties(path: string): Promise<ApiAudioProperties>;

/**
 * As `readAudioProperties`, on the bytes of a whole file; the Buffer is not
 * changed. Throws ("InvalidArg") when `file` is not a Buffer.
 */
export declare function readAudioPropertiesFromBuffer(file: Buffer): Promise<ApiAudioProperties>;

/**
 * A generic key: the name of a field that a tag format may store under a key
 * of its own (ID3v2 "TCOM", Vorbis "COMPOSER", MP4 "©wrt" are all
 * `composer`). A number and its total are two keys (`trackNumber`,
 * `trackTotal`), as are a date and a year (`recordingDate`, `year`).
 */
export type TagItemKey =
  // <item-keys>
    'album'
  | 'setSubtitle'
  | 'showName'
  | 'contentGroup'
  | 'title'
  | 'subtitle'
  | 'originalAlbum'
  | 'originalArtist'
  | 'originalLyricist'
  | 'albumSortOrder'
  | 'albumArtistSortOrder'
  | 'titleSortOrder'
  | 'trackArtistSortOrder'
  | 'showNameSortOrder'
  | 'composerSortOrder'
  | 'albumArtist'
  | 'trackArtist'
  | 'trackArtists'
  | 'arranger'
  | 'writer'
  | 'composer'
  | 'conductor'
  | 'director'
  | 'engineer'
  | 'lyricist'
  | 'djMixer'
  | 'mixEngineer'
  | 'musicianCredits'
  | 'performer'
  | 'producer'
  | 'publisher'
  | 'label'
  | 'radioStationName'
  | 'radioStationOwner'
  | 'remixer'
  | 'discNumber'
  | 'discTotal'
  | 'trackNumber'
  | 'trackTotal'
  | 'popularimeter'
  | 'parentalAdvisory'
  | 'recordingDate'
  | 'year'
  | 'releaseDate'
  | 'originalReleaseDate'
  | 'isrc'
  | 'barcode'
  | 'catalogueNumber'
  | 'work'
  | 'movement'
  | 'movementNumber'
  | 'movementTotal'
  | 'musicBrainzRecordingId'
  | 'musicBrainzTrackId'
  | 'musicBrainzReleaseId'
  | 'musicBrainzReleaseGroupId'
  | 'musicBrainzArtistId'
  | 'musicBrainzReleaseArtistId'
  | 'musicBrainzWorkId'
  | 'compilationFlag'
  | 'podcastFlag'
  | 'storedFileType'
  | 'fileOwner'
  | 'taggingTime'
  | 'length'
  | 'originalFileName'
  | 'originalMediaType'
  | 'encodedBy'
  | 'encoderSoftware'
  | 'encoderSettings'
  | 'encodingTime'
  | 'replayGainAlbumGain'
  | 'replayGainAlbumPeak'
  | 'replayGainTrackGain'
  | 'replayGainTrackPeak'
  | 'audioFileUrl'
  | 'audioSourceUrl'
  | 'commercialInformationUrl'
  | 'copyrightUrl'
  | 'trackArtistUrl'
  | 'radioStationUrl'
  | 'paymentUrl'
  | 'publisherUrl'
  | 'genre'
  | 'initialKey'
  | 'colour'
  | 'mood'
  | 'bpm'
  | 'integerBpm'
  | 'copyrightMessage'
  | 'licence'
  | 'podcastDescription'
  | 'podcastSeriesCategory'
  | 'podcastUrl'
  | 'podcastGlobalUniqueId'
  | 'podcastKeywords'
  | 'comment'
  | 'description'
  | 'language'
  | 'script'
  | 'lyrics'
  | 'contentProviderId'
  | 'alternativeGrouping'
  | 'acoustidId'
  | 'acoustidFingerprint'
  | 'asin'
  | 'musicBrainzReleaseCountry'
  | 'musicBrainzReleaseStatus'
  | 'musicBrainzReleaseType'
  | 'musicBrainzDiscId'
  | 'r128TrackGain'
  | 'r128AlbumGain'
  | 'gaplessPlayback'
  | 'tvSeason'
  | 'tvEpisode'
  | 'tvEpisodeId'
  | 'tvNetworkName'
  | 'mediaKind'
  | 'showWorkAndMovement';
  // </item-keys>

/**
 * A rating. ID3v2 (POPM frame): `rating` from 0 to 255 and the `email` of
 * the player or person that gave it ("" when none), with the frame's play
 * `counter` when it has one. Vorbis comments (RATING) and MP4 ("rate") store
 * a number as a text and nothing else: `email` and `counter` are absent,
 * and a write that gives them is refused.
 */
export interface ApiRating {
  rating: number;
  email?: string;
  counter?: number;
}

/**
 * Unsynchronised lyrics. ID3v2 (USLT) stores a `language` (three characters
 * such as "eng"; "XXX" for none) and a `description` with the text; other
 * formats store the text alone, so both are absent there and a write that
 * gives either is refused.
 */
export interface ApiLyrics {
  text: string;
  language?: string;
  description?: string;
}

/**
 * Every field of the file's primary tag as texts, without pictures.
 *
 * `items` has a property for each generic key the tag holds, in the order of
 * its first value, each with its values in stored order. `other` has one for
 * every stored key that no generic key covers (an ID3v2 TXXX description or
 * unlisted text frame, an MP4 "----:mean:name" or other atom, a Vorbis or
 * APE key outside the table), under its stored name. `ratings` and `lyrics`
 * repeat the `popularimeter` and `lyrics` values with what their texts leave
 * out; they are empty when the tag has none.
 */
export interface ApiTagItems {
  items: Partial<Record<TagItemKey, string[]>>;
  other: Record<string, string[]>;
  ratings: ApiRating[];
  lyrics: ApiLyrics[];
}

/**
 * What `writeTagItems` changes. Each key named in `items` or `other` takes
 * exactly the values given (`[]` deletes the key); `ratings` and `lyrics`,
 * when given, replace every rating or lyrics value (`[]` deletes them all).
 * Everything else, pictures included, stays as it is. A field given both in
 * `items` and as `ratings` or `lyrics` makes the call throw ("InvalidArg").
 */
export interface ApiTagItemsChange {
  items?: Partial<Record<TagItemKey, string[]>>;
  other?: Record<string, string[]>;
  ratings?: ApiRating[];
  lyrics?: ApiLyrics[];
}

/**
 * Reads every field of the file's primary tag as texts (the first tag of the
 * file when it has no primary one); pictures are not read into the result.
 * Resolves to empty lists for a file without tags. Throws and rejects as
 * `readTags`.
 */
export declare function readTagItems(path: string): Promise<ApiTagItems>;

/** As `readTagItems`, on the bytes of a whole file; the Buffer is not changed. */
export declare function readTagItemsFromBuffer(file: Buffer): Promise<ApiTagItems>;

/**
 * Sets the keys given in the file's primary tag (creating it when there is
 * none) and saves every tag of the file, in place; the file's other tags
 * take the generic keys they can hold. Resolves to `undefined`.
 *
 * Throws synchronously when `path` is not a string, `change` is no object,
 * an `items` key is not a `TagItemKey` ("InvalidArg") or a value is not a
 * list of strings. Rejects, with nothing written, with
 * "Failed to write tag items: " and the reason when the primary tag's format
 * cannot hold what is asked: a key it has no place for
 * ("ID3v2 cannot hold showName"), an `other` key it cannot store or keeps
 * for a generic key, or a value it cannot store so that it reads back (such
 * as an MP4 track number above 65535); else as `writeTags`.
 */
export declare function writeTagItems(path: string, change: ApiTagItemsChange): Promise<void>;

/**
 * As `writeTagItems`, on a copy of the bytes: resolves to a new Buffer holding
 * the changed file; the Buffer passed in is not changed.
 */
export declare function writeTagItemsToBuffer(file: Buffer, change: ApiTagItemsChange): Promise<Buffer>;
/** What `scan` and `scanDirectory` read of each file. */
export interface ScanOptions {
  /** The tag record, as `readTags` gives it (default true). */
  tags?: boolean;
  /** Pictures in the tag record (default false: no picture bytes are copied out). */
  pictures?: boolean;
  /** The audio properties, as `readAudioProperties` gives them (default false). */
  properties?: boolean;
  /** Every item of the tag, as `readTagItems` gives them (default false). */
  items?: boolean;
  /**
   * Files read ahead of the consumer (default 16, 1 to 65535): queued, being
   * read, or finished and not yet taken. Memory follows this, not the number
   * of paths; the next paths are taken from the iterable only as results are.
   */
  concurrency?: number;
  /**
   * Stops the scan: the iteration rejects with the signal's reason, queued
   * files are dropped, files being read finish and their results are dropped.
   */
  signal?: AbortSignal;
}

/** One file of a scan. */
export interface ScanResult {
  path: string;
  /**
   * The type the content was recognised as; `null` when the file is not
   * audio (`error` is then "Failed to read audio file" as from `readTags`);
   * absent when the file could not be read far enough to tell (`error` says why).
   */
  fileType?: ApiAudioProperties['fileType'] | null;
  /** Present when the tags were read. */
  tags?: ApiAudioTags;
  /** Present when asked for and read. */
  properties?: ApiAudioProperties;
  /** Present when asked for and read. */
  items?: ApiTagItems;
  /**
   * The file's failure, with the same `code`, `message` and `cause` as
   * `readTags` (or, for the properties, `readAudioProperties`) rejects with;
   * what was read before it stays (tags read, properties failed).
   */
  error?: Error & { code: string };
}

/**
 * Reads many files, yielding one result per file as files finish: not in the
 * order of `paths` (each result names its path), except with `concurrency: 1`,
 * where one file is read at a time and results come in the paths' order. A
 * failing file yields its error and the scan goes on. Throws ("InvalidArg")
 * on bad options or when `paths` is not iterable; a path that is not a string
 * rejects the iteration.
 */
export declare function scan(
  paths: Iterable<string> | AsyncIterable<string>,
  options?: ScanOptions,
): AsyncIterableIterator<ScanResult>;

/**
 * `scan` over the regular files under `dir` (its subfolders too unless
 * `recursive` is false). FIFOs, sockets and devices are skipped by their type
 * without being opened; symbolic links are followed, and a folder reached
 * twice (a link loop) is walked once. A subfolder that cannot be read yields
 * a result with its path and error; `dir` itself not being a readable folder
 * rejects the iteration.
 */
export declare function scanDirectory(
  dir: string,
  options?: ScanOptions & { recursive?: boolean },
): AsyncIterableIterator<ScanResult>;
