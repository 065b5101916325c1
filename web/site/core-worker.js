// The page's one reader, saver and packer: a worker with its own core, so
// that reading a thousand packages never freezes the page, and with WORKERFS
// so that the core reads the user's files in place, a few bytes at a time,
// instead of the page copying each package whole into memory. Renders run in
// a worker of their own (render-worker.js).
/* global createUmxCore, fflate, blockReads, userFiles, takeFile */
'use strict';
importScripts('umx-core.js', 'fflate.js', 'block-reads.js', 'worker-files.js');

const IN = '/in';
const PACK = '/pack';
const OUT = '/out';

let core = null;
let workerfs = null;
let reads = null;
let placeFile = null;            // puts a File in the core's mount
const opened = new Map();        // relative path -> File, every package opened
const maps = new Map();          // relative path -> File, every map opened
const sectionQueue = [];         // {path, module} still to be timed
const queued = new Set();        // the same, as "path\nmodule": a path opened again is timed once
let sectionsRunning = false;
let outCount = 0;

const ready = createUmxCore().then((module) => {
  core = module;
  workerfs = core.FS.filesystems.WORKERFS;
  reads = blockReads(core);
  for (const dir of [IN, PACK, OUT]) core.FS.mkdir(dir);
  mountInput(core);
  placeFile = userFiles(core, IN);
  postMessage({ type: 'ready', version: core.version() });
  // The first sort of a thousand paths runs the core's code before the
  // engine has compiled it for speed, and takes a hundred milliseconds; one
  // now, while nothing waits, makes the first folder's take a few.
  core.naturalOrder(JSON.stringify(Array.from({ length: 1000 }, (_, i) => `Music/Song${1000 - i}.umx`)));
}, (error) => {
  postMessage({ type: 'fatal', message: `The umx core could not start: ${error && error.message || error}` });
});

// The core answers in JSON text and never throws; a failure on this side
// of it (memory that ran out) is made an answer of the same shape.
function call(name, ...args) {
  try {
    return JSON.parse(core[name](...args));
  } catch (error) {
    return { error: `${error && error.message || error}` };
  } finally {
    reads.forget();
  }
}

// One mount holds every opened file under its relative path, and the core
// runs in it: its messages then name files as the user knows them
// (Music/Foo.umx), as umxtool's do. Files join the mount as they come,
// rather than by mounting everything again for each folder opened; a path
// opened again takes the new File.
function mountInput(module) {
  const fs = module.FS;
  fs.mount(fs.filesystems.WORKERFS, {}, IN);
  fs.chdir(IN);
}

// Runs work(dir) on a folder of its own for what a module writes, and
// leaves its in-memory file system as it was, whatever work did.
function inFreshFolder(work, FS = core.FS) {
  const dir = `${OUT}/${++outCount}`;
  FS.mkdir(dir);
  try {
    return work(dir);
  } finally {
    for (const name of FS.readdir(dir)) {
      if (name !== '.' && name !== '..') FS.unlink(`${dir}/${name}`);
    }
    FS.rmdir(dir);
  }
}

