// SPDX-License-Identifier: MIT
// Library scans: scan(paths, options) and scanDirectory(dir, options), async
// iterables of one result per file, over the addon's native scan (openScan),
// which reads files on the worker pool and hands finished results over in
// batches.
//
// Memory is bounded by `concurrency`: at most that many files are queued,
// being read or finished but not yet taken by the consumer; the next paths
// are pulled from the caller's iterable only as results are taken.
//
// Order: results come as files finish, not in the order of the paths (each
// result carries its path). With concurrency 1 they come in the paths'
// order, since one file is read at a time.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const DEFAULT_CONCURRENCY = 16;

// Bad arguments throw at the call, as the other exports' do.
function invalid(message) {
  return Object.assign(new TypeError(message), { code: 'InvalidArg' });
}

function flag(options, name, fallback) {
  const value = options[name];
  if (value === undefined) return fallback;
  if (typeof value !== 'boolean') throw invalid(`The ${name} option must be a boolean`);
  return value;
}

function readOptions(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') throw invalid('The options must be an object');
  const settings = {
    tags: flag(options, 'tags', true),
    pictures: flag(options, 'pictures', false),
    properties: flag(options, 'properties', false),
    items: flag(options, 'items', false),
    concurrency: options.concurrency ?? DEFAULT_CONCURRENCY,
    signal: options.signal,
  };
  if (!Number.isInteger(settings.concurrency) || settings.concurrency < 1 || settings.concurrency > 0xffff) {
    throw invalid('The concurrency option must be a whole number from 1 to 65535');
  }
  const { signal } = settings;
  if (signal !== undefined && (signal === null || typeof signal.aborted !== 'boolean' ||
    typeof signal.addEventListener !== 'function')) {
    throw invalid('The signal option must be an AbortSignal');
  }
  return settings;
}

