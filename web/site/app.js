// The page: opening, the packages' controls, Save all and Pack. The work is
// done by two workers (core-client.js, playback.js); this thread only asks
// and shows. The list itself is list.js's, the play queue queue.js's.
import { CoreClient } from './core-client.js';
import { Playback } from './playback.js';
import { fromFileInput, fromFolderInput, entriesOfDrop } from './files.js';
import { el } from './view.js';
import { download } from './download.js';
import { nowPlaying } from './now-playing.js';
import { ripAlbum } from './rip.js';
import { render as renderInWorker, cancel as cancelRender } from './render-controls.js';
import { PackageList } from './list.js';
import { PlayQueue } from './queue.js';
import { seekBar } from './seek-bar.js';
import { MapsView, isMap, placeName } from './maps.js';

const $ = (selector) => document.querySelector(selector);
const list = $('#packages');
const statusLine = $('#status');
const saveAllButton = $('#save-all');
const tools = list.querySelector('.list-tools');

const modulesByElement = new WeakMap();
const files = new Map();         // path -> File, of what was handed to the worker
const replaces = new Map();      // path -> the path of a row holding the same file
const batches = new Map();       // batch -> what its listing found so far
const maps = new MapsView($('#maps'), {
  onRemoved(paths) {
    core.forget(paths);
    showViews();
    if (maps.size === 0) $('#open').focus();
    say(paths.length === 1 ? `Removed ${paths[0].slice(paths[0].lastIndexOf('/') + 1)}.` : `Removed ${paths.length} maps.`);
  },
});
let mapsAsked = null;            // {opened}: maps were opened, and the next reading of them is said after
                                 // what the listing of the same pick said

// The rows; their hooks run only once the page has started.
const packages = new PackageList($('#rows'), {
  onBuilt(entry, view) {
    for (const module of view.modules) modulesByElement.set(module.element, { path: entry.path, module });
  },
  onOpened(entry) {
    core.prefer(entry.path);
  },
  onRemoved(entries) {
    const paths = entries.map((e) => e.path);
    for (const path of paths) files.delete(path);
    if (playback.current && paths.includes(playback.current.path)) playback.stop();
    core.forget(paths);
    listChanged();
    say(entries.length === 1 ? `Removed ${entries[0].name}.` : `Removed ${entries.length} packages.`);
  },
  onSpace: playOrStop,
  orderOf: (names) => core.request('order', { paths: names }).then((reply) => reply.order || names.map((_, i) => i)),
});

function say(text) {
  statusLine.textContent = text;
}

const core = new CoreClient({
  onReady(version) {
    $('#umx-version').textContent = `umx ${version}`;
  },
  onListed(batch, items, done) {
    const counts = batches.get(batch);
    const forgotten = packages.add(items, files, replaces);
    for (const path of forgotten) files.delete(path);
    if (forgotten.length) core.forget(forgotten);
    for (const { path, result } of items) {
      replaces.delete(path);
      counts.listed += 1;
      counts.modules += (result.modules || []).length;
      if (result.error) counts.failed += 1;
    }
    listChanged();
    if (done) {
      batches.delete(batch);
      const { listed, modules, failed } = counts;
      const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
      say(`Opened ${plural(listed, 'package')}: ${plural(modules, 'module')}` +
        (failed ? `, ${failed} could not be read` : '') + '.');
      if (mapsAsked) mapsAsked.opened = statusLine.textContent;
    } else if (performance.now() - counts.said > 1000) {
      // Progress at most once a second: the status is read out each time.
      counts.said = performance.now();
      say(`Listing… ${counts.listed} of ${counts.asked}`);
    }
  },
  onSections(path, index, result) {
    packages.setSections(path, index, result);
  },
  onMaps(result) {
    if (!maps.show(result)) return;
    packages.setPlays(playsOf(result));
    showViews();
    if (mapsAsked) {
      say([mapsAsked.opened, maps.summary()].filter(Boolean).join(' '));
      mapsAsked = null;
    }
  },
  onFatal(message) {
    say(message);
    document.body.prepend(el('p', { className: 'fatal', role: 'alert', text: message }));
  },
});

