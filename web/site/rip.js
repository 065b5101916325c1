// Rip album: every opened package as one tagged album, as `umxtool rip`
// makes it. The core worker holds the album (its RipSession reads, numbers,
// decides and writes the manifest's text); one rip worker per core surveys
// the modules and renders the tracks; this thread writes them, into a
// folder the user picks or into a zip streamed to the downloads, and shows
// how far it is.
import { download } from './download.js';
import { el as element } from './view.js';

const $ = (selector) => document.querySelector(selector);

// view.js's elements, the children given as one list.
const el = (tag, attributes = {}, children = []) => element(tag, attributes, ...children);
const FORMATS = ['wav', 'flac', 'ogg', 'opus', 'mp3'];

function formMarkup() {
  const field = (label, control) => el('div', { className: 'field' }, [el('label', { for: control.id, text: label }), control]);
  const input = (id, props) => el('input', { id, ...props });
  const format = el('select', { id: 'rip-format' },
    FORMATS.map((f) => el('option', { value: f, text: f === 'ogg' ? 'Ogg Vorbis' : f.toUpperCase(), selected: f === 'flac' })));
  const dialog = el('dialog', { id: 'rip-form', className: 'rip-form', 'aria-labelledby': 'rip-title' }, [
    el('h2', { id: 'rip-title', text: 'Rip album' }),
    el('p', { className: 'hint', text: 'Every section of every opened module as one tagged album, as umxtool rip makes it.' }),
    el('form', { method: 'dialog', novalidate: true }, [
      field('Format', format),
      field('Artist', input('rip-artist', { type: 'text', autocomplete: 'off' })),
      field('Album', input('rip-album', { type: 'text', autocomplete: 'off' })),
      field('Genre', input('rip-genre', { type: 'text', value: 'Soundtrack', autocomplete: 'off' })),
      field('Year', input('rip-year', { type: 'number', min: 1, max: 9999, step: 1 })),
      field('Cover (PNG or JPEG)', input('rip-cover', { type: 'file', accept: 'image/png,image/jpeg' })),
      field('Loops', input('rip-loops', { type: 'number', min: 1, max: 1000, step: 1, value: 2 })),
      field('Fade (s)', input('rip-fade', { type: 'number', min: 0, max: 60, step: 'any', value: 10 })),
      el('div', { className: 'rip-buttons' }, [
        ...(window.showDirectoryPicker ? [el('button', { type: 'button', id: 'rip-folder', text: 'Rip to folder' })] : []),
        el('button', { type: 'button', id: 'rip-zip', text: 'Rip to zip' }),
        el('button', { type: 'button', id: 'rip-cancel', text: 'Cancel', hidden: true }),
        el('button', { type: 'submit', id: 'rip-close', className: 'secondary', text: 'Close' }),
      ]),
    ]),
    el('div', { id: 'rip-running', hidden: true }, [
      el('progress', { id: 'rip-progress', max: 1, value: 0 }),
      el('p', { id: 'rip-state', 'aria-live': 'polite' }),
    ]),
    el('div', { id: 'rip-summary', hidden: true }, [el('p', { id: 'rip-outcome' }), el('ul', { id: 'rip-notes' })]),
  ]);
  return dialog;
}

