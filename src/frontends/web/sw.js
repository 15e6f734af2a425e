// The page's service worker: the site's files of one version in a cache of
// their own, so that after one visit the page opens with no network. The site's
// build writes the version, the list and each file's SHA-256 in here; the
// browser fetches this file again on each visit, and a new version fills a new
// cache, takes over and drops the old ones.
'use strict';
const kVersion = '@VERSION@';
const kFiles = @FILES@;
const kHashes = @HASHES@;
const kCache = 'pcxview-' + kVersion;

const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');

// A file of this version: the copy the browser keeps from the page's own visit
// when it has one with this version's bytes (the first visit downloads each
// file once), else the server's. The page itself was kept under the address it
// was opened at, query and all.
async function fetchFile(name, hash, pages) {
  for (const address of name === 'index.html' ? [...pages, name] : [name]) {
    try {
      const kept = await fetch(address, { cache: 'force-cache' });
      if (!kept.ok) continue;
      const bytes = await kept.arrayBuffer();
      if (hex(await crypto.subtle.digest('SHA-256', bytes)).startsWith(hash)) {
        return new Response(bytes, { headers: kept.headers });
      }
    } catch {
      // not kept: the next, then the server
    }
  }
  const response = await fetch(name, { cache: 'reload' });
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    const scope = new URL(self.registration.scope);
    const pages = (await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
        .map((client) => new URL(client.url))
        .filter((url) => url.origin === scope.origin && [scope.pathname, scope.pathname + 'index.html'].includes(url.pathname))
        .map((url) => url.href);
    const responses = await Promise.all(kFiles.map((name, i) => fetchFile(name, kHashes[i], pages)));
    await Promise.all(responses.map((response, i) => cache.put(kFiles[i], response)));
    await self.skipWaiting();
  })());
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