// What opening hands over: the packages listed, then the maps read.
async function open(unordered) {
  if (unordered.length === 0) {
    say('No .umx packages or maps there.');
    return;
  }
  const found = unordered.filter((e) => isMap(e.path));
  const others = unordered.filter((e) => !isMap(e.path));
  if (others.length > 0) await openPackages(others);
  if (found.length > 0) openMaps(found, others.length > 0);
}

// Maps are read by the worker once the packages before them are listed;
// a map opened again is read again, listed once.
function openMaps(found, withPackages) {
  const { fresh, forgotten, already } = maps.add(found);
  if (forgotten.length) core.forget(forgotten);
  showViews();
  if (fresh.length === 0) {
    say(already === 1 ? `${found[0].path.slice(found[0].path.lastIndexOf('/') + 1)} is listed already.`
      : `These ${already} maps are listed already.`);
    return;
  }
  mapsAsked = { opened: null };
  // Maps alone are what the user came to see.
  if (!withPackages && packages.size === 0) chooseView('maps');
  core.maps(fresh);
}

// "Played in: ..." of each section a map plays: path -> module -> section.
function playsOf(result) {
  const plays = new Map();
  for (const { path, module, section, maps: places } of result.plays || []) {
    if (!plays.has(path)) plays.set(path, new Map());
    const modules = plays.get(path);
    if (!modules.has(module)) modules.set(module, new Map());
    modules.get(module).set(section, `Played in: ${places.map(placeName).join(', ')}`);
  }
  return plays;
}

// The views, Packages and Maps, as tabs once there are maps.
const tabs = [$('#tab-packages'), $('#tab-maps')];
function chooseView(which, focus = false) {
  for (const tab of tabs) {
    const chosen = tab.dataset.view === which;
    tab.setAttribute('aria-selected', String(chosen));
    tab.tabIndex = chosen ? 0 : -1;
    $(`#${tab.getAttribute('aria-controls')}`).hidden = !chosen;
    if (chosen && focus) tab.focus();
  }
}
function showViews() {
  $('#views').hidden = maps.size === 0;
  if (maps.size === 0) chooseView('packages');
}
for (const tab of tabs) tab.addEventListener('click', () => chooseView(tab.dataset.view));
$('#views').addEventListener('keydown', (event) => {
  // The arrows, Home and End move between the tabs, as a tab list's do.
  const at = tabs.indexOf(document.activeElement);
  if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  chooseView(tabs[(to + tabs.length) % tabs.length].dataset.view, true);
});

async function openPackages(unordered) {
  // In the order umxtool rip numbers them: the core's own.
  const { order, error } = await core.request('order', { paths: unordered.map((e) => e.path) });
  if (error) {
    say(error);
    return;
  }
  const entries = order.map((i) => unordered[i]);
  // A path listed already is listed again in its row. So is a file listed
  // under another path, opened alone once and in its folder once: the same
  // name, size and time of change. Two paths of one pick are two files.
  // The row keeps the path that says more of where the file lies (the one
  // in its folder, which names its game), the newer one where they say as
  // much.
  const taken = new Set(entries.map((e) => e.path));
  const depth = (path) => path.split('/').length;
  const already = [];
  const fresh = entries.filter(({ path, file }) => {
    if (packages.has(path)) return true;
    const same = packages.sameFile(file, taken);
    if (!same) return true;
    taken.add(same.path);
    if (depth(path) < depth(same.path)) {
      already.push(same.name);
      return false;
    }
    replaces.set(path, same.path);
    return true;
  });
  if (fresh.length === 0) {
    say(already.length === 1 ? `${already[0]} is listed already.` : `These ${already.length} packages are listed already.`);
    return;
  }
  for (const { path, file } of fresh) files.set(path, file);
  say(`Listing ${fresh.length} ${fresh.length === 1 ? 'package' : 'packages'}…`);
  batches.set(core.open(fresh), { asked: fresh.length, listed: 0, modules: 0, failed: 0, said: performance.now() });
}

$('#open').addEventListener('change', (event) => {
  open(fromFileInput(event.target.files));
  event.target.value = '';
});
$('#open-folder').addEventListener('change', (event) => {
  open(fromFolderInput(event.target.files));
  event.target.value = '';
});

