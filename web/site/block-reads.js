// Each read of a user's file through WORKERFS is a round trip to the
// browser, a millisecond or more however few bytes it asks for, and the
// core reads a package's tables in many small pieces. Here those pieces
// come from 256 KiB blocks, each read once per call of the core; large reads
// go straight through. A file that can no longer be read (moved, changed)
// fails the read with EIO, which the core reports as it would on a disk,
// instead of an exception tearing through its C++ frames.
/* exported blockReads */
'use strict';

function blockReads(core) {
  const FS = core.FS;
  const BLOCK = 256 * 1024;
  const EIO = 29;                // emscripten's errno numbering
  const reader = new FileReaderSync();
  let blocks = new Map();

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
      bytes = readBlob(node.contents, index * BLOCK, Math.min(node.size, (index + 1) * BLOCK));
      blocks.set(key, bytes);
    }
    return bytes;
  }

  FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const { node } = stream;
    if (position >= node.size) return 0;
    const end = Math.min(node.size, position + length);
    if (end - position >= BLOCK) {
      const bytes = readBlob(node.contents, position, end);
      buffer.set(bytes, offset);
      return bytes.length;
    }
    for (let at = position; at < end;) {
      const index = Math.floor(at / BLOCK);
      const bytes = block(node, index);
      const from = at - index * BLOCK;
      const n = Math.min(end - at, bytes.length - from);
      if (n <= 0) return at - position;   // the file shrank under us
      buffer.set(bytes.subarray(from, from + n), offset + (at - position));
      at += n;
    }
    return end - position;
  };

  // Between two calls the file may change on disk: nothing is kept longer.
  return () => { blocks = new Map(); };
}
