// The web page in headless Chromium, on an emulated desktop and phone: time from
// navigation to the first frame (a first visit, then a second one in the same
// browser context), the download (gzip), and the CPU of the whole browser (all
// its processes) while the picture moves, beside a bare page of ours
// (bench/web_baseline.html) that puts a 320x200 picture into a canvas of that
// size every animation frame and lets CSS scale it, and at the prompt and on the
// help page beside an empty page (bench/web_idle.html), the prompt also beside a
// bare page that only blinks one cell (bench/web_blink.html). Rounds alternate the
// pages; the ratios are paired.
//   node bench/web_page.mjs [site directory] [seconds per page] [rounds]
// PCXVIEW_BENCH_DEVICES=desktop,phone (the default) picks the emulations;
// PCXVIEW_BENCH_TRACE=1 adds where a first visit's time goes, from a trace.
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
const kDevices = {
  desktop: { width: 1024, height: 768, deviceScaleFactor: 1 },
  phone: { width: 360, height: 740, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};
const devices = (process.env.PCXVIEW_BENCH_DEVICES || 'desktop,phone').split(',');

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const ticksPerSecond = 100;  // USER_HZ of /proc/<pid>/stat

// User + system CPU seconds of a process and each of its descendants, by id.
function treeCpu(root) {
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
  const tree = new Map();
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    tree.set(pid, cpu.get(pid) || 0);
    stack.push(...(children.get(pid) || []));
  }
  return tree;
}

// The CPU seconds the browser's processes spent between two readings: a process
// that ended meanwhile (a closed page's) does not take its whole life away.
function cpuBetween(before, after) {
  let total = 0;
  for (const [pid, seconds] of after) total += seconds - (before.get(pid) || 0);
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
const kb = (bytes) => (bytes / 1000).toFixed(1);
const range = (values) => `median ${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}-` +
                          `${Math.max(...values).toFixed(0)})`;
const ours = (page) => page.evaluate(() => window.pcxview.firstFrameAt);
const bare = (page) => page.evaluate(() => window.firstFrameAt);

// A page in a browser context of its own (no cache, no service worker), emulating `device`.
async function freshPage(device) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(kDevices[device]);
  return { context, page };
}

// Navigation to the first frame on a first visit (cold) and on the next one in
// the same context (warm: the service worker, if any, has taken over).
async function firstFrames(device, url, done, worker) {
  const { context, page } = await freshPage(device);
  const at = async () => {
    await page.goto(server.url + url);
    await page.waitForFunction(done, { timeout: 20000, polling: 5 });
    return page.evaluate(done);
  };
  const cold = await at();
  if (worker) {
    await page.waitForFunction(async () => Boolean((await navigator.serviceWorker.getRegistration())?.active),
                               { timeout: 20000, polling: 20 });
  }
  const warm = await at();
  await context.close();
  return { cold, warm };
}

// The main thread from navigation to the first frame, from a trace: each task
// of a millisecond or more, when it began and how long it took, by what it
// mostly did; and the time the lazy compiles of WebAssembly functions took.
const kWhat = new Map([
  ['HTMLParserScriptRunner::execute', 'the page\'s script'], ['EvaluateScript', 'a script'],
  ['v8.wasm.compileConsume', 'WebAssembly streaming'], ['RunMicrotasks', 'promises (the program\'s start)'],
  ['FireAnimationFrame', 'animation frame'], ['TimerBase::run', 'timer'], ['Document::FinishedParsing', 'end of parsing'],
  ['WebFrameWidgetImpl::UpdateLifecycle', 'style, layout, paint'], ['DocumentLoader::CommitNavigation', 'navigation'],
  ['ParseHTML', 'HTML parsing'], ['DocumentLoader::StartLoadingResponse', 'navigation'],
  ['HTMLDocumentParser::PumpTokenizer', 'HTML parsing'],
]);
async function traceFirstFrame(device, url, done) {
  const { context, page } = await freshPage(device);
  await page.tracing.start({ categories: ['devtools.timeline', 'v8', 'v8.execute', 'blink', 'v8.wasm',
                                          'disabled-by-default-devtools.timeline'] });
  await page.goto(server.url + url);
  await page.waitForFunction(done, { timeout: 20000, polling: 5 });
  const first = await page.evaluate(done);
  // A mark in the trace at a known page time, to put the trace's clock on the page's.
  const markAt = await page.evaluate(() => { console.timeStamp('pcxview-bench-mark'); return performance.now(); });
  const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString('utf8'));
  await context.close();
  const events = trace.traceEvents;
  const mark = events.find((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'pcxview-bench-mark');
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === mark.pid);
  const zero = mark.ts - markAt * 1000;
  const until = zero + first * 1000;
  const onMain = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur && e.ts >= zero &&
                                      e.ts <= until).sort((x, y) => x.ts - y.ts || y.dur - x.dur);
  const tasks = [];
  let lazy = 0;
  for (const e of onMain) {
    if (e.name === 'wasm.CompileLazy') lazy += e.dur;
    const task = tasks.at(-1);
    if (!task || e.ts >= task.end) {
      tasks.push({ at: e.ts, end: e.ts + e.dur, parts: new Map() });
      continue;
    }
    // Inside a task: the longest of what it did, HTML parsing only when
    // nothing inside it (a script) took half of it.
    if (kWhat.has(e.name)) task.parts.set(e.name, Math.max(task.parts.get(e.name) || 0, e.dur));
  }
  for (const task of tasks) {
    const parsing = task.parts.get('ParseHTML') || 0;
    task.parts.delete('ParseHTML');
    const [name, dur] = [...task.parts].sort((x, y) => y[1] - x[1])[0] || [null, 0];
    task.what = name && dur * 2 >= parsing ? kWhat.get(name) : parsing ? kWhat.get('ParseHTML') : null;
  }
  const ms = (us) => (us / 1000).toFixed(1);
  const listed = tasks.filter((t) => t.end - t.at >= 1000)
      .map((t) => `${ms(t.at - zero)}+${ms(t.end - t.at)} ${t.what || 'other'}`);
  return `first frame at ${first.toFixed(0)} ms; tasks of 1 ms or more (start+length): ${listed.join(', ')}; ` +
         `WebAssembly lazy compiles ${ms(lazy)} ms`;
}

