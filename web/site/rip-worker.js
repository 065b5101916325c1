// One of the page's rip workers: its own render module, one module surveyed
// or one track rendered or retagged at a time, as each job of `umxtool rip`
// does. The page starts one per core and stops them with terminate(): they
// hold nothing but the job at hand. A classic worker, no imports, so that
// the page also runs where only classic workers do.
/* global createUmxRender */
'use strict';
importScripts('umx-render.js');

const DIR = '/rip';
let render = null;
let request = '';

// As the core worker's: a file grows by doubling, not by an eighth at a
// time past 1 MiB (each growth copies it whole).
function fasterGrowth(fs) {
  const memfs = fs.filesystems.MEMFS;
  const grow = memfs.expandFileStorage;
  memfs.expandFileStorage = (node, capacity) => {
    const have = node.contents ? node.contents.length : 0;
    return grow.call(memfs, node, capacity > have ? Math.max(capacity, 2 * have) : capacity);
  };
}

// What a call wrote, its storage handed over rather than copied, and gone.
function takeFile(path) {
  const FS = render.FS;
  const node = FS.lookupPath(path).node;
  const own = node.contents instanceof Uint8Array && node.contents.byteOffset === 0;
  const bytes = own ? node.contents.subarray(0, node.usedBytes) : FS.readFile(path);
  if (own) node.contents = null;
  FS.unlink(path);
  return bytes;
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch (error) {
    return { error: `${error && error.message || error}` };
  }
}

async function init({ request: asked, cover }) {
  render = await createUmxRender();
  fasterGrowth(render.FS);
  render.FS.mkdir(DIR);
  const json = JSON.parse(asked);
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

function renderTrack({ id, bytes, package: packageName, section, tags, extension }) {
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
    return { frames: result.frames, bytes: takeFile(out) };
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
    return { bytes: takeFile(path) };
  } finally {
    try { render.FS.unlink(path); } catch (_) { /* taken */ }
  }
}

const jobs = { init, survey, render: renderTrack, retag };

onmessage = async ({ data }) => {
  let reply;
  try {
    reply = await jobs[data.type](data);
  } catch (error) {
    reply = { error: `${error && error.message || error}` };
  }
  postMessage({ type: 'done', id: data.id, ...reply }, reply.bytes ? [reply.bytes.buffer] : []);
};
