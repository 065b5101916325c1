// Where a rip's steps are carried out: the album's folder through the File
// System Access handles, or a zip. Neither decides anything: the rip engine
// in the core worker names every file, and is told what became of it.
import { download } from './download.js';
import { el } from './view.js';

// What the album's folder holds (sizes, and times in ms), as the engine
// takes it before its first step.
export async function snapshotOf(dir) {
  const snapshot = {};
  if (!dir) return snapshot;
  for await (const [name, handle] of dir.entries()) {
    if (handle.kind !== 'file') { snapshot[name] = null; continue; }
    const file = await handle.getFile();
    snapshot[name] = [file.size, file.lastModified];
  }
  return snapshot;
}

// rip.json as the folder holds it: none, or its text ("" for what is no file).
export async function manifestIn(dir) {
  if (!dir) return { present: false, text: '' };
  try {
    return { present: true, text: await (await (await dir.getFileHandle('rip.json')).getFile()).text() };
  } catch (error) {
    if (error.name === 'NotFoundError') return { present: false, text: '' };
    if (error.name === 'TypeMismatchError') return { present: true, text: '' };
    throw error;
  }
}

// Thrown where a test makes the page stop as a closed tab does.
export class Stopped extends Error {}

const full = (error) => error && error.name === 'QuotaExceededError';

// The album's folder. `fault`, set by the tests alone: `{at: N}` stops
// everything at the Nth change to the folder, as if the tab were closed
// there; `{full: BYTES}` makes the folder full past so many bytes written.
export class FolderSteps {
  constructor(dir, album, fault) {
    this.dir = dir;
    this.album = album;
    this.fault = fault || {};
    this.changes = 0;
    this.bytes = 0;
    this.dead = false;
    this.writables = new Set();
  }

  change() {
    if (!this.dead && this.fault.at && ++this.changes >= this.fault.at) {
      this.dead = true;
      // What the browser does with the writables of a tab that is gone.
      for (const writable of this.writables) writable.abort().catch(() => {});
    }
    if (this.dead) throw new Stopped('the page stopped');
  }

  shown(name) { return `${this.album}/${name}`; }

  failure(what, name, error) {
    if (error instanceof Stopped) throw error;
    const why = full(error) ? 'the folder is full' : error.message;
    const failed = new Error(`${what} ${this.shown(name)} (${why})`);
    failed.full = full(error);
    return failed;
  }

  async find(name) {
    try {
      return await this.dir.getFileHandle(name);
    } catch (error) {
      if (error.name === 'NotFoundError') return null;
      throw error;
    }
  }

  // The bytes into `handle`'s file, which takes them only when the writable
  // closes: until then it holds what it held.
  async fill(handle, bytes) {
    const writable = await handle.createWritable();
    this.writables.add(writable);
    const size = bytes.byteLength ?? bytes.size;
    let counted = false;
    try {
      await writable.write(bytes);
      // Counted before the close, so that writes under way at once share
      // the room left as they would on a disk.
      if (this.fault.full !== undefined && this.bytes + size > this.fault.full)
        throw new DOMException('the folder is full', 'QuotaExceededError');
      this.bytes += size;
      counted = true;
      this.change();
      await writable.close();
    } catch (error) {
      if (counted) this.bytes -= size;
      // Also where the page stops: a writable opened as it stopped is
      // dropped as a closed tab's would be.
      await writable.abort().catch(() => {});
      throw error;
    } finally {
      this.writables.delete(writable);
    }
    return handle.getFile();
  }

  // A file of a name no file holds (a render's): made, then filled.
  async create(name, bytes) {
    this.change();
    return this.fill(await this.dir.getFileHandle(name, { create: true }), bytes);
  }

  // A file whole: one that is there is replaced when its writable closes;
  // a new one is filled beside it and then takes its name, so that it is
  // never found empty (where the browser can move files). A beside file
  // left by a page that stopped is the one the next write of that name
  // fills.
  async writeWhole(name, bytes) {
    const there = await this.find(name);
    if (there) return this.fill(there, bytes);
    if (!FileSystemHandle.prototype.move) return this.create(name, bytes);
    const beside = `.rip-write-${name}`;
    const fresh = !(await this.find(beside));
    if (fresh) this.change();
    const handle = await this.dir.getFileHandle(beside, { create: true });
    try {
      await this.fill(handle, bytes);
    } catch (error) {
      if (!(error instanceof Stopped) && !this.dead) await this.dir.removeEntry(beside).catch(() => {});
      throw error;
    }
    this.change();
    await handle.move(this.dir, name);
    return handle.getFile();
  }