// Dropping works anywhere on the page; the overlay says so while dragging.
let dragDepth = 0;
const overlay = $('#drop-overlay');
const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  dragDepth += 1;
  overlay.classList.add('shown');
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) overlay.classList.remove('shown');
});
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', async (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  dragDepth = 0;
  overlay.classList.remove('shown');
  const walk = entriesOfDrop(event.dataTransfer);
  say('Reading what was dropped…');
  const { entries, failures } = await walk();
  open(entries);
  if (failures.length) say(`${statusLine.textContent} Could not read: ${failures.join('; ')}`);
});

// A module's own failures show beside its buttons too, where the eye is.
function tell(element, message) {
  const found = element && modulesByElement.get(element);
  if (found) found.module.status.textContent = message;
}

const showPlayback = nowPlaying(say, $('#now-playing'), list);
let showPosition = null;
let queue = null;
const playback = new Playback((state, play) => {
  showPlayback(state, play);
  showPosition(state, play);
  packages.markPlaying(play, state);
  if (state === 'error') tell(play.element, `Cannot play: ${play.message}`);
  if (state === 'ended') queue.ended(play);
});
showPosition = seekBar($('#now-playing'), playback);

const nameOf = (module) => module.info.fileName || module.info.name || `module ${module.index}`;

// A section's length once through as the core timed it, and whether it
// loops back into itself: what the position slider spans.
function timing(entry, module, section) {
  const timed = entry && entry.sections[module - 1];
  const found = timed && timed.sections && timed.sections[section];
  return found ? { length: found.seconds, loopsBack: found.loops } : { length: 0, loopsBack: true };
}

function playRequest({ path, module }) {
  const section = Number(module.select.value);
  return {
    path,
    file: packages.get(path).file,
    module: module.index,
    section,
    // As typed: the core refuses what it cannot play, in the page's words.
    loops: Number(module.loops.value),
    what: nameOf(module),
    element: module.element,
    ...timing(packages.get(path), module.index, section),
  };
}

// What the queue plays: a section once through.
function sectionRequest(entry, index, section) {
  const info = entry.result.modules[index - 1];
  const module = entry.view && entry.view.modules[index - 1];
  return {
    path: entry.path,
    file: entry.file,
    module: index,
    section,
    loops: 1,
    what: info.fileName || info.name || `module ${index}`,
    element: module ? module.element : entry.row,
    ...timing(entry, index, section),
  };
}

// A file from the core, downloaded under the core's name for it.
async function fetchFile(button, type, payload, doing) {
  button.disabled = true;
  say(doing);
  try {
    const reply = await core.request(type, payload);
    if (reply.error) throw new Error(reply.error);
    download(reply.name, reply.bytes);
    return reply.note ? `${reply.name} (${reply.note})` : reply.name;
  } finally {
    button.disabled = false;
  }
}

const actions = {
  play(target) {
    const request = playRequest(target);
    target.module.lastPlay = request;
    playback.play(request);
  },
  stop() {
    playback.stop();
  },
  section({ path, module }, button) {
    module.select.value = button.dataset.section;
    queue.playFrom(packages.get(path), module.index, Number(button.dataset.section));
  },
  restart(target) {
    playback.play(target.module.lastPlay || playRequest(target), true);
  },
  async save({ path, module }, button) {
    const name = await fetchFile(button, 'save', { path, module: module.index }, `Saving ${nameOf(module)}…`);
    say(`Saved ${name}.`);
  },
  async render(target, button) {
    const { path, module } = target;
    const { file, section, loops } = playRequest(target);
    const request = { path, file, module: module.index, section, loops, fade: Number(module.fade.value) };
    say(`Rendering ${nameOf(module)}…`);
    const reply = await renderInWorker({ element: module.element, request }, button);
    if (reply.cancelled) {
      say('Render cancelled.');
      return;
    }
    if (reply.error) throw new Error(reply.error);
    download(reply.name, reply.bytes);
    say(`Rendered ${reply.note ? `${reply.name} (${reply.note})` : reply.name}.`);
  },
  cancel({ module }) {
    cancelRender(module.element);
  },
};

list.addEventListener('click', async (event) => {
  const button = event.target.closest('button');
  const target = button && modulesByElement.get(button.closest('.module'));
  const action = target && actions[button.dataset.action];
  if (!action) return;
  tell(target.module.element, '');
  try {
    await action(target, button);
  } catch (error) {
    say(`${button.textContent} failed: ${error.message}`);
    tell(target.module.element, `${button.textContent} failed: ${error.message}`);
  }
});