// Minutes and seconds, as the sections show them.
const clock = (seconds) => {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};
const plural = (n, one, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

// The rip workers: one per core, each with its own render module, jobs
// dealt to whichever is free. Started when the form opens and kept while
// it is open, so that a rip neither waits for their WebAssembly nor runs
// it before the browser has compiled it for speed; Close and Cancel end
// them, and with them the memory their largest track took.
class RipWorkers {
  constructor(count) {
    this.workers = [];
    this.pending = new Map();
    this.nextId = 1;
    this.stopped = false;
    this.onProgress = () => {};
    for (let i = 0; i < count; ++i) {
      const worker = new Worker('rip-worker.js');
      worker.onmessage = ({ data }) => this.message(data);
      worker.onerror = (event) => {
        event.preventDefault();
        this.failAll(`A rip worker stopped: ${event.message || 'unknown failure'}`);
      };
      this.workers.push(worker);
    }
  }

  // Each worker set up for one rip: its request and cover.
  begin(request, cover, onProgress) {
    this.onProgress = onProgress;
    return Promise.all(this.workers.map((worker) => this.ask(worker, { type: 'begin', request, cover: cover && cover.slice(0) })));
  }

  message(data) {
    if (data.type === 'progress') { this.onProgress(data.id, data.seconds); return; }
    const job = this.pending.get(data.id);
    this.pending.delete(data.id);
    if (job) job.resolve(data);
  }

  failAll(message) {
    this.failed = true;
    for (const job of this.pending.values()) job.resolve({ error: message });
    this.pending.clear();
  }

  ask(worker, job, transfer = []) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      if (this.stopped) { resolve({ stopped: true }); return; }
      this.pending.set(id, { resolve });
      worker.postMessage({ ...job, id }, transfer);
    });
  }

  // Runs work(worker, item) for every item, each worker taking the next as
  // it is free, until stopped.
  async deal(items, work) {
    const queue = [...items];
    await Promise.all(this.workers.map(async (worker) => {
      while (queue.length > 0 && !this.stopped) await work(worker, queue.shift());
    }));
  }

  // Nothing of theirs is the user's: they are stopped at once.
  stop() {
    this.stopped = true;
    for (const worker of this.workers) worker.terminate();
    for (const job of this.pending.values()) job.resolve({ stopped: true });
    this.pending.clear();
  }
}

// Where a zip goes while it is made: streamed through the service worker
// into the downloads, else into a file the user picks, else (the last
// resort) kept in memory and downloaded at the end.
async function zipSink(name) {
  const controller = navigator.serviceWorker && navigator.serviceWorker.controller;
  if (controller) {
    const channel = new MessageChannel();
    const id = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const ready = new Promise((resolve) => {
      channel.port1.onmessage = ({ data }) => resolve(Boolean(data && data.ready));
      setTimeout(() => resolve(false), 3000);
    });
    controller.postMessage({ type: 'download', id, name }, [channel.port2]);
    if (await ready) {
      const frame = el('iframe', { hidden: true, src: `download/${id}/${encodeURIComponent(name)}` });
      document.body.append(frame);
      return {
        write: (chunk) => channel.port1.postMessage({ chunk }, [chunk.buffer]),
        close: () => { channel.port1.postMessage({ done: true }); setTimeout(() => frame.remove(), 60_000); },
        abort: () => { channel.port1.postMessage({ abort: true }); setTimeout(() => frame.remove(), 1000); },
      };
    }
  }
  if (window.showSaveFilePicker) {
    const handle = await window.showSaveFilePicker({ suggestedName: name });
    const writable = await handle.createWritable();
    let chain = Promise.resolve();
    return {
      write: (chunk) => { chain = chain.then(() => writable.write(chunk)); },
      close: () => chain.then(() => writable.close()),
      abort: () => chain.then(() => writable.abort(), () => writable.abort()),
    };
  }
  const chunks = [];
  return {
    write: (chunk) => chunks.push(chunk),
    close: () => download(name, new Blob(chunks)),
    abort: () => { chunks.length = 0; },
  };
}

let fflateLoaded = null;
function loadFflate() {
  // The page in one file has it already; served, it comes with the first zip.
  if (!fflateLoaded && window.fflate) fflateLoaded = Promise.resolve(window.fflate);
  if (!fflateLoaded) {
    fflateLoaded = new Promise((resolve, reject) => {
      const script = el('script', { src: 'fflate.js' });
      script.onload = () => resolve(window.fflate);
      script.onerror = () => reject(new Error('the zip library could not be loaded'));
      document.head.append(script);
    });
  }
  return fflateLoaded;
}

// The album's folder through the File System Access handles: what it holds
// (sizes, and times in ms), read, written whole, moved, removed.
async function snapshotOf(dir) {
  const snapshot = {};
  if (!dir) return snapshot;
  for await (const [name, handle] of dir.entries()) {
    if (handle.kind !== 'file') { snapshot[name] = null; continue; }
    const file = await handle.getFile();
    snapshot[name] = [file.size, file.lastModified];
  }
  return snapshot;
}