// CPU share of one core over `seconds`, and the frames shown meanwhile.
async function measure(device, url, prepare) {
  const page = await browser.newPage();
  await page.setViewport(kDevices[device]);
  await page.goto(server.url + url);
  await prepare(page);
  await sleep(1000);
  const frames = () => page.evaluate(() => (window.pcxview ? window.pcxview.frames : window.frames));
  const f0 = await frames();
  const c0 = treeCpu(browserPid);
  await sleep(seconds * 1000);
  const c1 = treeCpu(browserPid);
  const f1 = await frames();
  await page.close();
  return { cpu: cpuBetween(c0, c1) / seconds, fps: (f1 - f0) / seconds };
}

try {
  const size = downloadSize();
  console.log(`download (gzip, 1 KB = 1000 bytes): program and page ${kb(size.code)} KB (${size.parts}; target <= 100), ` +
              `with the sprite and plasma.pcx ${kb(size.code + size.first)} KB, the other demos after the ` +
              `first frame ${kb(size.later)} KB, service worker, manifest and icons ${kb(size.offline)} KB`);

  for (const device of devices) {
    // Ours and the bare page's in turn: the ratios are taken within each pair.
    const cold = [], warm = [], bareCold = [], bareWarm = [], coldRatios = [], warmRatios = [];
    for (let i = 0; i < kStartRuns; ++i) {
      const a = await firstFrames(device, '?file=plasma.pcx', () => window.pcxview.firstFrameAt, true);
      const b = await firstFrames(device, 'web_baseline.html', () => window.firstFrameAt, false);
      cold.push(a.cold); warm.push(a.warm); bareCold.push(b.cold); bareWarm.push(b.warm);
      coldRatios.push(a.cold / b.cold);
      warmRatios.push(a.warm / b.warm);
    }
    console.log(`${device}: first frame, first visit: pcxview ${range(cold)}, bare page ${range(bareCold)}; ` +
                `median paired ratio ${median(coldRatios).toFixed(2)} (target <= 1.3; ${kStartRuns} pairs)`);
    console.log(`${device}: first frame, second visit: pcxview ${range(warm)}, bare page ${range(bareWarm)}; ` +
                `median paired ratio ${median(warmRatios).toFixed(2)} (target <= 1.3)`);
    if (process.env.PCXVIEW_BENCH_TRACE) {
      console.log(`${device}: trace of pcxview: ${await traceFirstFrame(device, '?file=plasma.pcx', () => window.pcxview.firstFrameAt)}`);
      console.log(`${device}: trace of the bare page: ${await traceFirstFrame(device, 'web_baseline.html', () => window.firstFrameAt)}`);
    }
    if (startOnly) continue;

    const running = async (page) => page.waitForFunction(() => window.pcxview.frames > 0, { timeout: 20000 });
    const moving = [], bareMoving = [], ratios = [], prompt = [], help = [], idle = [], blink = [];
    for (let round = 0; round < rounds; ++round) {
      const a = await measure(device, '?file=plasma.pcx', running);
      const b = await measure(device, 'web_baseline.html', async () => {});
      const p = await measure(device, '', (page) => page.waitForFunction(() => window.pcxview.prompt, { timeout: 20000 }));
      const h = await measure(device, '?file=plasma.pcx', async (page) => {
        await running(page);
        await page.keyboard.press('F1');
      });
      const i = await measure(device, 'web_idle.html', async () => {});
      const k = await measure(device, 'web_blink.html', async () => {});
      moving.push(a.cpu); bareMoving.push(b.cpu); ratios.push(a.cpu / b.cpu);
      prompt.push(p.cpu); help.push(h.cpu); idle.push(i.cpu); blink.push(k.cpu);
      console.log(`${device} round ${round + 1}: pcxview ${(a.cpu * 100).toFixed(1)}% (${a.fps.toFixed(1)} fps), ` +
                  `bare canvas ${(b.cpu * 100).toFixed(1)}% (${b.fps.toFixed(1)} fps), ratio ${(a.cpu / b.cpu).toFixed(2)}; ` +
                  `prompt ${(p.cpu * 100).toFixed(1)}% (${p.fps.toFixed(1)} presents/s), ` +
                  `help page ${(h.cpu * 100).toFixed(1)}% (${h.fps.toFixed(1)} presents/s), empty page ${(i.cpu * 100).toFixed(1)}%, ` +
                  `bare blinking cursor ${(k.cpu * 100).toFixed(1)}% (${k.fps.toFixed(1)} presents/s)`);
    }
    const percent = (values) => `${(median(values) * 100).toFixed(1)}%`;
    console.log(`${device}: moving picture: median ratio ${median(ratios).toFixed(2)} (target <= 1.2); ` +
                `pcxview ${percent(moving)}, bare canvas ${percent(bareMoving)} of a core`);
    console.log(`${device}: prompt ${percent(prompt)}, help page ${percent(help)}, empty page ${percent(idle)} of a core ` +
                `(whole browser; prompt target <= 1%); a bare page that only blinks one cell ${percent(blink)}, ` +
                `the prompt ${(median(prompt) / median(blink)).toFixed(2)} of it`);
  }
} finally {
  await close();
  await server.close();
}