// The file a call wrote, as the page downloads it: its name and bytes.
function written(result, FS = core.FS) {
  if (result.error) return { error: result.error };
  return { name: baseName(result.file), bytes: takeFile(FS, result.file) };
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A batch comes in parts, so that listing starts while the page still
// hands over the rest. Listings go back in batches too: one message per
// package would cost the page more than the listing itself. The first comes
// soon, to show something.
//
// Reading a package's bytes one at a time, as the core asks, would cost a
// round trip to the browser each, and the browser reads many files at once
// only when asked asynchronously. So the ends of every package are fetched
// as soon as its File comes, sixteen packages' in one read and a few such
// reads at once, while the ones before are listed; each package's listing
// reads from its ends (only what lies elsewhere goes the slow way).
const WINDOW = 64;               // packages whose ends are being fetched at once
const GROUP = 16;                // packages whose ends are fetched in one read
const listings = new Map();      // batch -> {entries, next, done, items, told, last, wait, wake}
const toRead = [];               // entries whose ends are still to be fetched
let reading = 0;
let opening = Promise.resolve(); // the batches, listed one after another

// What went wrong on this side of the core, as a listing's failure: the
// page then shows it on the package instead of waiting for ever.
const failure = (path, error) => ({ error: `Cannot list ${path}: ${error && error.message || error}` });

function fetchMore() {
  while (reading < WINDOW && toRead.length > 0) {
    const group = toRead.splice(0, GROUP);
    reading += group.length;
    reads.fetchEndsOfMany(group.map((entry) => entry.file))
      .then((ends) => group.forEach((entry, i) => entry.fetched(ends[i])))
      .finally(() => {
        reading -= group.length;
        fetchMore();
      });
  }
}

function open(batchId, entries, done) {
  let listing = listings.get(batchId);
  if (!listing) {
    listing = { entries: [], next: 0, done: false, items: [], told: [], last: performance.now(), wait: 50, wake: null };
    listings.set(batchId, listing);
    const run = () => list(batchId, listing).catch((error) => {
      // Whatever was not listed yet fails, and the batch still ends.
      const told = new Set(listing.told);
      const rest = listing.entries.filter(({ path }) => !told.has(path)).map(({ path }) => ({ path, result: failure(path, error) }));
      postMessage({ type: 'listed', batch: batchId, items: [...listing.items, ...rest], done: true });
      listings.delete(batchId);
    });
    opening = opening.then(run);
  }
  for (const { path, file } of entries) {
    try {
      placeFile(path, file);
      opened.set(path, file);
      const entry = { path, file, ends: null, fetched: null };
      entry.ends = new Promise((resolve) => { entry.fetched = resolve; });
      listing.entries.push(entry);
      toRead.push(entry);
    } catch (error) {
      listing.items.push({ path, result: failure(path, error) });
    }
  }
  listing.done = done;
  fetchMore();
  if (listing.wake) listing.wake();
}

async function list(batchId, listing) {
  for (;;) {
    if (listing.next < listing.entries.length) {
      const entry = listing.entries[listing.next++];
      const ends = await entry.ends;
      reads.lend(entry.file, ends);
      listOne(listing, batchId, entry.path);
    } else if (listing.done) {
      break;
    } else {
      // The next part is on its way.
      await new Promise((resolve) => { listing.wake = resolve; });
      listing.wake = null;
    }
  }
  postMessage({ type: 'listed', batch: batchId, items: listing.items, done: true });
  listings.delete(batchId);
  // A package opened may be one a map named: the maps are read again.
  if (maps.size > 0) mapsChanged = true;
  runSections();
}

function listOne(listing, batchId, path) {
  const result = call('listPackage', path);
  listing.items.push({ path, result });
  listing.told.push(path);
  for (let m = 1; m <= (result.modules || []).length; ++m) {
    // A music object without its module has no sections to time.
    if (result.modules[m - 1].empty) continue;
    const key = `${path}\n${m}`;
    if (!queued.has(key)) sectionQueue.push({ path, module: m });
    queued.add(key);
  }
  // The first screen of rows at once, the rest a few times a second.
  const first = listing.told.length === listing.items.length;
  if ((first && listing.items.length >= 16) || performance.now() - listing.last > listing.wait) {
    postMessage({ type: 'listed', batch: batchId, items: listing.items });
    listing.items = [];
    listing.last = performance.now();
    listing.wait = 100;
  }
}

// Timing sections decodes whole modules: one at a time, with a turn of the
// event loop between them so that a click's request is answered next.
const yieldChannel = new MessageChannel();
yieldChannel.port1.onmessage = () => sectionStep();
function runSections() {
  if (sectionsRunning) return;
  sectionsRunning = true;
  yieldChannel.port2.postMessage(null);
}
function sectionStep() {
  // Listing comes first: the sections wait for every batch to be listed,
  // and the maps, which name what the listing found, come before them.
  if (listings.size > 0) { sectionsRunning = false; return; }
  if (mapsChanged || mapPass) {
    mapStep();
    yieldChannel.port2.postMessage(null);
    return;
  }
  const item = sectionQueue.shift();
  if (!item) { sectionsRunning = false; return; }
  queued.delete(`${item.path}\n${item.module}`);
  if (opened.has(item.path)) {
    const result = call('sections', item.path, item.module);
    postMessage({ type: 'sections', path: item.path, module: item.module, result });
  }
  yieldChannel.port2.postMessage(null);
}

function moveToFront(path) {
  const mine = sectionQueue.filter((item) => item.path === path);
  if (mine.length === 0) return;
  const rest = sectionQueue.filter((item) => item.path !== path);
  sectionQueue.splice(0, sectionQueue.length, ...mine, ...rest);
}

// The maps opened: placed in the mount beside the packages (a game's Maps
// folder beside its Music folder, as on its disk), and read, with every
// other map, once what is being listed is listed.
let mapsChanged = false;
let mapPass = null;              // {reports, paths, next}: the maps being read

function openMaps(entries) {
  for (const { path, file } of entries) {
    try {
      placeFile(path, file);
      maps.set(path, file);
    } catch (error) {
      // Kept without its File: its reading fails, and says why.
      maps.set(path, null);
    }
  }
  mapsChanged = true;
  runSections();
}

// One map a step: a map of megabytes costs a few KiB read in small blocks,
// but a game's hundred maps still take a while, and a click's request is
// answered between two. The page gets them all at once, when every map is
// read; anything opened meanwhile starts the reading over.
function mapStep() {
  if (mapsChanged) {
    mapsChanged = false;
    if (mapPass) mapPass.reports.delete();
    mapPass = null;
    if (maps.size === 0) {
      postMessage({ type: 'maps', result: { maps: [], missing: [], plays: [] } });
      return;
    }
    mapPass = { reports: new core.MapReports(JSON.stringify([...opened.keys()])), paths: [...maps.keys()], next: 0 };
    return;
  }
  const pass = mapPass;
  let result = null;
  try {
    if (pass.next < pass.paths.length) {
      // Each map is told in the summary, its failure included.
      reads.small();
      pass.reports.read(pass.paths[pass.next++]);
      return;
    }
    result = JSON.parse(pass.reports.summary());
  } catch (error) {
    // What failed on this side of the core (memory that ran out) ends the
    // reading, said as the maps' failure.
    result = { error: `Cannot read the maps: ${error && error.message || error}` };
  } finally {
    reads.forget();
    if (result) {
      pass.reports.delete();
      mapPass = null;
      postMessage({ type: 'maps', result });
    }
  }
}

// A package taken off the page's list is no longer opened: its file stays
// in the mount (a path opened again takes the new File there). A map taken
// off is no longer read.
function forget(paths) {
  const gone = new Set(paths);
  for (const path of gone) {
    if (maps.delete(path)) mapsChanged = true;
    else if (opened.delete(path) && maps.size > 0) mapsChanged = true;
  }
  if (mapsChanged) runSections();
  const rest = sectionQueue.filter((item) => !gone.has(item.path));
  for (const item of sectionQueue) if (gone.has(item.path)) queued.delete(`${item.path}\n${item.module}`);
  sectionQueue.splice(0, sectionQueue.length, ...rest);
}

function save({ path, module }) {
  return inFreshFolder((dir) => written(call('saveModule', path, module, dir)));
}

function saveAll() {
  return inFreshFolder((dir) => {
    const result = call('saveAll', JSON.stringify([...opened.keys()]), dir);
    const entries = Object.create(null);  // a module may be named "__proto__.it"
    const from = new Set();
    for (const { file, package: path } of result.files || []) {
      entries[baseName(file)] = takeFile(core.FS, file);
      from.add(path);
    }
    const count = Object.keys(entries).length;
    const zip = count ? fflate.zipSync(entries, { level: 6 }) : null;
    return { zip, count, packages: from.size, errors: result.errors || [] };
  });
}

// The module to pack gets a mount of its own for the one call: it is not
// one of the opened packages.
function pack({ file, version, name, moduleType }) {
  return inFreshFolder((dir) => {
    try {
      core.FS.mount(workerfs, { files: [file] }, PACK);
      core.FS.chdir(PACK);
      const result = call('pack', file.name, version, name, dir, '', moduleType);
      return { ...written(result), note: result.note || null };
    } finally {
      core.FS.chdir(IN);
      try { core.FS.unmount(PACK); } catch (_) { /* never mounted */ }
    }
  });
}

// The paths' order as the core sorts them: the list's, and rip's.
function order({ paths }) {
  return { order: JSON.parse(core.naturalOrder(JSON.stringify(paths))) };
}

// An album rip (rip.js): the core's RipSession holds its state and its rip
// engine decides every step; the page carries the steps out.
const RIP = '/rip';
let ripSession = null;
// The calls that answer with no JSON.
const ripPlain = new Set(['surveyed', 'cancel', 'over', 'done']);

function ripFolder() {
  if (!core.FS.analyzePath(RIP).exists) core.FS.mkdir(RIP);
}

function ripCover({ name, bytes }) {
  ripFolder();
  const path = `${RIP}/cover`;
  core.FS.writeFile(path, new Uint8Array(bytes));
  return JSON.parse(core.ripCover(path, name));
}

function ripBegin({ request, cover }) {
  if (ripSession) ripSession.delete();
  ripSession = new core.RipSession();
  const json = JSON.parse(request);
  // The album is named by default after the first package in the album's
  // order, whatever order the list shows.
  const paths = [...opened.keys()];
  if (paths.length > 0) json.first = paths[JSON.parse(core.naturalOrder(JSON.stringify(paths)))[0]];
  if (cover) {
    ripFolder();
    core.FS.writeFile(`${RIP}/cover`, new Uint8Array(cover));
    json.cover = `${RIP}/cover`;
  }
  return JSON.parse(ripSession.begin(JSON.stringify(json)));
}

// Every opened package read as the album's; each module's bytes copied out
// for the rip workers.
function ripRead() {
  let result;
  try {
    result = JSON.parse(ripSession.read(JSON.stringify([...opened.keys()])));
  } finally {
    reads.forget();
  }
  if (result.modules) result.modules = result.modules.map((m, i) => ({ ...m, bytes: ripSession.moduleBytes(i).slice() }));
  return result;
}

// The maps open, those beside the album's music telling where each track
// plays; read in small blocks, as the Maps view reads them.
function ripMaps() {
  try {
    reads.small();
    return JSON.parse(ripSession.readMaps(JSON.stringify([...maps.keys()])));
  } finally {
    reads.forget();
  }
}

function ripCall({ method, args }) {
  const value = ripSession[method](...args);
  return { value: ripPlain.has(method) ? value : JSON.parse(value) };
}

const actions = { order, save, saveAll, pack, ripCover, ripBegin, ripRead, ripMaps, ripCall };

onmessage = async ({ data }) => {
  await ready;
  if (!core) {
    // The page has been told why; a request still gets its answer.
    if (data.id) postMessage({ type: 'reply', id: data.id, error: 'The umx core did not start' });
    return;
  }
  if (data.type === 'open') { open(data.batch, data.entries, data.done); return; }
  if (data.type === 'prefer') { moveToFront(data.path); return; }
  if (data.type === 'maps') { openMaps(data.entries); return; }
  if (data.type === 'forget') { forget(data.paths); return; }
  let reply;
  try {
    reply = await actions[data.type](data);
  } catch (error) {
    reply = { error: `${error && error.message || error}` };
  }
  const transfer = [reply.bytes, reply.zip].filter(Boolean).map((b) => b.buffer);
  postMessage({ type: 'reply', id: data.id, ...reply }, transfer);
};
