// The page: opening, the packages' controls, Save all and Pack. The work is
// done by two workers (core-client.js, playback.js); this thread only asks
// and shows.
import { CoreClient } from './core-client.js';
import { Playback } from './playback.js';
import { fromFileInput, fromFolderInput, entriesOfDrop } from './files.js';
import { packageView, showSections, el } from './view.js';
import { download } from './download.js';
import { nowPlaying } from './now-playing.js';
import { ripAlbum } from './rip.js';
import { render as renderInWorker, cancel as cancelRender } from './render-controls.js';

const $ = (selector) => document.querySelector(selector);
const list = $('#packages');
const statusLine = $('#status');
const saveAllButton = $('#save-all');

const packages = new Map();      // path -> {path, file, view}
const modulesByElement = new WeakMap();
const files = new Map();         // path -> File, of what was handed to the worker
const batches = new Map();       // batch -> what its listing found so far

function say(text) {
  statusLine.textContent = text;
}

const core = new CoreClient({
  onReady(version) {
    $('#umx-version').textContent = `umx ${version}`;
  },
  onListed(batch, items, done) {
    const counts = batches.get(batch);
    const fragment = document.createDocumentFragment();
    for (const { path, result } of items) {
      const view = packageView(path, result);
      for (const module of view.modules) modulesByElement.set(module.element, { path, module });
      const old = packages.get(path);
      if (old) old.view.element.replaceWith(view.element);
      else fragment.append(view.element);
      packages.set(path, { path, file: files.get(path), view });
      counts.listed += 1;
      counts.modules += view.modules.length;
      if (result.error) counts.failed += 1;
    }
    list.append(fragment);
    saveAllButton.disabled = packages.size === 0;
    if (done) {
      batches.delete(batch);
      const { listed, modules, failed } = counts;
      const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
      say(`Opened ${plural(listed, 'package')}: ${plural(modules, 'module')}` +
        (failed ? `, ${failed} could not be read` : '') + '.');
    } else if (performance.now() - counts.said > 1000) {
      // Progress at most once a second: the status is read out each time.
      counts.said = performance.now();
      say(`Listing… ${counts.listed} of ${counts.asked}`);
    }
  },
  onSections(path, index, result) {
    const entry = packages.get(path);
    const module = entry && entry.view.modules[index - 1];
    if (module) showSections(module, result);
  },
  onFatal(message) {
    say(message);
    document.body.prepend(el('p', { className: 'fatal', role: 'alert', text: message }));
  },
});

async function open(unordered) {
  if (unordered.length === 0) {
    say('No .umx packages there.');
    return;
  }
  // In the order umxtool rip numbers them: the core's own.
  const { order, error } = await core.request('order', { paths: unordered.map((e) => e.path) });
  if (error) {
    say(error);
    return;
  }
  const entries = order.map((i) => unordered[i]);
  for (const { path, file } of entries) files.set(path, file);
  say(`Listing ${entries.length} ${entries.length === 1 ? 'package' : 'packages'}…`);
  batches.set(core.open(entries), { asked: entries.length, listed: 0, modules: 0, failed: 0, said: performance.now() });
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
const playback = new Playback((state, play) => {
  showPlayback(state, play);
  if (state === 'error') tell(play.element, `Cannot play: ${play.message}`);
});

const nameOf = (module) => module.info.fileName || module.info.name || `module ${module.index}`;

function playRequest({ path, module }) {
  return {
    path,
    file: packages.get(path).file,
    module: module.index,
    section: Number(module.select.value),
    // As typed: the core refuses what it cannot play, in the page's words.
    loops: Number(module.loops.value),
    what: nameOf(module),
    element: module.element,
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
  const found = event.target.closest('.package');
  if (found) core.prefer(found.dataset.path);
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
