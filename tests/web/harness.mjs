// What the browser tests and the measurements share: a static server for the
// page's folder on 127.0.0.1, and Debian's Chromium, headless, driven through the
// DevTools protocol (puppeteer-core; no browser is downloaded).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.pcx': 'application/octet-stream', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the files of `roots` (the first that has the path wins) on a free port,
// or on { port } given last; with { log }, each request's path is pushed onto it.
export async function serve(...roots) {
  const { port = 0, log = null } = typeof roots.at(-1) === 'object' ? roots.pop() : {};
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (log) log.push(url.pathname);
    let name;
    try {
      name = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    } catch {  // a malformed %-escape: no such file, not a dead server
      response.writeHead(400);
      response.end();
      return;
    }
    for (const root of roots) {
      const file = path.join(root, path.normalize(name));
      if (!file.startsWith(root + path.sep)) break;
      try {
        if (!statSync(file).isFile()) continue;
      } catch {
        continue;
      }
      // Kept by the browser, as most servers' files are, but asked again at
      // each use: a test sees each change at once.
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                                'Cache-Control': 'no-cache' });
      response.end(readFileSync(file));
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => {
    server.closeAllConnections();
    return new Promise((r) => server.close(r));
  } };
}

// Chromium from PCXVIEW_CHROMIUM or the PATH.
export function findChromium() {
  if (process.env.PCXVIEW_CHROMIUM) return process.env.PCXVIEW_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // next name
    }
  }
  throw new Error('Chromium not found on the PATH (apt-get install chromium, or set PCXVIEW_CHROMIUM)');
}

export async function launch({ width = 800, height = 600 } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'pcxview-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
                `--window-size=${width},${height}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, userDataDir: profile, args,
    defaultViewport: { width, height }, protocolTimeout: 60000,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}
