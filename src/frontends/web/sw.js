// The page's service worker: the site's files of one version in a cache of
// their own, so that after one visit the page opens with no network. The site's
// build writes the version and the list in here; the browser fetches this file
// again on each visit, and a new version fills a new cache, takes over and
// drops the old ones.
'use strict';
const kVersion = '@VERSION@';
const kFiles = @FILES@;
const kCache = 'pcxview-' + kVersion;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
      .then((cache) => cache.addAll(kFiles.map((name) => new Request(name, { cache: 'reload' }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((keys) => Promise.all(keys.filter((key) => key.startsWith('pcxview-') && key !== kCache)
                                      .map((key) => caches.delete(key))))
      .then(() => self.clients.claim()));
});

// The site's own files from the cache (the page whatever its query), anything
// else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (!kFiles.includes(name)) return;
  event.respondWith(caches.open(kCache)
      .then((cache) => cache.match(name))
      .then((cached) => cached || fetch(request)));
});