async function textIn(dir, name) {
  if (!dir) return '';
  try {
    return await (await (await dir.getFileHandle(name)).getFile()).text();
  } catch (error) {
    if (error.name === 'NotFoundError' || error.name === 'TypeMismatchError') return '';
    throw error;
  }
}

async function exists(dir, name) {
  try {
    await dir.getFileHandle(name);
    return true;
  } catch (error) {
    return error.name === 'TypeMismatchError';
  }
}

// Written whole: a writable replaces the file only when closed.
async function writeFile(dir, name, bytes, writables) {
  const handle = await dir.getFileHandle(name, { create: true });
  const writable = await handle.createWritable();
  writables.add(writable);
  try {
    await writable.write(bytes);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    throw error;
  } finally {
    writables.delete(writable);
  }
  return handle.getFile();
}

// As umxtool's: a text that already says the same is not written again.
async function writeText(dir, name, text, writables) {
  if (await textIn(dir, name) === text) return;
  await writeFile(dir, name, new TextEncoder().encode(text), writables);
}

async function moveFile(dir, from, to, writables) {
  const handle = await dir.getFileHandle(from);
  if (handle.move) {
    await handle.move(dir, to);
    return;
  }
  await writeFile(dir, to, await handle.getFile(), writables);
  await dir.removeEntry(from);
}