function abortReason(signal) {
  if (signal.reason !== undefined) return signal.reason;
  const error = new Error('The scan was aborted');
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

// A result the walk makes itself (a folder it could not read), passed on
// without reading anything.
class Ready {
  constructor(result) { this.result = result; }
}

function sourceOf(paths) {
  if (paths !== null && typeof paths === 'object' || typeof paths === 'function') {
    if (typeof paths[Symbol.asyncIterator] === 'function') return { it: paths[Symbol.asyncIterator](), async: true };
    if (typeof paths[Symbol.iterator] === 'function') return { it: paths[Symbol.iterator](), async: false };
  }
  throw invalid('The paths must be an array, an iterable or an async iterable of strings');
}

function makeScan(openScan) {
  async function* run(source, settings) {
    const { it, async } = source;
    const { signal, concurrency } = settings;
    if (signal?.aborted) throw abortReason(signal);
    // Results delivered by the native side (or made by the walk), not yet
    // yielded.
    let ready = [];
    let head = 0;
    // Paths taken from the caller whose results are not yet yielded.
    let outstanding = 0;
    let exhausted = false;
    let closed = false;
    let failure = null;
    let wakeConsumer = null;
    let wakeFeeder = null;
    const wake = () => {
      if (wakeConsumer) wakeConsumer();
      if (wakeFeeder) wakeFeeder();
    };
    const deliver = (results, error) => {
      if (error !== undefined) {
        failure ??= error;
      } else {
        ready = head === ready.length ? results : ready.slice(head).concat(results);
        head = 0;
      }
      if (wakeConsumer) wakeConsumer();
    };
    const handle = openScan(settings.tags, settings.pictures, settings.properties, settings.items, concurrency, deliver);

    // Settles when the signal aborts, so that a wait on the caller's
    // iterable ends with it too.
    let stopped;
    const abortion = new Promise((resolve) => { stopped = resolve; });
    const onAbort = () => {
      handle.close();
      stopped();
      wake();
    };
    if (signal) signal.addEventListener('abort', onAbort, { once: true });
    const nextOf = async () => {
      const pending = it.next();
      if (!signal) return pending;
      // Left behind when the abort wins; its failure then goes nowhere.
      pending.catch(() => {});
      const step = await Promise.race([pending, abortion]);
      if (signal.aborted) throw abortReason(signal);
      return step;
    };

    // Takes paths from the caller while fewer than `concurrency` are
    // outstanding, beside the consumer, so that a slow async iterable never
    // holds back results that are ready. A sync iterable's paths go to the
    // native side in one batch per wake-up.
    const feed = async () => {
      try {
        while (!closed) {
          if (outstanding >= concurrency) {
            await new Promise((resolve) => { wakeFeeder = resolve; });
            wakeFeeder = null;
            continue;
          }
          const batch = [];
          do {
            const step = async ? await nextOf() : it.next();
            if (closed) return;
            if (step.done) {
              exhausted = true;
              break;
            }
            const value = step.value;
            outstanding++;
            if (value instanceof Ready) {
              ready.push(value.result);
              if (wakeConsumer) wakeConsumer();
            } else if (typeof value === 'string') {
              batch.push(value);
            } else {
              outstanding--;
              throw invalid('The paths must be an array, an iterable or an async iterable of strings');
            }
          } while (!async && outstanding < concurrency);
          if (batch.length !== 0) handle.push(batch);
          if (exhausted) break;
        }
      } catch (e) {
        failure ??= e;
        exhausted = true;
      }
      if (wakeConsumer) wakeConsumer();
    };

    try {
      const feeding = feed();
      void feeding;
      for (;;) {
        if (signal?.aborted) throw abortReason(signal);
        if (head < ready.length) {
          const result = ready[head];
          ready[head++] = undefined;
          outstanding--;
          if (wakeFeeder) wakeFeeder();
          yield result;
          continue;
        }
        if (failure) throw failure;
        if (exhausted && outstanding === 0) return;
        await new Promise((resolve) => { wakeConsumer = resolve; });
        wakeConsumer = null;
      }
    } finally {
      closed = true;
      if (signal) signal.removeEventListener('abort', onAbort);
      handle.close();
      if (wakeFeeder) wakeFeeder();
      if (!exhausted && typeof it.return === 'function') {
        // Not waited for: an async iterable may still be busy with the next
        // value that the feeder asked for. Its failing to close changes
        // nothing here.
        try {
          const closing = it.return();
          if (async) Promise.resolve(closing).catch(() => {});
        } catch {
          // As above.
        }
      }
    }
  }

  /// scan(paths, { tags, pictures, properties, items, concurrency, signal })
  function scan(paths, options) {
    const settings = readOptions(options);
    return run(sourceOf(paths), settings);
  }

  /// scanDirectory(dir, { recursive, ...scan options })
  function scanDirectory(dir, options) {
    if (typeof dir !== 'string') throw invalid('The folder must be a string');
    if (options !== undefined && options !== null && typeof options !== 'object') {
      throw invalid('The options must be an object');
    }
    const { recursive = true, ...rest } = options ?? {};
    if (typeof recursive !== 'boolean') throw invalid('The recursive option must be a boolean');
    const settings = readOptions(rest);
    return run({ it: walk(dir, recursive, settings.signal), async: true }, settings);
  }

  return { scan, scanDirectory };
}

function walkFailure(dir, error) {
  const failure = new Error(`Failed to read folder: ${error.message}`);
  failure.code = error.code;
  failure.cause = error;
  return new Ready({ path: dir, error: failure });
}

// The regular files under `dir`, depth first, each folder's entries in the
// order the file system gives them. FIFOs, sockets and devices are left out
// by their type before anything opens them; a symbolic link is followed to
// what it names, and a folder reached twice (a link loop, or two links to
// one folder) is walked once. A folder that cannot be read below `dir`
// becomes a result with its error; `dir` itself not readable rejects.
async function* walk(dir, recursive, signal) {
  const seen = new Set();
  const top = await fs.promises.stat(dir);
  if (!top.isDirectory()) {
    throw Object.assign(new Error(`Not a folder: ${dir}`), { code: 'ENOTDIR' });
  }
  seen.add(`${top.dev}:${top.ino}`);
  const stack = [{ dir, handle: await fs.promises.opendir(dir) }];
  try {
    while (stack.length !== 0) {
      if (signal?.aborted) return;
      const frame = stack[stack.length - 1];
      const entry = await frame.handle.read();
      if (entry === null) {
        stack.pop();
        await frame.handle.close().catch(() => {});
        continue;
      }
      const full = path.join(frame.dir, entry.name);
      let kind = entry;
      if (entry.isSymbolicLink() || !(entry.isFile() || entry.isDirectory() || entry.isFIFO() ||
        entry.isSocket() || entry.isBlockDevice() || entry.isCharacterDevice())) {
        // A link, or a file system that does not give types: what it names.
        kind = await fs.promises.stat(full).catch(() => null);
        if (kind === null) continue;  // a dangling link
      }
      if (kind.isFile()) {
        yield full;
      } else if (kind.isDirectory() && recursive) {
        const stat = kind === entry ? await fs.promises.stat(full).catch(() => null) : kind;
        if (stat === null) continue;
        const id = `${stat.dev}:${stat.ino}`;
        if (seen.has(id)) continue;
        seen.add(id);
        let handle;
        try {
          handle = await fs.promises.opendir(full);
        } catch (e) {
          yield walkFailure(full, e);
          continue;
        }
        stack.push({ dir: full, handle });
      }
    }
  } finally {
    for (const frame of stack) await frame.handle.close().catch(() => {});
  }
}

// Adds scan and scanDirectory to the addon's exports object, after every
// export it has, and takes the native half off it.
function extend(native) {
  const { openScan } = native;
  delete native.openScan;
  if (typeof openScan !== 'function') return native;
  const { scan, scanDirectory } = makeScan(openScan);
  native.scan = scan;
  native.scanDirectory = scanDirectory;
  return native;
}

module.exports = { extend };
