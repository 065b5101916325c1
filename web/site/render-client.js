// The page's side of render-worker.js: one render at a time, the others
// waiting their turn, and Cancel, which ends the worker under the render at
// once and starts a fresh one for the next.

export class RenderClient {
  constructor() {
    this.nextId = 1;
    this.waiting = [];           // {id, request, onProgress, resolve}
    this.current = null;
    this.start();
  }

  // The worker starts with the page, so that after it has loaded the page
  // fetches nothing more than the render module on the first render.
  start() {
    this.worker = new Worker('render-worker.js');
    this.worker.onmessage = ({ data }) => {
      const job = this.current;
      if (!job || data.id !== job.id) return;
      if (data.type === 'progress') job.onProgress(data.share);
      else if (data.type === 'reply') this.finish(data);
    };
    // A failure the worker did not catch leaves it in no known state: the
    // render under way fails with it, and a fresh worker takes the next.
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.worker.terminate();
      const job = this.current;
      this.current = null;
      this.start();
      if (job) job.resolve({ error: `The render stopped: ${event.message || 'unknown failure'}` });
      this.next();
    };
  }

  // Resolves with the worker's reply ({name, bytes, note} or {error}), or
  // {cancelled: true}. onProgress gets the share rendered, 0 to 1.
  render(request, onProgress = () => {}) {
    return new Promise((resolve) => {
      this.waiting.push({ id: this.nextId++, request, onProgress, resolve });
      this.next();
    });
  }

  // Ends the render of that request, under way or waiting.
  cancel(request) {
    const queued = this.waiting.findIndex((job) => job.request === request);
    if (queued >= 0) {
      this.waiting.splice(queued, 1)[0].resolve({ cancelled: true });
      return;
    }
    if (!this.current || this.current.request !== request) return;
    this.worker.terminate();
    const job = this.current;
    this.current = null;
    job.resolve({ cancelled: true });
    this.start();
    this.next();
  }

  finish(reply) {
    const job = this.current;
    this.current = null;
    job.resolve(reply);
    this.next();
  }

  next() {
    if (this.current || this.waiting.length === 0) return;
    this.current = this.waiting.shift();
    this.worker.postMessage({ type: 'render', id: this.current.id, ...this.current.request });
  }
}
