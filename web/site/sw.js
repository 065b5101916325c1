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

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