  async write(step) {
    try {
      const text = new TextEncoder().encode(step.text);
      // A text that already says the same is not written again, as umxtool's.
      const there = await this.find(step.file);
      if (there) {
        const file = await there.getFile();
        if (file.size === text.byteLength && (await file.text()) === step.text) return { modifiedMs: file.lastModified };
      }
      return { modifiedMs: (await this.writeWhole(step.file, text)).lastModified };
    } catch (error) {
      throw this.failure('Cannot write file', step.file, error);
    }
  }

  async move(step) {
    try {
      const handle = await this.dir.getFileHandle(step.file);
      // The browser's move replaces what has the name: a file that is not
      // the engine's to replace is looked for first.
      if (!step.replace && await this.find(step.to))
        throw new DOMException('File exists', 'InvalidModificationError');
      this.change();
      if (handle.move) {
        await handle.move(this.dir, step.to);
      } else {
        await this.writeWhole(step.to, await handle.getFile());
        this.change();
        await this.dir.removeEntry(step.file);
      }
      return {};
    } catch (error) {
      throw this.failure('Cannot write file', step.to, error);
    }
  }

  async remove(step) {
    try {
      this.change();
      await this.dir.removeEntry(step.file);
    } catch (error) {
      if (error.name !== 'NotFoundError') throw this.failure('Cannot remove file', step.file, error);
    }
    return {};
  }

  async read(name) {
    try {
      const file = await (await this.dir.getFileHandle(name)).getFile();
      return { bytes: await file.arrayBuffer(), modifiedMs: file.lastModified };
    } catch (error) {
      throw this.failure('Cannot open file', name, error);
    }
  }

  // A render's or a retag's bytes, whole under `name`.
  async keep(name, bytes, made) {
    if (this.dead) throw new Stopped('the page stopped');
    try {
      const file = made ? await this.create(name, bytes) : await this.writeWhole(name, bytes);
      return { bytes: file.size, modifiedMs: file.lastModified };
    } catch (error) {
      throw this.failure('Cannot write file', name, error);
    }
  }
}

// A zip: each track's bytes kept from its render until it takes its name,
// then stored; rip.json and the playlist, as last written, at the end.
export class ZipSteps {
  constructor(sink) {
    this.sink = sink;
    this.kept = new Map();
    this.texts = new Map();
  }

  async write(step) { this.texts.set(step.file, step.text); return {}; }

  async move(step) {
    const track = this.kept.get(step.file);
    this.kept.delete(step.file);
    if (!track) throw new Error(`Cannot write file ${step.to} (no such file)`);
    this.sink.add(step.to, track.bytes, track.crc);
    return {};
  }

  async remove(step) { this.kept.delete(step.file); return {}; }

  async keep(name, bytes, made, crc) {
    this.kept.set(name, { bytes, crc });
    return { bytes: bytes.byteLength };
  }

  async read(name) { throw new Error(`Cannot open file ${name} (a zip holds nothing yet)`); }

  end() {
    const encoder = new TextEncoder();
    for (const name of ['rip.json', ...[...this.texts.keys()].filter((n) => n !== 'rip.json')])
      if (this.texts.has(name)) this.sink.add(name, encoder.encode(this.texts.get(name)));
  }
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

// Where a zip goes while it is made: streamed through the service worker
// into the downloads, else into a file the user picks, else (the last
// resort) kept in memory and downloaded at the end. `cancelled` is called
// where the browser's download was cancelled.
async function sinkFor(name, cancelled) {
  const controller = navigator.serviceWorker && navigator.serviceWorker.controller;
  if (controller) {
    const channel = new MessageChannel();
    const id = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const ready = new Promise((resolve) => {
      channel.port1.onmessage = ({ data }) => {
        if (data && data.cancelled) cancelled();
        else resolve(Boolean(data && data.ready));
      };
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

// The zip of the album's folder `album`, streamed as it is made: `add`
// stores a file (a track's CRC-32 comes from its rip worker, so that this
// thread only frames the bytes), `end` finishes it.
export async function zipSink(album, onError, cancelled) {
  const zip = await loadFflate();
  const sink = await sinkFor(`${album}.zip`, cancelled);
  const writer = new zip.Zip((error, chunk) => {
    if (error) { onError(error); return; }
    sink.write(chunk);
  });
  return {
    add(name, bytes, crc) {
      if (crc === undefined) {
        const entry = new zip.ZipPassThrough(`${album}/${name}`);
        writer.add(entry);
        entry.push(bytes, true);
        return;
      }
      const entry = { filename: `${album}/${name}`, size: bytes.byteLength, crc, compression: 0 };
      writer.add(entry);
      entry.ondata(null, bytes, true);
    },
    end: () => { writer.end(); return sink.close(); },
    abort: () => sink.abort(),
  };
}
