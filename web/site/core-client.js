// The page's side of core-worker.js: listings and sections come as events,
// the user's actions as promises of the worker's reply.

// Files handed to the worker in one message: a few dozen milliseconds of
// the page's thread at most.
const PART = 16;

export class CoreClient {
  constructor({ onReady, onListed, onSections, onMaps, onFatal }) {
    this.worker = new Worker('core-worker.js');
    this.pending = new Map();
    this.nextId = 1;
    this.worker.onmessage = ({ data }) => {
      switch (data.type) {
        case 'ready': onReady(data.version); break;
        case 'listed': onListed(data.batch, data.items, data.done); break;
        case 'sections': onSections(data.path, data.module, data.result); break;
        case 'maps': onMaps(data.result); break;
        case 'fatal': onFatal(data.message); break;
        case 'reply': this.settle(data); break;
        default: break;
      }
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      onFatal(`The umx core stopped: ${event.message || 'unknown failure'}`);
      for (const resolve of this.pending.values()) resolve({ error: 'The umx core stopped' });
      this.pending.clear();
    };
  }

  settle(reply) {
    const resolve = this.pending.get(reply.id);
    this.pending.delete(reply.id);
    if (resolve) resolve(reply);
  }

  // Handed over in parts: the first File handed to a worker costs the
  // page's thread a question to the browser (about a millisecond), so a
  // small first part lets the worker start while the rest follow, and the
  // page draws the first rows between two parts. Returns the batch's
  // number, which its listings carry.
  open(entries) {
    const batch = this.nextId++;
    (async () => {
      for (let at = 0; at < entries.length; at += PART) {
        if (at > 0) await this.turn();
        const done = at + PART >= entries.length;
        this.worker.postMessage({ type: 'open', batch, entries: entries.slice(at, at + PART), done });
      }
    })();
    return batch;
  }

  // A turn of the event loop, for the listings that came meanwhile and the
  // page's drawing; without the 4 ms a timer would add each time.
  turn() {
    if (!this.turns) {
      this.turns = new MessageChannel();
      this.waiting = [];
      this.turns.port1.onmessage = () => this.waiting.shift()();
    }
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.turns.port2.postMessage(null);
    });
  }

  // Maps to read beside the packages, in parts as packages are. Sent after
  // the packages of the same pick, so that the worker reads them once those
  // are listed; every map is read again whenever maps or packages come.
  async maps(entries) {
    for (let at = 0; at < entries.length; at += PART) {
      if (at > 0) await this.turn();
      this.worker.postMessage({ type: 'maps', entries: entries.slice(at, at + PART) });
    }
  }

  // The sections of a package the user turned to come before the rest.
  prefer(path) {
    this.worker.postMessage({ type: 'prefer', path });
  }

  // Packages taken off the list: no more sections of theirs, and Save all
  // leaves them out.
  forget(paths) {
    this.worker.postMessage({ type: 'forget', paths });
  }

  request(type, payload) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.worker.postMessage({ type, id, ...payload });
    });
  }
}