list.addEventListener('focusin', (event) => {
  const found = event.target.closest('.row');
  if (found) core.prefer(found.dataset.row);
});

// What the space bar plays where no control has the focus: the row last
// focused, else the one that plays.
document.addEventListener('keydown', (event) => {
  if (event.key !== ' ' || event.target !== document.body || event.altKey || event.ctrlKey || event.metaKey) return;
  const entry = packages.current || (playback.current && packages.get(playback.current.path));
  if (!entry) return;
  event.preventDefault();
  playOrStop(entry);
});

function playOrStop(entry) {
  if (playback.current && playback.current.path === entry.path) playback.stop();
  else queue.playRow(entry);
}

function listChanged() {
  const shown = packages.shown().length;
  tools.hidden = packages.size === 0;
  saveAllButton.disabled = packages.size === 0;
  $('#list-count').textContent = packages.size === 0 ? '' :
    shown === packages.size ? `${packages.size} ${packages.size === 1 ? 'package' : 'packages'}` :
      `${shown} of ${packages.size} packages shown`;
}

$('#filter').addEventListener('input', (event) => {
  packages.setFilter(event.target.value);
  listChanged();
});
$('#sort').addEventListener('change', (event) => packages.setSort(event.target.value));
$('#play-all').addEventListener('click', () => queue.playAll());
$('#next').addEventListener('click', () => queue.next());
$('#previous').addEventListener('click', () => queue.previous());
// Everything opened goes: the packages and the maps, and with the last map
// the views. The maps are forgotten first, so that the core does not read
// them again for the packages' going.
function removeAll() {
  const count = packages.size;
  const gone = maps.clear();
  if (count > 0) packages.remove([...packages.entries.values()]);
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  if (gone.length > 0 && count > 0) say(`Removed ${plural(count, 'package')} and ${plural(gone.length, 'map')}.`);
  $('#open').focus();
}
$('#remove-all').addEventListener('click', removeAll);
$('#maps-remove-all').addEventListener('click', removeAll);

queue = new PlayQueue(packages, playback, {
  prefer: (path) => core.prefer(path),
  say,
  request: sectionRequest,
});

// What Save all could not save, one line each, below the status's summary.
const details = $('#save-all-details');
function showDetails(lines) {
  details.replaceChildren(...lines.map((text) => el('li', { text })));
  details.hidden = lines.length === 0;
}

saveAllButton.addEventListener('click', async () => {
  saveAllButton.disabled = true;
  showDetails([]);
  say('Saving every module…');
  try {
    const reply = await core.request('saveAll', {});
    if (reply.zip) download('umx-modules.zip', reply.zip);
    showDetails(reply.errors || []);
    if (reply.error) {
      say(`Save all failed: ${reply.error}`);
      return;
    }
    const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
    const failed = reply.errors.length ? `${reply.errors.length} could not be saved` : '';
    if (reply.count) {
      say(`Saved ${plural(reply.count, 'module')} from ${plural(reply.packages, 'package')} into umx-modules.zip` +
        (failed ? `; ${failed}.` : '.'));
    } else {
      say(failed ? `Saved nothing: ${failed}.` : 'No module to save.');
    }
  } finally {
    saveAllButton.disabled = packages.size === 0;
  }
});

$('#pack-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = event.currentTarget;
  const button = $('#pack');
  form.querySelector('[data-error]')?.remove();
  const fail = (message) => {
    form.append(el('p', { className: 'error', 'data-error': true, role: 'alert', text: message }));
    say(`Pack failed: ${message}`);
  };
  const file = $('#pack-module').files[0];
  if (!file) {
    fail('Choose a module to pack.');
    return;
  }
  // Left empty, the core takes the module file's name, as umxtool pack does.
  const name = $('#pack-name').value.trim();
  button.disabled = true;
  say(`Packing ${file.name}…`);
  try {
    const reply = await core.request('pack',
      { file, version: Number($('#pack-version').value), name, moduleType: $('#pack-type').value });
    if (reply.error) fail(reply.error);
    else {
      download(reply.name, reply.bytes);
      say(reply.note ? `Packed ${reply.name} (${reply.note}).` : `Packed ${reply.name}.`);
    }
  } finally {
    button.disabled = false;
  }
});

ripAlbum(core, say);

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').catch(() => { /* the page works without */ });
}
