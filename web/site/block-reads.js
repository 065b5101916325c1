// Each read of a user's file through WORKERFS is a round trip to the
// browser, a millisecond or more however few bytes it asks for, and the
// core reads a package's tables in many small pieces. Here those pieces
// come from 256 KiB blocks, each read once per call of the core; large reads
// go straight through. A file that can no longer be read (moved, changed)
// fails the read with EIO, which the core reports as it would on a disk,
// instead of an exception tearing through its C++ frames.
//
// Even one such read a package makes a thousand packages take seconds, and
// the browser will read many files at once only when asked asynchronously:
// a listing fetches the ends of its next packages together beforehand
// (fetchEnds), and lends each package its ends for its one call (lend).
//
// A map is another matter: megabytes, of which its music takes a few
// hundred bytes here and there (its tables near its end, a few objects in
// its middle). A call that reads maps asks for small blocks (small), so that
// each of those few places costs a few KiB of the file, not a quarter MiB.
/* exported blockReads */
'use strict';

function blockReads(core) {
  const FS = core.FS;
  const BLOCK = 256 * 1024;
  const SMALL_BLOCK = 16 * 1024;
  // A package's header and, for most, its tables and the head of its
  // module lie in its first and last few KiB: this much of each end, so
  // that a large package is never fetched whole.
  const END = 64 * 1024;
  const EIO = 29;                // emscripten's errno numbering
  const reader = new FileReaderSync();
  let blocks = new Map();
  let blockSize = BLOCK;         // this call's
  let lent = null;               // {file, ranges: [{start, bytes}]} for the call under way

  function readBlob(blob, start, end) {
    try {
      return new Uint8Array(reader.readAsArrayBuffer(blob.slice(start, end)));
    } catch (_) {
      throw new FS.ErrnoError(EIO);
    }
  }

  function block(node, index) {
    const key = `${node.id}:${index}`;
    let bytes = blocks.get(key);
    if (!bytes) {
      bytes = readBlob(node.contents, index * blockSize, Math.min(node.size, (index + 1) * blockSize));
      blocks.set(key, bytes);
    }
    return bytes;
  }

  // The lent bytes that hold all of [position, end), if any do.
  function fromEnds(node, position, end) {
    if (!lent || lent.file !== node.contents) return null;
    for (const { start, bytes } of lent.ranges) {
      if (position >= start && end <= start + bytes.length) {
        return bytes.subarray(position - start, end - start);
      }
    }
    return null;
  }

  FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const { node } = stream;
    if (position >= node.size) return 0;
    const end = Math.min(node.size, position + length);
    const near = fromEnds(node, position, end);
    if (near) {
      buffer.set(near, offset);
      return near.length;
    }
    if (end - position >= blockSize) {
      const bytes = readBlob(node.contents, position, end);
      buffer.set(bytes, offset);
      return bytes.length;
    }
    for (let at = position; at < end;) {
      const index = Math.floor(at / blockSize);
      const bytes = block(node, index);
      const from = at - index * blockSize;
      const n = Math.min(end - at, bytes.length - from);
      if (n <= 0) return at - position;   // the file shrank under us
      buffer.set(bytes.subarray(from, from + n), offset + (at - position));
      at += n;
    }
    return end - position;
  };

  // The first and last END bytes of a file (all of a small one), or none
  // where it cannot be read now: its reads then go the slow way, and fail
  // there as they would have. A small file is read without a slice: in a
  // worker each slice costs as much as a small read.
  async function fetchEnds(file) {
    const size = file.size;
    const spans = size <= 2 * END ? [[0, size]] : [[0, END], [size - END, size]];
    const part = ([start, end]) => (start === 0 && end === size ? file : file.slice(start, end));
    try {
      const parts = await Promise.all(spans.map((span) => part(span).arrayBuffer()));
      return parts.map((buffer, i) => ({ start: spans[i][0], bytes: new Uint8Array(buffer) }))
        .filter(({ start, bytes }, i) => bytes.length === spans[i][1] - start);
    } catch (_) {
      return [];
    }
  }

  // The ends of many files at once: one read of them all, joined as one
  // Blob, costs the browser much less than a read of each. Where that read
  // fails (a file moved or changed meanwhile), each file's ends are fetched
  // alone, so that only that file's reads fail.
  async function fetchEndsOfMany(files) {
    const spans = files.map((file) => {
      const size = file.size;
      return size <= 2 * END ? [[0, size]] : [[0, END], [size - END, size]];
    });
    const parts = [];
    files.forEach((file, i) => {
      for (const [start, end] of spans[i]) parts.push(start === 0 && end === file.size ? file : file.slice(start, end));
    });
    let all;
    try {
      all = new Uint8Array(await new Blob(parts).arrayBuffer());
    } catch (_) {
      return Promise.all(files.map(fetchEnds));
    }
    let at = 0;
    return spans.map((fileSpans) => fileSpans.map(([start, end]) => {
      const bytes = all.subarray(at, at + end - start);
      at += end - start;
      return { start, bytes };
    }));
  }

  // The ends fetched for file serve its reads until forget().
  function lend(file, ranges) {
    lent = { file, ranges };
  }

  // Small blocks until forget(): for a call that reads maps.
  function small() {
    blocks = new Map();
    blockSize = SMALL_BLOCK;
  }

  // Between two calls the file may change on disk: nothing is kept longer.
  function forget() {
    blocks = new Map();
    blockSize = BLOCK;
    lent = null;
  }

  return { forget, fetchEnds, fetchEndsOfMany, lend, small };
}