export function ripAlbum(core, say) {
  const openButton = el('button', { type: 'button', id: 'rip-open', text: 'Rip album', disabled: true });
  $('#save-all').after(openButton);
  const dialog = formMarkup();
  document.body.append(dialog);
  const form = dialog.querySelector('form');
  const field = (id) => dialog.querySelector(`#${id}`);
  // Enabled once packages are open, whoever shows them.
  const packages = $('#packages');
  const update = () => { openButton.disabled = !packages.querySelector('[data-row]'); };
  new MutationObserver(update).observe(packages, { childList: true, subtree: true });
  update();

  let running = null;  // {stop()} while a rip runs
  let cover = null;    // {name, bytes} of the cover chosen and accepted
  let ripWorkers = null;
  const workerCount = Math.max(1, navigator.hardwareConcurrency || 1);
  const startWorkers = () => {
    if (!ripWorkers) ripWorkers = new RipWorkers(workerCount);
    return ripWorkers;
  };
  const endWorkers = () => {
    if (ripWorkers) ripWorkers.stop();
    ripWorkers = null;
  };
  dialog.addEventListener('close', () => { if (!running) endWorkers(); });

  const call = async (method, ...args) => {
    const reply = await core.request('ripCall', { method, args });
    if (reply.error) throw new Error(reply.error);
    return reply.value;
  };

  const showError = (message) => {
    form.querySelector('[data-error]')?.remove();
    if (message) form.append(el('p', { className: 'error', 'data-error': true, role: 'alert', text: message }));
  };

  const numberIn = (input, min, max, name, whole) => {
    const value = Number(input.value);
    if (input.value.trim() === '' || !Number.isFinite(value) || value < min || value > max || (whole && !Number.isInteger(value)))
      throw new Error(`${name}: ${whole ? 'a whole number' : 'a number'} from ${min} to ${max}`);
    return value;
  };
  const request = () => JSON.stringify({
    format: field('rip-format').value,
    loops: numberIn(field('rip-loops'), 1, 1000, 'Loops', true),
    fade: numberIn(field('rip-fade'), 0, 60, 'Fade', false),
    album: field('rip-album').value.trim(),
    artist: field('rip-artist').value.trim(),
    genre: field('rip-genre').value.trim(),
    year: field('rip-year').value.trim() === '' ? 0 : numberIn(field('rip-year'), 1, 9999, 'Year', true),
    coverName: cover ? cover.name : '',
  });

  openButton.addEventListener('click', async () => {
    showError('');
    if (!dialog.open) dialog.showModal();
    startWorkers();
    // The album's name as umxtool would take it, shown where none is typed.
    const reply = await core.request('ripBegin', { request: '{}' });
    if (reply.album) field('rip-album').placeholder = reply.album;
  });

  field('rip-cover').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    cover = null;
    showError('');
    if (!file) return;
    const bytes = await file.arrayBuffer();
    const reply = await core.request('ripCover', { name: file.name, bytes });
    if (reply.error) {
      showError(reply.error);
      event.target.value = '';
    } else {
      cover = { name: file.name, bytes };
    }
  });

  dialog.addEventListener('cancel', (event) => {
    // Escape stops a rip rather than hiding it.
    if (running) { event.preventDefault(); running.stop(); }
  });
  field('rip-cancel').addEventListener('click', () => running && running.stop());
  field('rip-zip').addEventListener('click', () => start('zip'));
  field('rip-folder')?.addEventListener('click', () => start('folder'));

  async function start(where) {
    if (running) return;
    showError('');
    field('rip-summary').hidden = true;
    let asked;
    try {
      asked = request();
    } catch (error) {
      showError(error.message);
      return;
    }
    let root = null;
    if (where === 'folder') {
      try {
        root = await window.showDirectoryPicker({ mode: 'readwrite' });
      } catch (error) {
        if (error.name !== 'AbortError') showError(`The folder cannot be used: ${error.message}`);
        return;
      }
    }
    const told = [];
    field('rip-notes').replaceChildren();
    for (const id of ['rip-zip', 'rip-folder', 'rip-close']) if (field(id)) field(id).disabled = true;
    field('rip-cancel').hidden = false;
    field('rip-running').hidden = false;
    try {
      const outcome = await run(asked, root, told);
      showSummary(outcome, told);
    } catch (error) {
      showError(error.message);
      say(`Rip failed: ${error.message}`);
    } finally {
      running = null;
      for (const id of ['rip-zip', 'rip-folder', 'rip-close']) if (field(id)) field(id).disabled = false;
      field('rip-cancel').hidden = true;
      field('rip-running').hidden = true;
    }
  }

  function showSummary({ album, made, kept, retagged, failed, cancelled, total, where }, told) {
    const parts = [`${plural(made, 'track')} made`, `${kept} kept`, `${retagged} retagged`, `${failed} failed`];
    const text = cancelled
      ? `Cancelled: ${made + kept + retagged} of ${plural(total, 'track')} of ${album} are whole${where === 'zip' ? '; no zip was made' : ''} (${parts.join(', ')}).`
      : `Ripped ${album}: ${parts.join(', ')}.`;
    field('rip-outcome').textContent = text;
    field('rip-notes').replaceChildren(...told.map((t) => el('li', {
      className: t.failed ? 'failed' : 'note',
      text: t.failed || t.note,
    })));
    field('rip-summary').hidden = false;
    say(text);
  }

  async function run(asked, root, told) {
    const tell = (reply) => {
      for (const t of reply.told || []) told.push(t);
      if (reply.error) throw new Error(reply.error);
      return reply;
    };
    const state = field('rip-state');
    const progress = field('rip-progress');
    state.textContent = 'Reading the packages…';
    progress.removeAttribute('value');

    const begun = tell(await core.request('ripBegin', { request: asked, cover: cover && cover.bytes.slice(0) }));
    const album = begun.album;
    const where = root ? 'folder' : 'zip';
    let albumDir = null;
    if (root) {
      try {
        albumDir = await root.getDirectoryHandle(album);
      } catch (error) {
        if (error.name !== 'NotFoundError') throw error;
      }
    }
    const manifestBefore = await textIn(albumDir, 'rip.json');
    tell(await call('earlier', manifestBefore, JSON.stringify(await snapshotOf(albumDir))));
    const read = tell(await core.request('ripRead', {}));
    const modules = read.modules;

    let stopped = false;
    const writables = new Set();
    let sink = null;
    let ripped = null;  // {stop}
    const inFlight = new Map();  // worker job id -> track file, for the state line
    let planned = 0;
    let rendered = 0;
    let tracksDone = 0;
    let tracksToRender = 0;
    const startedAt = performance.now();
    const showState = () => {
      if (planned > 0) {
        progress.max = planned;
        progress.value = Math.min(rendered, planned);
      }
      const elapsed = (performance.now() - startedAt) / 1000;
      const left = rendered > 0 ? elapsed * (planned - rendered) / rendered : null;
      const now = [...inFlight.values()];
      state.textContent = `${tracksDone} of ${plural(tracksToRender, 'track')} done` +
        (left !== null ? ` · about ${clock(left)} left` : '') + (now.length ? ` · now: ${now.join(', ')}` : '');
    };
    const workers = startWorkers();
    ripped = {
      stop() {
        if (stopped) return;
        stopped = true;
        endWorkers();
        for (const writable of writables) writable.abort().catch(() => {});
        writables.clear();
        state.textContent = 'Cancelling…';
      },
    };
    running = ripped;

    try {
      const started = await workers.begin(asked, cover && cover.bytes, (id, seconds) => { rendered += seconds; showState(); });
      const notStarted = started.find((reply) => reply.error);
      if (notStarted) {
        workers.failed = true;
        throw new Error(`The rip workers could not start: ${notStarted.error}`);
      }
      // Every module surveyed, the largest first: the longest surveys end
      // no job alone at the end. The core is told of each while the
      // workers go on; it answers in the order it was asked.
      state.textContent = `Surveying ${plural(modules.length, 'module')}…`;
      const bySize = modules.map((m, i) => i).sort((a, b) => modules[b].bytes.byteLength - modules[a].bytes.byteLength);
      const surveysTold = [];
      await workers.deal(bySize, async (worker, m) => {
        const result = await workers.ask(worker, { type: 'survey', bytes: modules[m].bytes, package: modules[m].package, manifest: manifestBefore });
        if (result.stopped) return;
        const { type, id, ...survey } = result;
        surveysTold.push(call('surveyed', m, JSON.stringify(survey)));
      });
      await Promise.all(surveysTold);
      if (stopped) return finish();
      tell(await core.request('ripMaps', {}));
      const numbered = tell(await call('number'));
      const tracks = numbered.tracks;
      const extension = JSON.parse(asked).format;
      if (root) albumDir = await root.getDirectoryHandle(album, { create: true });
      const decision = tell(await call('decide', JSON.stringify(await snapshotOf(albumDir))));
      planned = decision.seconds;
      tracksToRender = decision.renders.length;
      const outcome = { album, made: 0, kept: decision.kept, retagged: 0, failed: 0, cancelled: false, total: tracks.length, where };

      // Moves and retags only ever happen in a folder: a zip starts anew.
      for (let i = 0; i < decision.moves.length; ++i) {
        if (!(await call('moves', i))) continue;
        const move = decision.moves[i];
        let error = '';
        if (!move.refused) {
          try {
            await moveFile(albumDir, move.from, move.to, writables);
          } catch (e) {
            error = `Cannot write file ${album}/${move.to} (${e.message})`;
          }
        }
        tell(await call('moved', i, error));
      }
      tell(await call('tellMoves'));
      await workers.deal(decision.retags, async (worker, t) => {
        const track = tracks[t];
        let error = '';
        let file = null;
        try {
          const bytes = await (await (await albumDir.getFileHandle(track.file)).getFile()).arrayBuffer();
          const result = await workers.ask(worker, { type: 'retag', bytes, tags: track.tags, extension }, [bytes]);
          if (result.stopped) return;
          if (result.error) error = result.error;
          else file = await writeFile(albumDir, track.file, result.bytes, writables);
        } catch (e) {
          if (stopped) return;
          error = `Cannot write file ${album}/${track.file} (${e.message})`;
        }
        tell(await call('retagged', t, error, file ? file.size : 0, file ? file.lastModified : -1));
        if (!error) outcome.retagged += 1;
      });
      tell(await call('tellRetags', outcome.retagged));
      if (stopped) return finish(outcome);

      const writeManifest = async () => {
        if (albumDir) await writeText(albumDir, 'rip.json', await call('manifest'), writables);
      };
      if (albumDir) await writeManifest();
      else {
        const zip = await loadFflate();
        sink = await zipSink(`${album}.zip`);
        const writer = new zip.Zip((error, chunk) => {
          if (error) { ripped.stop(); return; }
          sink.write(chunk);
        });
        sink.zip = writer;
        // A track's CRC-32 comes from its rip worker: this thread only
        // frames the bytes (a ZipInputFile whose CRC is known).
        sink.add = (name, bytes, crc) => {
          if (crc === undefined) {
            const entry = new zip.ZipPassThrough(`${album}/${name}`);
            writer.add(entry);
            entry.push(bytes, true);
            return;
          }
          const entry = { filename: `${album}/${name}`, size: bytes.byteLength, crc, compression: 0 };
          writer.add(entry);
          entry.ondata(null, bytes, true);
        };
      }
      showState();
      // Each track is kept (written, told to the core) in the order the
      // workers hand them over, while its worker already renders the next.
      let keeping = Promise.resolve();
      let keepFailed = null;
      const keep = async (t, result) => {
        const track = tracks[t];
        let error = result.error || '';
        let size = 0;
        let modified = -1;
        if (!error) {
          try {
            if (albumDir) {
              const file = await writeFile(albumDir, track.file, result.bytes, writables);
              size = file.size;
              modified = file.lastModified;
            } else {
              size = result.bytes.byteLength;
              sink.add(track.file, result.bytes, result.crc);
            }
          } catch (e) {
            if (stopped) return;
            error = `Cannot write file ${album}/${track.file} (${e.message})`;
          }
        }
        tell(await call('rendered', t, error, size, modified, result.frames || 0));
        if (!error) outcome.made += 1;
        tracksDone += 1;
        showState();
        await writeManifest();
      };
      await workers.deal(decision.renders, async (worker, t) => {
        const track = tracks[t];
        if (albumDir) {
          const refusal = await call('refuses', t, await exists(albumDir, track.file));
          if (refusal) {
            tell(await call('rendered', t, refusal, 0, -1, 0));
            return;
          }
        }
        const module = modules[tracks[t].module];
        const id = workers.nextId;
        inFlight.set(id, track.file);
        showState();
        const result = await workers.ask(worker, {
          type: 'render', bytes: module.bytes, package: module.package, section: track.section, tags: track.tags, extension, crc: !albumDir,
        });
        inFlight.delete(id);
        if (result.stopped || stopped) return;
        keeping = keeping.then(() => keep(t, result)).catch((e) => {
          // As a failure of the run: no more tracks are dealt.
          keepFailed = keepFailed || e;
          workers.stopped = true;
        });
      });
      await keeping;
      if (keepFailed) throw keepFailed;
      return finish(outcome);
    } finally {
      // A worker that stopped on its own is not trusted with another rip.
      if (workers.failed || workers.stopped) {
        workers.stop();
        if (ripWorkers === workers) ripWorkers = null;
      }
    }

    // The end of a run, whole or stopped: the manifest and playlist of what
    // is whole; a stopped zip is never offered.
    async function finish(outcome = { album, made: 0, kept: 0, retagged: 0, failed: 0, total: 0, where }) {
      outcome.cancelled = stopped;
      if (albumDir) {
        if (!stopped) {
          const { remove } = tell(await call('leftovers', JSON.stringify(await snapshotOf(albumDir))));
          for (const name of remove) {
            try {
              await albumDir.removeEntry(name);
              tell(await call('removed', name));
            } catch (_) { /* still rip's, for the next run to remove */ }
          }
        }
        await writeText(albumDir, 'rip.json', await call('manifest'), new Set());
        await writeText(albumDir, await call('playlistName'), await call('playlist'), new Set());
      } else if (sink) {
        if (stopped) {
          sink.abort();
        } else {
          const encoder = new TextEncoder();
          sink.add('rip.json', encoder.encode(await call('manifest')));
          sink.add(await call('playlistName'), encoder.encode(await call('playlist')));
          sink.zip.end();
          await sink.close();
        }
      }
      outcome.failed = told.filter((t) => t.failed).length;
      return outcome;
    }
  }
}
