// The web page in headless Chromium: time from navigation to the first frame,
// the download (gzip), and the CPU of the whole browser (all its processes)
// while the picture moves, beside a bare page of ours (bench/web_baseline.html)
// that puts a 320x200 picture on the same canvas every animation frame, and on
// the help page beside an empty page (bench/web_idle.html). Rounds alternate the
// pages; the ratios are paired. Each opening is a first visit (a browser context
// of its own: no cache, no service worker).
//   node bench/web_page.mjs [site directory] [seconds per page] [rounds]
// Needs the npm packages of tests/web (npm ci there).
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { launch, serve } from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../build/web/site'));
const seconds = Number(process.argv[3] || 5);
const rounds = Number(process.argv[4] || 5);
const kStartRuns = Number(process.env.PCXVIEW_BENCH_START_RUNS || 15);
// Only the download and the first frame (no CPU rounds).
const startOnly = Boolean(process.env.PCXVIEW_BENCH_START_ONLY);

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const ticksPerSecond = 100;  // USER_HZ of /proc/<pid>/stat

// User + system CPU seconds of a process and all its descendants.
function treeCpuSeconds(root) {
  const children = new Map();
  const cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  let total = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    total += cpu.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What a first visit of ?file=plasma.pcx downloads before its first frame: the page,
// the program and its glue (gzip, as a server would send them), then the
// pictures that frame needs and those fetched after it.
function downloadSize() {
  const gzip = (name) => zlib.gzipSync(readFileSync(path.join(site, name)), { level: 9 }).length;
  const sum = (names) => names.reduce((total, name) => total + gzip(name), 0);
  const code = ['index.html', 'pcxview.js', 'pcxview.wasm'];  // the page's script is inside the page
  return { code: sum(code), first: sum(['F1_Aide.pcx', 'plasma.pcx']), later: sum(['paysage.pcx', 'mire.pcx']),
           offline: sum(['sw.js', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png']),
           parts: code.map((name) => `${name} ${(gzip(name) / 1000).toFixed(1)}`).join(', ') };
}

const server = await serve(site, here);
const { browser, close } = await launch({ width: 1024, height: 768 });
const browserPid = browser.process().pid;
try {
  const size = downloadSize();
  const kb = (bytes) => (bytes / 1000).toFixed(1);
  console.log(`download (gzip, 1 KB = 1000 bytes): program and page ${kb(size.code)} KB (${size.parts}; target <= 100), ` +
              `with the sprite and plasma.pcx ${kb(size.code + size.first)} KB, the other demos after the ` +
              `first frame ${kb(size.later)} KB, service worker, manifest and icons ${kb(size.offline)} KB`);

  // Navigation to the first frame, ours and the bare page's in turn, each in a
  // fresh browser context: the ratio is taken within each pair.
  async function firstFrame(url, done) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(server.url + url);
    await page.waitForFunction(done, { timeout: 20000, polling: 5 });
    const at = await page.evaluate(done);
    await context.close();
    return at;
  }
  const starts = [], bareStarts = [], startRatios = [];
  for (let i = 0; i < kStartRuns; ++i) {
    const ours = await firstFrame('?file=plasma.pcx', () => window.pcxview.firstFrameAt);
    const bare = await firstFrame('web_baseline.html', () => window.firstFrameAt);
    starts.push(ours);
    bareStarts.push(bare);
    startRatios.push(ours / bare);
  }
  console.log(`navigation to first frame: pcxview median ${median(starts).toFixed(0)} ms ` +
              `(${Math.min(...starts).toFixed(0)}-${Math.max(...starts).toFixed(0)}), bare page ` +
              `${median(bareStarts).toFixed(0)} ms (${Math.min(...bareStarts).toFixed(0)}-` +
              `${Math.max(...bareStarts).toFixed(0)}); median paired ratio ${median(startRatios).toFixed(2)} ` +
              `(target <= 1.3; ${kStartRuns} pairs)`);

  // CPU share of one core over `seconds`, and the frames shown meanwhile.
  async function measure(url, prepare) {
    const page = await browser.newPage();
    await page.goto(server.url + url);
    await prepare(page);
    await sleep(1000);
    const frames = () => page.evaluate(() => (window.pcxview ? window.pcxview.frames : window.frames));
    const f0 = await frames();
    const c0 = treeCpuSeconds(browserPid);
    await sleep(seconds * 1000);
    const c1 = treeCpuSeconds(browserPid);
    const f1 = await frames();
    await page.close();
    return { cpu: (c1 - c0) / seconds, fps: (f1 - f0) / seconds };
  }
  const running = async (page) => page.waitForFunction(() => window.pcxview.frames > 0, { timeout: 20000 });
  const ratios = [], ours = [], bare = [], help = [], idle = [];
  for (let round = 0; round < (startOnly ? 0 : rounds); ++round) {
    const a = await measure('?file=plasma.pcx', running);
    const b = await measure('web_baseline.html', async () => {});
    const h = await measure('?file=plasma.pcx', async (page) => {
      await running(page);
      await page.keyboard.press('F1');
    });
    const i = await measure('web_idle.html', async () => {});
    idle.push(i.cpu);
    ours.push(a.cpu);
    bare.push(b.cpu);
    help.push(h.cpu);
    ratios.push(a.cpu / b.cpu);
    console.log(`round ${round + 1}: pcxview ${(a.cpu * 100).toFixed(1)}% (${a.fps.toFixed(1)} fps), ` +
                `bare canvas ${(b.cpu * 100).toFixed(1)}% (${b.fps.toFixed(1)} fps), ratio ${(a.cpu / b.cpu).toFixed(2)}; ` +
                `help page ${(h.cpu * 100).toFixed(1)}% (${h.fps.toFixed(1)} frames/s), empty page ${(i.cpu * 100).toFixed(1)}%`);
  }
  if (!startOnly) {
    console.log(`moving picture: median ratio ${median(ratios).toFixed(2)} (target <= 1.2); ` +
                `pcxview ${(median(ours) * 100).toFixed(1)}%, bare canvas ${(median(bare) * 100).toFixed(1)}% of a core`);
    console.log(`help page: median ${(median(help) * 100).toFixed(1)}% of a core (whole browser; ` +
                `an empty page of ours: ${(median(idle) * 100).toFixed(1)}%)`);
  }
} finally {
  await close();
  await server.close();
}
