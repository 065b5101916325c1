// Renders in a worker of their own, so that Cancel can end one at once
// (the page terminates this worker and starts another) while the core
// worker goes on listing, saving and packing. A classic worker, loaded by
// importScripts alone: the page may run from one file, where only classic
// workers start. The render module (the encoders) is loaded on the first
// render, not with the page.
/* global createUmxRender, blockReads, userFiles, takeFile */
'use strict';
importScripts('block-reads.js', 'worker-files.js');

const IN = '/in';
const OUT = '/out';
// At most one progress message this often: the page's thread only draws it.
const PROGRESS_MS = 100;

let renderer = null;             // the render module, once the first render asks for it
let reads = null;                // its reads of the user's files, in 256 KiB blocks
let placeFile = null;            // puts a File in its mount
let outCount = 0;

function renderModule() {
  if (!renderer) {
    importScripts('umx-render.js');
    renderer = createUmxRender().then((module) => {
      const fs = module.FS;
      // The in-memory file system grows a file by an eighth at a time past
      // 1 MiB, copying it whole each time: a render of a minute was copied
      // some forty times as it grew, and that took more than the render.
      // Doubled, it is copied a few times; where a doubled buffer cannot be
      // had (near the largest a tab gives), it grows by what it needs.
      const memfs = fs.filesystems.MEMFS;
      const grow = memfs.expandFileStorage;
      memfs.expandFileStorage = (node, capacity) => {
        const have = node.contents ? node.contents.length : 0;
        if (capacity <= have) return grow.call(memfs, node, capacity);
        try {
          return grow.call(memfs, node, Math.max(capacity, 2 * have));
        } catch (_) {
          return grow.call(memfs, node, capacity);
        }
      };
      fs.mkdir(IN);
      fs.mkdir(OUT);
      fs.mount(fs.filesystems.WORKERFS, {}, IN);
      fs.chdir(IN);
      placeFile = userFiles(module, IN);
      reads = blockReads(module);
      return module;
    });
  }
  return renderer;
}

function clear(FS, dir) {
  for (const name of FS.readdir(dir)) {
    if (name !== '.' && name !== '..') FS.unlink(`${dir}/${name}`);
  }
  FS.rmdir(dir);
}

async function render({ id, path, file, module, section, loops, fade, format }) {
  let encoders;
  try {
    encoders = await renderModule();
  } catch (error) {
    renderer = null;
    return { error: `The umx encoders could not start: ${error && error.message || error}` };
  }
  const FS = encoders.FS;
  const dir = `${OUT}/${++outCount}`;
  FS.mkdir(dir);
  let said = 0;
  const progress = (share) => {
    const now = performance.now();
    if (now - said < PROGRESS_MS) return;
    said = now;
    postMessage({ type: 'progress', id, share });
  };
  try {
    placeFile(path, file);
    let result;
    try {
      result = JSON.parse(encoders.render(path, module, section, loops, fade, format, dir, progress));
    } catch (error) {
      result = { error: `${error && error.message || error}` };
    } finally {
      reads.forget();
    }
    if (result.error) return { error: result.error };
    return { name: result.file.slice(result.file.lastIndexOf('/') + 1), bytes: takeFile(FS, result.file),
      note: result.note || null };
  } finally {
    clear(FS, dir);
  }
}

onmessage = async ({ data }) => {
  if (data.type !== 'render') return;
  let reply;
  try {
    reply = await render(data);
  } catch (error) {
    reply = { error: `${error && error.message || error}` };
  }
  postMessage({ type: 'reply', id: data.id, ...reply }, reply.bytes ? [reply.bytes.buffer] : []);
};
