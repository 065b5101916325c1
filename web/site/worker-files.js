// The files of a worker's WebAssembly module: the user's, mounted by the
// paths the page lists them by, and those a call writes, handed to the page.
// A classic script for importScripts, as the workers are classic.
/* exported userFiles, takeFile */
'use strict';

// Puts each File in the module's WORKERFS mount at `root` under its
// relative path, so that the core's messages and tags name it as the
// listing does; a File given again under the same path takes the old one's
// place. The folders made are kept in a map of their own: one named
// "constructor" or "__proto__" is then a folder like any other, where a
// look into the file system's own objects would find what every object has.
function userFiles(module, root) {
  const workerfs = module.FS.filesystems.WORKERFS;
  const folders = new Map([['', module.FS.lookupPath(root).node]]);
  return function place(path, file) {
    const parts = path.split('/');
    const name = parts.pop();
    let dir = folders.get('');
    let at = '';
    for (const part of parts) {
      at += `${part}/`;
      if (!folders.has(at)) folders.set(at, workerfs.createNode(dir, part, workerfs.DIR_MODE, 0));
      dir = folders.get(at);
    }
    const existing = Object.prototype.hasOwnProperty.call(dir.contents, name) ? dir.contents[name] : null;
    if (existing) {
      existing.contents = file;
      existing.size = file.size;
    } else {
      workerfs.createNode(dir, name, workerfs.FILE_MODE, 0, file, file.lastModifiedDate);
    }
  };
}

// What a call wrote, gone from the in-memory file system at once: a zip of
// many modules then holds their bytes only once. The bytes are the file's
// own storage, not a copy (a render of minutes is hundreds of MB), for the
// page to be handed (transferred).
function takeFile(FS, path) {
  const node = FS.lookupPath(path).node;
  const own = node.contents instanceof Uint8Array && node.contents.byteOffset === 0;
  const bytes = own ? node.contents.subarray(0, node.usedBytes) : FS.readFile(path);
  if (own) node.contents = null;
  FS.unlink(path);
  return bytes;
}
