// One of the page's rip workers: its own render module, one module surveyed,
// one track rendered or retagged, or one file hashed at a time, as each job
// of `umxtool rip` does. The page starts one per core and stops them with
// terminate(): they hold nothing but the job at hand. A classic worker, no
// imports, so that the page also runs where only classic workers do.
/* global createUmxRender, fflate */
'use strict';
importScripts('umx-render.js', 'fflate.js');

const DIR = '/rip';
let render = null;
let request = '';

// A track's file is written into the storage the last one took, not into
// fresh memory: the browser's fresh memory costs more to touch than the
// render to fill it (54 MB of FLAC: 0.7 s of growing and writing in new
// memory against 0.15 s for one copy out of the old). Where it is too
// small, a file grows by doubling, not by an eighth at a time past 1 MiB
// (each growth copies it whole).
let spare = null;  // {contents, used}: storage no file holds, `used` bytes of it not zero
function reusedGrowth(fs) {
  const memfs = fs.filesystems.MEMFS;
  const grow = memfs.expandFileStorage;
  memfs.expandFileStorage = (node, capacity) => {
    const have = node.contents ? node.contents.length : 0;
    if (capacity <= have) return;
    if (spare && spare.contents.length >= capacity) {
      const { contents, used } = spare;
      spare = null;
      if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes));
      // What lies past the file's end reads as zeros, as in new storage.
      contents.fill(0, node.usedBytes, used);
      node.contents = contents;
      return;
    }
    grow.call(memfs, node, Math.max(capacity, 2 * have));
  };
}

// What a call wrote, copied out (and its CRC-32 where asked, for the zip,
// while the bytes are at hand), and gone; its storage is kept for the next.
function takeFile(path, crc = false) {
  const FS = render.FS;
  const node = FS.lookupPath(path).node;
  const own = node.contents instanceof Uint8Array;
  const written = own ? node.contents.subarray(0, node.usedBytes) : FS.readFile(path);
  let sum;
  if (crc) {
    const entry = new fflate.ZipPassThrough('');
    entry.ondata = () => {};
    entry.push(written, true);
    sum = entry.crc;
  }
  const bytes = written.slice();
  if (own && (!spare || node.contents.length > spare.contents.length)) spare = { contents: node.contents, used: node.usedBytes };
  node.contents = null;
  FS.unlink(path);
  return { bytes, crc: sum };
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch (error) {
    return { error: `${error && error.message || error}` };
  }
}

// Started with the worker: the page starts it when the form opens, and
// a rip then finds it ready.
const started = createUmxRender().then((module) => {
  render = module;
  reusedGrowth(render.FS);
  render.FS.mkdir(DIR);
});
started.catch(() => { /* told by the first job */ });

// One rip's request, its cover in this worker's own file system.
async function begin({ request: asked, cover }) {
  await started;
  const json = JSON.parse(asked);
  try { render.FS.unlink(`${DIR}/cover`); } catch (_) { /* none yet */ }
  if (cover) {
    render.FS.writeFile(`${DIR}/cover`, new Uint8Array(cover));
    json.cover = `${DIR}/cover`;
  }
  request = JSON.stringify(json);
  return {};
}

function survey({ bytes, package: packageName, manifest }) {
  render.FS.writeFile(`${DIR}/module`, new Uint8Array(bytes));
  try {
    return parsed(render.ripSurvey(`${DIR}/module`, packageName, request, manifest));
  } finally {
    render.FS.unlink(`${DIR}/module`);
  }
}

function renderTrack({ id, bytes, package: packageName, section, tags, extension, crc }) {
  render.FS.writeFile(`${DIR}/module`, new Uint8Array(bytes));
  const out = `${DIR}/track.${extension}`;
  // Progress at most every tenth of a second: a message per chunk would
  // cost the page more than it tells.
  let seconds = 0;
  let last = 0;
  const progress = (more) => {
    seconds += more;
    const now = performance.now();
    if (now - last < 100) return;
    last = now;
    postMessage({ type: 'progress', id, seconds });
    seconds = 0;
  };
  try {
    const result = parsed(render.ripRender(`${DIR}/module`, packageName, request, section, JSON.stringify(tags), out, progress));
    if (seconds) postMessage({ type: 'progress', id, seconds });
    if (result.error) return result;
    return { frames: result.frames, hash: result.hash, ...takeFile(out, crc) };
  } finally {
    render.FS.unlink(`${DIR}/module`);
    try { render.FS.unlink(out); } catch (_) { /* taken, or never written */ }
  }
}

function retag({ bytes, tags, extension }) {
  const path = `${DIR}/retag.${extension}`;
  render.FS.writeFile(path, new Uint8Array(bytes));
  try {
    const result = parsed(render.ripRetag(path, request, JSON.stringify(tags)));
    if (result.error) return result;
    return { bytes: takeFile(path).bytes, hash: result.hash };
  } finally {
    try { render.FS.unlink(path); } catch (_) { /* taken */ }
  }
}

// A file of the album's folder as rip knows it: its hash (rip/FileHash.h).
function hash({ bytes }) {
  const path = `${DIR}/hashed`;
  render.FS.writeFile(path, new Uint8Array(bytes));
  try {
    return parsed(render.ripHash(path));
  } finally {
    render.FS.unlink(path);
  }
}

const jobs = { begin, survey, render: renderTrack, retag, hash };

onmessage = async ({ data }) => {
  let reply;
  try {
    reply = await jobs[data.type](data);
  } catch (error) {
    reply = { error: `${error && error.message || error}` };
  }
  postMessage({ type: 'done', id: data.id, ...reply }, reply.bytes ? [reply.bytes.buffer] : []);
};
