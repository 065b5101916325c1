// The page's side of core-worker.js: listings and sections come as events,
// the user's actions as promises of the worker's reply.

export class CoreClient {
  constructor({ onReady, onListed, onSections, onFatal }) {
    this.worker = new Worker('core-worker.js');
    this.pending = new Map();
    this.nextId = 1;
    this.worker.onmessage = ({ data }) => {
      switch (data.type) {
        case 'ready': onReady(data.version); break;
        case 'listed': onListed(data.batch, data.items, data.done); break;
        case 'sections': onSections(data.path, data.module, data.result); break;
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

  // Handed over in parts: each File costs the handing over a little, and
  // the worker lists the first while the rest follow. Returns the batch's
  // number, which its listings carry.
  open(entries) {
    const batch = this.nextId++;
    const part = 100;
    for (let at = 0; at < entries.length; at += part) {
      const done = at + part >= entries.length;
      this.worker.postMessage({ type: 'open', batch, entries: entries.slice(at, at + part), done });
    }
    return batch;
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
