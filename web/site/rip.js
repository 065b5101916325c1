// Rip album: every opened package as one tagged album, as `umxtool rip`
// makes it. The core worker holds the album (its RipSession reads and
// numbers it, and its rip engine decides every step); one rip worker per
// core surveys the modules, renders and retags the tracks and hashes files;
// this thread carries out each step the engine gives, in a folder the user
// picks or into a zip streamed to the downloads, and shows how far it is.
import { FolderSteps, Stopped, ZipSteps, manifestIn, snapshotOf, zipSink } from './rip-steps.js';
import { el as element } from './view.js';

const $ = (selector) => document.querySelector(selector);

// view.js's elements, the children given as one list.
const el = (tag, attributes = {}, children = []) => element(tag, attributes, ...children);
const FORMATS = ['wav', 'flac', 'ogg', 'opus', 'mp3'];
const DOWNLOAD_CANCELLED = 'the download was cancelled: no zip was made';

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
    this.pending = new Map();  // job id -> {resolve, worker, type}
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
    this.idle = [...this.workers];
    this.waiting = [];  // jobs waiting for a free worker
  }

  wakeOne() {
    const next = this.waiting.shift();
    if (next) next();
  }

  wakeAll() {
    for (const next of this.waiting.splice(0)) next();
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
      if (this.stopped || !this.workers.includes(worker)) { resolve({ stopped: true }); return; }
      this.pending.set(id, { resolve, worker, type: job.type });
      worker.postMessage({ ...job, id }, transfer);
    });
  }

  // The next free worker's answer to `job`, waiting for one to be free.
  // `still` says whether it is still wanted once a worker is free.
  async any(job, transfer = [], still = () => true) {
    while (this.idle.length === 0 && !this.stopped && this.workers.length > 0)
      await new Promise((resolve) => { this.waiting.push(resolve); });
    if (!still()) {
      this.wakeOne();
      return { stopped: true };
    }
    const worker = this.idle.shift();
    if (!worker) return { stopped: true };
    try {
      return await this.ask(worker, job, transfer);
    } finally {
      if (this.workers.includes(worker)) this.idle.push(worker);
      this.wakeOne();
    }
  }

  // Runs work(worker, item) for every item, each worker taking the next as
  // it is free, until stopped.
  async deal(items, work) {
    const queue = [...items];
    await Promise.all(this.workers.map(async (worker) => {
      while (queue.length > 0 && !this.stopped) await work(worker, queue.shift());
    }));
  }

  // The renders under way, ended at once: their workers hold nothing of
  // the user's. The others finish what they do.
  stopRenders() {
    for (const [id, job] of [...this.pending]) {
      if (job.type !== 'render') continue;
      job.worker.terminate();
      this.workers = this.workers.filter((w) => w !== job.worker);
      this.pending.delete(id);
      job.resolve({ stopped: true });
    }
    this.idle = this.idle.filter((w) => this.workers.includes(w));
    this.wakeAll();
  }

  // Nothing of theirs is the user's: they are stopped at once.
  stop() {
    this.stopped = true;
    for (const worker of this.workers) worker.terminate();
    for (const job of this.pending.values()) job.resolve({ stopped: true });
    this.pending.clear();
    this.wakeAll();
  }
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
      if (outcome) showSummary(outcome, told);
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

  function showSummary({ album, made, kept, retagged, whole, total, cancelled, full, where }, told) {
    const failed = told.filter((t) => t.failed).length;
    const parts = `${plural(made, 'track')} made, ${kept} kept, ${retagged} retagged, ${failed} failed`;
    const are = whole === 1 ? 'is' : 'are';
    let text = `Ripped ${album}: ${parts}.`;
    if (full) text = `Stopped: the folder is full; ${plural(whole, 'track')} ${are} whole in ${album} (${parts}).`;
    else if (cancelled) {
      text = `Cancelled: ${whole} of ${plural(total, 'track')} of ${album} ${are} whole${where === 'zip' ? '; no zip was made' : ''} (${parts}).`;
    }
    field('rip-outcome').textContent = text;
    field('rip-notes').replaceChildren(...told.map((t) => el('li', {
      className: t.failed ? 'failed' : 'note',
      text: t.failed || t.note,
    })));
    field('rip-summary').hidden = false;
    say(text);
  }

  // One rip: the packages read, surveyed and numbered, then every step the
  // engine gives carried out until it gives none and none is under way.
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
    let stopped = false;
    let full = false;
    let downloadCancelled = false;
    let steps = null;  // FolderSteps or ZipSteps
    let sink = null;
    const workers = startWorkers();
    // What the state line shows: the renders planned and under way.
    let renderedSeconds = 0;
    let plannedSeconds = 0;
    let tracksToRender = 0;
    let tracksDone = 0;
    const rendering = new Map();  // step id -> track file
    let startedAt = performance.now();
    const showState = () => {
      if (plannedSeconds > 0) {
        progress.max = plannedSeconds;
        progress.value = Math.min(renderedSeconds, plannedSeconds);
      }
      const elapsed = (performance.now() - startedAt) / 1000;
      const left = renderedSeconds > 0 ? elapsed * (plannedSeconds - renderedSeconds) / renderedSeconds : null;
      const now = [...rendering.values()];
      state.textContent = `${tracksDone} of ${plural(tracksToRender, 'track')} done` +
        (left !== null ? ` · about ${clock(left)} left` : '') + (now.length ? ` · now: ${now.join(', ')}` : '');
    };

    const stopRip = () => {
      if (stopped) return;
      stopped = true;
      // Before the steps, nothing a worker does is kept: all of them end.
      // Once they run, only the renders: what is being written or retagged
      // is whole in a moment, and the engine records it.
      if (steps) workers.stopRenders();
      else workers.stop();
      state.textContent = 'Cancelling…';
    };
    running = { stop: stopRip };
    if (!root) {
      // Asked for now, while the click still lets the page ask where to save.
      try {
        sink = await zipSink(album, () => stopRip(), () => { downloadCancelled = true; stopRip(); });
      } catch (error) {
        if (error.name === 'AbortError') { say('Rip cancelled.'); return null; }
        throw error;
      }
    }

    try {
      const manifest = await manifestIn(albumDir);
      tell(await call('open', manifest.text, manifest.present));
      const { modules } = tell(await core.request('ripRead', {}));
      const started = await workers.begin(asked, cover && cover.bytes, (id, seconds) => { renderedSeconds += seconds; showState(); });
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
        const result = await workers.ask(worker, { type: 'survey', bytes: modules[m].bytes, package: modules[m].package, manifest: manifest.text });
        if (result.stopped) return;
        const { type, id, ...survey } = result;
        surveysTold.push(call('surveyed', m, JSON.stringify(survey)));
      });
      await Promise.all(surveysTold);
      if (stopped) {
        if (sink) sink.abort();
        if (downloadCancelled) throw new Error(DOWNLOAD_CANCELLED);
        return { album, made: 0, kept: 0, retagged: 0, whole: 0, total: 0, cancelled: true, where };
      }
      tell(await core.request('ripMaps', {}));
      const { tracks } = tell(await call('number'));
      const extension = JSON.parse(asked).format;
      if (root) {
        albumDir = await root.getDirectoryHandle(album, { create: true });
        steps = new FolderSteps(albumDir, album, window.umxRipFault);
      } else {
        steps = new ZipSteps(sink);
      }
      tell(await call('plan', JSON.stringify(await snapshotOf(albumDir))));
      startedAt = performance.now();

      // Each step as the engine gives it. A failure of the folder is the
      // step's, told to the engine; a full folder ends the rip.
      const failed = (error) => {
        if (error instanceof Stopped) throw error;
        if (error.full && !full) { full = true; stopRip(); }
        return { error: error.message };
      };
      const hashed = async (bytes) => {
        const result = await workers.any({ type: 'hash', bytes }, [bytes]);
        if (result.stopped) return { stopped: true };
        if (result.error) throw new Error(result.error);
        return result.hash;
      };
      const carryOut = {
        async identify(step) {
          const { bytes, modifiedMs } = await steps.read(step.file);
          const size = bytes.byteLength;
          const hash = await hashed(bytes);
          return hash.stopped ? { error: `Cannot open file ${album}/${step.file} (the rip was cancelled)` } : { bytes: size, modifiedMs, hash };
        },
        async retag(step) {
          const track = tracks[step.track];
          const { bytes } = await steps.read(step.file);
          const result = await workers.any({ type: 'retag', bytes, tags: track.tags, extension }, [bytes]);
          if (result.stopped) return { error: `Cannot write file ${album}/${step.file} (the rip was cancelled)` };
          if (result.error) return { error: result.error };
          return { ...(await steps.keep(step.file, result.bytes, false)), hash: result.hash };
        },
        async render(step) {
          const track = tracks[step.track];
          const module = modules[track.module];
          if (stopped) return { stopped: true };
          rendering.set(step.id, track.file);
          showState();
          let result;
          try {
            result = await workers.any({
              type: 'render', bytes: module.bytes, package: module.package, section: track.section, tags: track.tags, extension, crc: !albumDir,
            }, [], () => !stopped);
          } finally {
            rendering.delete(step.id);
            showState();
          }
          if (result.stopped || stopped) return { stopped: true };
          if (result.error) return { error: result.error };
          return { ...(await steps.keep(step.file, result.bytes, true, result.crc)), hash: result.hash, frames: result.frames };
        },
        write: (step) => steps.write(step),
        move: (step) => steps.move(step),
        remove: (step) => steps.remove(step),
      };
      const beside = new Set(['identify', 'retag', 'render']);
      const ended = [];  // [step, result] of the steps run beside the others
      let wake = null;
      let besideRunning = 0;
      let crashed = null;
      let cancelSent = false;
      const tellFinished = async (step, result) => {
        const answer = tell(await call('finished', step.id, JSON.stringify(result)));
        if (answer.made !== tracksDone) { tracksDone = answer.made; showState(); }
      };
      const attempt = async (step) => {
        try {
          return await carryOut[step.kind](step);
        } catch (error) {
          return failed(error);
        }
      };
      showState();
      for (;;) {
        if (crashed) throw crashed;
        if (stopped && !cancelSent) {
          cancelSent = true;
          await call('cancel');
        }
        const next = tell(await call('next'));
        if (next.planned) {
          plannedSeconds = next.planned.seconds;
          tracksToRender = next.planned.tracks;
          showState();
        }
        for (const step of next.steps) {
          if (beside.has(step.kind)) {
            besideRunning += 1;
            attempt(step).then((result) => ended.push([step, result]), (error) => { crashed = error; })
              .finally(() => { besideRunning -= 1; if (wake) wake(); });
            continue;
          }
          await tellFinished(step, await attempt(step));
        }
        if (next.steps.length === 0) {
          if (besideRunning === 0 && ended.length === 0) break;
          if (ended.length === 0) await new Promise((resolve) => { wake = resolve; });
          wake = null;
        }
        while (ended.length > 0) await tellFinished(...ended.shift());
      }
      if (crashed) throw crashed;
      if (sink && stopped) sink.abort();
      if (sink && !stopped) {
        steps.end();
        await sink.end();
      }
      if (downloadCancelled) throw new Error(DOWNLOAD_CANCELLED);
      return { ...(await call('summary')), album, cancelled: stopped, full, where };
    } catch (error) {
      if (sink) sink.abort();
      if (error instanceof Stopped) workers.stop();
      throw error;
    } finally {
      // A worker that stopped on its own, or that Cancel ended, is not
      // trusted with another rip.
      if (workers.failed || workers.stopped || stopped) {
        workers.stop();
        if (ripWorkers === workers) ripWorkers = null;
      }
    }
  }
}
