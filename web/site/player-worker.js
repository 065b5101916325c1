// Playback's own worker and core: whatever the other worker is busy with (a
// folder of a thousand packages, a long render), the sound is fed from here.
// It renders only as far ahead as the audio thread asks, so Stop has little
// to throw away and a new Play starts at once.
/* global createUmxCore, blockReads */
'use strict';
importScripts('umx-core.js', 'block-reads.js');

const IN = '/in';
const CHUNK_FRAMES = 2048;       // 46 ms at 44,100 Hz

let core = null;
let workerfs = null;
let forgetReads = () => {};
let output = null;               // MessagePort to the audio worklet
let player = null;
let current = { id: 0, key: '' };
let early = null;                // a request of the worklet's that came before its Play

const ready = createUmxCore().then((module) => {
  core = module;
  workerfs = core.FS.filesystems.WORKERFS;
  forgetReads = blockReads(core).forget;
  core.FS.mkdir(IN);
}, (error) => {
  postMessage({ type: 'error', id: 0, message: `The umx core could not start: ${error && error.message || error}` });
});

function dropPlayer() {
  if (player) player.delete();
  player = null;
}

// The same File the page listed, mounted under the same relative name, so a
// failure names it as the listing does.
function load({ path, file, module }) {
  dropPlayer();
  try { core.FS.unmount(IN); } catch (_) { /* first mount */ }
  core.FS.mount(workerfs, { blobs: [{ name: path, data: file }] }, IN);
  core.FS.chdir(IN);
  const loaded = new core.Player(path, module);
  forgetReads();
  const error = loaded.error();
  if (error) {
    loaded.delete();
    throw new Error(error);
  }
  player = loaded;
}

function choose(section, loops) {
  if (!player.choose(section, loops)) throw new Error(player.error() || `No section ${section}`);
}

function play(request) {
  const key = `${request.path}\n${request.module}\n${request.section}\n${request.loops}`;
  const again = request.restart && player && current.key === key;
  current = { id: 0, key: '' };
  if (again) {
    player.restart();
  } else {
    load(request);
    choose(request.section, request.loops);
  }
  current = { id: request.id, key };
  postMessage({ type: 'started', id: request.id });
  if (early && early.id === request.id) feed(early);
  early = null;
}

// The module that plays (or played to its end) moves, and plays on from
// there under the seek's id: the worklet asks for that id alone.
function seek({ id, seconds }) {
  if (!player || !current.key) throw new Error('Nothing plays to move in.');
  const reached = player.seek(seconds);
  if (reached < 0) throw new Error(player.error());
  current = { id, key: current.key };
  postMessage({ type: 'sought', id, seconds: reached });
  if (early && early.id === id) feed(early);
  early = null;
}

// The worklet asks for about as much as it lacks; the answer comes in
// chunks so the first one reaches it quickly.
function feed({ id, frames }) {
  if (id !== current.id || !player) {
    if (id > current.id) early = { id, frames };
    return;
  }
  let left = frames;
  while (left > 0) {
    const rendered = player.render(Math.min(CHUNK_FRAMES, left));
    if (rendered <= 0) {
      // The end of the music, or a failure on the way there.
      const error = player.error();
      output.postMessage({ type: 'end', id });
      current = { id: 0, key: error ? '' : current.key };
      if (error) postMessage({ type: 'error', id, message: error });
      return;
    }
    const samples = player.samples().slice(0, rendered * 2);
    output.postMessage({ type: 'chunk', id, samples }, [samples.buffer]);
    left -= rendered;
  }
}

onmessage = async ({ data }) => {
  if (data.type === 'port') {
    output = data.port;
    output.onmessage = ({ data: need }) => {
      try {
        feed(need);
      } catch (error) {
        // Out of memory, most likely: this play ends with its reason.
        output.postMessage({ type: 'end', id: need.id });
        postMessage({ type: 'error', id: need.id, message: `${error && error.message || error}` });
        current = { id: 0, key: '' };
        dropPlayer();
      }
    };
    return;
  }
  await ready;
  if (!core) return;
  if (data.type === 'stop') {
    current = { id: 0, key: current.key };
    return;
  }
  if (data.type === 'seek') {
    try {
      seek(data);
    } catch (error) {
      current = { id: 0, key: '' };
      dropPlayer();
      postMessage({ type: 'error', id: data.id, message: `${error && error.message || error}` });
    }
    return;
  }
  if (data.type === 'play') {
    try {
      play(data);
    } catch (error) {
      current = { id: 0, key: '' };
      dropPlayer();
      postMessage({ type: 'error', id: data.id, message: `${error && error.message || error}` });
    }
  }
};
