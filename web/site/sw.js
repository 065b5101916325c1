// Every file of the site, cached on install, so the page opens and works
// with no network at all. CACHE and FILES are written in front of this by
// the build, CACHE carrying a hash of the files: a new build is a new cache,
// and the old one goes once the new worker takes over.
/* global CACHE, FILES */
'use strict';

// Each file fetched past the browser's HTTP cache: through it, a new cache
// could hold an old umx-core.js beside a new umx-core.wasm. addAll puts all
// of them in or none, and the new version takes over only once it did; a
// cache left half made is dropped, and the old version goes on serving.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting(), (error) => caches.delete(CACHE).then(() => { throw error; })));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key.startsWith('umx-') && key !== CACHE).map((key) => caches.delete(key))))
    .then(() => self.clients.claim()));
});

// Downloads made while they are written (an album's zip): the page hands
// over a port, then opens download/ID/NAME, which is answered with a stream
// of what the page sends through the port. An aborted one errors the
// stream, and the browser never offers it.
const downloads = new Map();  // id -> {stream, name}

self.addEventListener('message', (event) => {
  const { data } = event;
  if (!data || data.type !== 'download' || !event.ports[0]) return;
  const port = event.ports[0];
  const stream = new ReadableStream({
    start(controller) {
      port.onmessage = ({ data: message }) => {
        if (message.chunk) controller.enqueue(message.chunk);
        else if (message.done) controller.close();
        else if (message.abort) controller.error(new Error('cancelled'));
      };
    },
    cancel() { port.postMessage({ cancelled: true }); },
  });
  downloads.set(data.id, { stream, name: data.name });
  port.postMessage({ ready: true });
});

function streamed(url) {
  const match = /\/download\/([^/]+)\/([^/]+)$/.exec(url.pathname);
  const entry = match && downloads.get(match[1]);
  if (!entry) return null;
  downloads.delete(match[1]);
  const ascii = entry.name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return new Response(entry.stream, {
    headers: {
      'Content-Type': 'application/zip',
      'Content-Disposition': `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(entry.name)}`,
    },
  });
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const download = streamed(new URL(event.request.url));
  if (download) { event.respondWith(download); return; }
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
