// The page in a real browser (Debian's Chromium, headless), against the headless
// front end of the native build: the same pictures, pixel for pixel.
//   node browser_test.mjs SITE_DIR PCXVIEW_BINARY
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './harness.mjs';
import { readPng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [siteDir, pcxview] = process.argv.slice(2).map((p) => path.resolve(p));
// The fixed time of day the page starts from. The clock runs on from it in real
// time, so the motion is seeded a few hundredths later, after the pictures are
// read: the headless run that matches is found among the next hundredths.
const kTime = '12:34:56.00';
const kLatestHundredths = 500;
const kRefused = ['sail__bpp8-indexed.pcx', 'devil__unopenable_rgb1.pcx'];
const kShown = 'allegro5__mysha.pcx';
const kFrames = 90;
const kTimeoutMs = 20000;

// Code page 437's upper half, to read the text cells.
const kCp437High =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
function textRows(cells) {
  const rows = [];
  for (let row = 0; row < 25; ++row) {
    let text = '';
    for (let col = 0; col < 80; ++col) {
      const ch = cells[(row * 80 + col) * 2];
      text += ch >= 0x80 ? kCp437High[ch - 0x80] : ch === 0 ? ' ' : String.fromCharCode(ch);
    }
    rows.push(text.trimEnd());
  }
  while (rows.length && rows[rows.length - 1] === '') rows.pop();
  return rows;
}

let work, server, browser, closeBrowser;

// The native headless run of the same thing: its shots by name and its report.
function headless(args, script, time = kTime) {
  let stderr = '';
  let code = 0;
  try {
    execFileSync(pcxview, args, {
      cwd: work, encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, PCXVIEW_DISPLAY: 'headless', PCXVIEW_TIME: time, PCXVIEW_SCRIPT: script },
    });
  } catch (error) {
    code = error.status;
    stderr = error.stderr;
  }
  return { code, report: stderr.split('\n').map((row) => row.trimEnd()).filter((row, i, all) => i < all.length - 1 || row) };
}

// The time of day (kTime plus a few hundredths) at which the headless run's first
// frame is the given picture; else null, with first.png the headless frame
// closest to it.
function matchingTime(args, rgb) {
  const wanted = rgbHash(rgb);
  let closest = null, fewest = Infinity;
  for (let hundredths = 0; hundredths <= kLatestHundredths; ++hundredths) {
    const [h, m, sec] = kTime.split(':').map(Number);
    const total = ((h * 60 + m) * 60 + sec) * 100 + hundredths;
    const two = (n) => String(n).padStart(2, '0');
    const time = `${two(Math.floor(total / 360000))}:${two(Math.floor(total / 6000) % 60)}:` +
                 `${two(Math.floor(total / 100) % 60)}.${two(total % 100)}`;
    headless(args, 'shot:first.png Esc', time);
    const shot = readPng(path.join(work, 'first.png')).rgb;
    if (rgbHash(shot) === wanted) return time;
    let differing = 0;
    for (let i = 0; i < shot.length; ++i) if (shot[i] !== rgb[i]) ++differing;
    if (differing < fewest) [closest, fewest] = [time, differing];
  }
  headless(args, 'shot:first.png Esc', closest);
  return null;
}

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'pcxview-web-test-'));
  for (const name of readdirSync(siteDir)) if (name.endsWith('.pcx')) copyFileSync(path.join(siteDir, name), path.join(work, name));
  for (const name of kRefused) copyFileSync(path.join(here, '../imagefiles/data', name), path.join(work, name));
  copyFileSync(path.join(here, 'data', kShown), path.join(work, kShown));
  server = await serve(siteDir);
  ({ browser, close: closeBrowser } = await launch({ width: 800, height: 600 }));
});

after(async () => {
  await closeBrowser?.();
  await server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A new page in a browser context of its own (no service worker or cache of
// another test's), in a browser whose language is `language`, and the uncaught
// errors of its scripts as they come.
async function pageWithErrors({ language = 'fr-FR' } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('close', () => context.close().catch(() => {}));
  await page.evaluateOnNewDocument((tag) => {
    Object.defineProperty(Navigator.prototype, 'language', { get: () => tag });
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => [tag] });
  }, language);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return { page, errors };
}

// A page whose presents are recorded: the first graphics frame as the canvas
// holds it (read back at 1:1), and a hash of every picture put on it. With
// lateFrames, that many of the page's animation frames (all of them when -1)
// come a display frame late, as on a loaded machine or a 30 Hz display. With
// background, the page starts as in a hidden tab: no animation frames until
// window.showTab() makes it visible.
async function openPage(query, { width = 800, height = 600, touch = false, language, lateFrames = 0,
                                 background = false, keyAt = null } = {}) {
  const { page, errors } = await pageWithErrors({ language });
  await page.setViewport({ width, height, ...(touch ? { hasTouch: true, isMobile: true, deviceScaleFactor: 2 } : {}) });
  // The display is a 60 Hz one whatever the machine's load: each animation
  // frame the browser gives is the next 60th of a second, as the page measures
  // the refresh rate from the frames' times. (A loaded machine gives frames
  // late; the page would then rightly take the display for a slower one.)
  await page.evaluateOnNewDocument(() => {
    const request = window.requestAnimationFrame.bind(window);
    let frame = 0, last = null;
    window.requestAnimationFrame = (callback) => request((time) => {
      if (time !== last) {
        last = time;
        ++frame;
      }
      callback(frame * 1000 / 60);
    });
  });
  if (background) {
    await page.evaluateOnNewDocument(() => {
      const request = window.requestAnimationFrame.bind(window);
      let held = [];
      Object.defineProperty(Document.prototype, 'visibilityState', { get: () => (held ? 'hidden' : 'visible') });
      window.requestAnimationFrame = (callback) => (held ? held.push(callback) : request(callback));
      window.showTab = () => {
        const waiting = held;
        held = null;
        document.dispatchEvent(new Event('visibilitychange'));
        for (const callback of waiting) request(callback);
      };
    });
  }
  if (lateFrames !== 0) {
    await page.evaluateOnNewDocument((late) => {
      const request = window.requestAnimationFrame.bind(window);
      let left = late;
      window.requestAnimationFrame = (callback) =>
        (late < 0 || left-- > 0) ? request(() => request(callback)) : request(callback);
    }, lateFrames);
  }
  await page.evaluateOnNewDocument((keyAt) => {
    const hash = (bytes) => {
      let h = 2166136261;
      for (let i = 0; i < bytes.length; i += 4) {
        h = Math.imul(h ^ bytes[i], 16777619);
        h = Math.imul(h ^ bytes[i + 1], 16777619);
        h = Math.imul(h ^ bytes[i + 2], 16777619);
      }
      return h >>> 0;
    };
    window.readCanvas = (canvas, width, height) => {
      const kx = canvas.width / width, ky = canvas.height / height;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = new Array(width * height * 3);
      let uneven = 0;
      for (let y = 0; y < canvas.height; ++y) {
        for (let x = 0; x < canvas.width; ++x) {
          const at = (y * canvas.width + x) * 4;
          const corner = ((y - y % ky) * canvas.width + (x - x % kx)) * 4;
          if (data[at] !== data[corner] || data[at + 1] !== data[corner + 1] || data[at + 2] !== data[corner + 2]) ++uneven;
        }
      }
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const at = (y * ky * canvas.width + x * kx) * 4;
          rgb.splice((y * width + x) * 3, 3, data[at], data[at + 1], data[at + 2]);
        }
      }
      return { kx, ky, uneven, rgb };
    };
    // What the canvas shows now, at the picture's own size, hashed as rgbHash does.
    window.canvasHash = () => {
      const last = window.presents.at(-1);
      if (!last) return null;
      const { rgb } = window.readCanvas(document.getElementById('display'), last.width, last.height);
      let h = 2166136261;
      for (const v of rgb) h = Math.imul(h ^ v, 16777619);
      return h >>> 0;
    };
    window.presents = [];
    window.pcxviewOnPresent = (canvas, rgba, width, height) => {
      if (!window.firstGraphics && width === 320) window.firstGraphics = window.readCanvas(canvas, width, height);
      window.presents.push({ width, height, hash: hash(rgba) });
      // A key typed right after the given present, however late the test's
      // own polling would see it.
      if (keyAt && window.presents.length === keyAt.presents) {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: keyAt.key, code: keyAt.code, bubbles: true }));
      }
    };
  }, keyAt);
  await page.goto(server.url + query);
  return { page, errors };
}

// The canvas now, read back at the picture's own size.
async function canvasNow(page) {
  return page.evaluate(() => {
    const { width, height } = window.presents.at(-1);
    return { ...window.readCanvas(document.getElementById('display'), width, height), width, height };
  });
}

// Pictures as RGB bytes of `width` pixels per row: on a difference, how many
// pixels differ and the first one.
function assertSamePicture(actual, expected, width, label) {
  assert.equal(actual.length, expected.length, `${label}: size`);
  let count = 0, first = -1;
  for (let i = 0; i < expected.length; i += 3) {
    if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2]) {
      if (first < 0) first = i / 3;
      ++count;
    }
  }
  if (count > 0) {
    const at = first * 3;
    assert.fail(`${label}: ${count} pixels differ, the first at (${first % width}, ${Math.floor(first / width)}): ` +
                `${actual.slice(at, at + 3)} instead of ${Array.from(expected.slice(at, at + 3))}`);
  }
}

function rgbHash(rgb) {
  let h = 2166136261;
  for (const v of rgb) h = Math.imul(h ^ v, 16777619);
  return h >>> 0;
}

function shotHash(file) {
  return rgbHash(readPng(file).rgb);
}

async function waitFor(page, predicate, arg) {
  await page.waitForFunction(predicate, { timeout: kTimeoutMs, polling: 20 }, arg);
}

async function ended(page) {
  await waitFor(page, () => window.pcxview.state === 'ended');
  return page.evaluate(() => ({
    exitCode: window.pcxview.exitCode,
    status: document.getElementById('status').textContent,
    cells: Array.from(window.pcxview.textCells),
    again: !document.getElementById('again').hidden,
  }));
}

test('the first frame is the headless first frame, pixel for pixel, and the page has focus', async () => {
  const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`);
  await waitFor(page, () => window.firstGraphics);
  const first = await page.evaluate(() => window.firstGraphics);
  assert.equal(first.uneven, 0, 'each picture pixel is a block of one colour (nearest stage)');
  assert.ok(first.kx >= 1 && first.ky >= 1);
  matchingTime(['plasma.pcx'], first.rgb);
  const expected = readPng(path.join(work, 'first.png'));
  assert.deepEqual([expected.width, expected.height], [320, 200]);
  assertSamePicture(first.rgb, expected.rgb, 320, 'first frame');
  const focus = await page.evaluate(() => ({ has: document.hasFocus(), id: document.activeElement?.id }));
  assert.deepEqual(focus, { has: true, id: 'display' });
  assert.deepEqual(errors, []);
  await page.close();
});

// The hashes of the headless run's first `count` frames of plasma.pcx.
function headlessMotion(time, count) {
  const shots = [];
  for (let i = 0; i < count; ++i) shots.push(`shot:f${i}.png`, 'wait:1');
  headless(['plasma.pcx'], shots.join(' ') + ' Esc', time);
  return Array.from({ length: count }, (_, i) => shotHash(path.join(work, `f${i}.png`)));
}

test('frames are shown once each in order; F1 shows the help page, a key returns, Space re-seeds, Esc ends', async () => {
  // Space comes with the 30th picture.
  const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`,
                                          { keyAt: { presents: 30, key: ' ', code: 'Space' } });
  await waitFor(page, (n) => window.presents.length >= n, kFrames);
  const time = matchingTime(['plasma.pcx'], await page.evaluate(() => window.firstGraphics.rgb));
  assert.ok(time, 'a headless run shows the same first frame');
  const motion = headlessMotion(time, kFrames);
  headless(['plasma.pcx'], 'F1 wait:1 shot:help.png Esc wait:1 Esc', time);
  const help = readPng(path.join(work, 'help.png'));
  const seen = await page.evaluate(() => window.presents.map((p) => p.hash));
  // Until Space took effect the page showed exactly the headless frames, none
  // skipped or repeated; from then on a new motion.
  let same = 0;
  while (same < kFrames && seen[same] === motion[same]) ++same;
  assert.ok(same >= 30, `the first ${same} frames match the headless run`);
  assert.ok(same < kFrames - 20, 'Space changed the motion');
  for (let i = same; i < kFrames; ++i) assert.notEqual(seen[i], motion[i], `frame ${i} after Space`);
  for (let i = same + 1; i < kFrames; ++i) assert.notEqual(seen[i], seen[i - 1], `the picture moves at frame ${i}`);

  await page.keyboard.press('F1');
  const helpHash = rgbHash(help.rgb);
  await page.waitForFunction((expected) => window.canvasHash() === expected, { timeout: kTimeoutMs, polling: 100 }, helpHash);
  const helpCount = await page.evaluate(() => window.presents.length);
  await page.keyboard.press('KeyA');
  await waitFor(page, (n) => window.presents.length > n + 5, helpCount);
  const afterHelp = await canvasNow(page);
  assert.notEqual(rgbHash(afterHelp.rgb), helpHash, 'a key leaves the help page');

  await page.keyboard.press('Escape');
  const end = await ended(page);
  assert.equal(end.exitCode, 0);
  assert.equal(end.status, 'Programme terminé, code de sortie 0 : fin normale.');
  assert.equal(await page.evaluate(() => document.title), 'pcxview – plasma.pcx');
  assert.ok(end.again, 'the page offers to start again');
  const final = await canvasNow(page);
  assert.deepEqual([final.width, final.height], [720, 400], 'the final screen is the text mode');

  // Starting again runs the same picture from the start.
  await page.evaluate(() => { window.firstGraphics = null; });
  await page.click('#again');
  await waitFor(page, () => window.firstGraphics && window.pcxview.runs === 2 && window.pcxview.state === 'running');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'display', 'the canvas has the keys again');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a page started in a background tab measures the refresh rate once shown, and shows each frame once', async () => {
  const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`, { background: true });
  await waitFor(page, () => window.pcxview.state === 'running' && window.pcxview.refreshHz === 0);
  await page.evaluate(() => window.showTab());
  await waitFor(page, () => window.pcxview.refreshHz > 0 && window.presents.length >= 40);
  const measured = await page.evaluate(() => window.pcxview.refreshHz);
  assert.ok(measured >= 50 && measured <= 75, `${measured} Hz measured once shown`);
  // Once the rate is known again the retrace is the animation frame: from the
  // last 20 presents, each one frame on from the one before.
  const time = matchingTime(['plasma.pcx'], await page.evaluate(() => window.firstGraphics.rgb));
  assert.ok(time, 'a headless run shows the same first frame');
  const seen = (await page.evaluate(() => window.presents.map((p) => p.hash))).slice(-20);
  const motion = headlessMotion(time, 400);
  const at = seen.map((hash) => motion.indexOf(hash));
  assert.deepEqual(at.slice(1).map((i, n) => i - at[n]), Array(19).fill(1), `one frame on each time: ${at}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('animation frames that come late while the page loads still show each frame once; at 30 Hz the motion keeps its pace', async () => {
  const cases = [
    // The first animation frames, while the program compiles and starts, each a frame late.
    { label: 'a loaded start', lateFrames: 20, hz: [50, 75], eachOnce: true },
    // Every animation frame a frame late: the VGA's 70 Hz on the page's clock, the newest picture at each.
    { label: 'a 30 Hz display', lateFrames: -1, hz: [25, 35], eachOnce: false },
  ];
  for (const { label, lateFrames, hz, eachOnce } of cases) {
    const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`, { lateFrames });
    await waitFor(page, () => window.pcxview.refreshHz > 0 && window.presents.length >= 60);
    const measured = await page.evaluate(() => window.pcxview.refreshHz);
    assert.ok(measured >= hz[0] && measured <= hz[1], `${label}: ${measured} Hz measured`);
    const time = matchingTime(['plasma.pcx'], await page.evaluate(() => window.firstGraphics.rgb));
    assert.ok(time, `${label}: a headless run shows the same first frame`);
    const seen = (await page.evaluate(() => window.presents.map((p) => p.hash))).slice(0, 60);
    const motion = headlessMotion(time, 200);
    const at = seen.map((hash) => motion.indexOf(hash));
    assert.ok(at.every((i, n) => i >= 0 && (n === 0 || i > at[n - 1])), `${label}: the headless frames in order: ${at}`);
    if (eachOnce) {
      assert.deepEqual(at, seen.map((_, n) => n), `${label}: none skipped`);
    } else {
      // After the measured second, 70 frames a second shown 30 times a second.
      const skipped = at.at(-1) - at.length + 1;
      assert.ok(skipped > 10, `${label}: ${skipped} frames skipped to keep the pace`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a run replaced by a new one, running or ended, leaves its instance to the collector', async () => {
  const { page, errors } = await pageWithErrors();
  await page.evaluateOnNewDocument(() => {
    window.instances = [];
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async (...args) => {
      const result = await instantiate(...args);
      window.instances.push(new WeakRef(result.instance ?? result));
      return result;
    };
  });
  await page.goto(`${server.url}?file=plasma.pcx&time=${kTime}`);
  const runs = () => page.evaluate(() => window.pcxview.runs);
  const running = (n) => waitFor(page, (r) => window.pcxview.runs > r && window.pcxview.state === 'running' &&
                                               window.pcxview.frames > 0, n);
  await running(0);
  for (let i = 0; i < 4; ++i) {
    // Replaced while it runs, then after it ended.
    let before = await runs();
    await page.evaluate(() => document.getElementById('again').click());
    await running(before);
    await page.keyboard.press('Escape');
    await ended(page);
    before = await runs();
    await page.keyboard.press('Enter');
    await running(before);
  }
  assert.equal(await runs(), 9);
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  const alive = await page.evaluate(() => window.instances.filter((ref) => ref.deref()).length);
  assert.equal(alive, 1, 'only the current run keeps its instance');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a fault inside the running program stops the run with a report, and it can start again', async () => {
  const { page } = await openPage(`?file=plasma.pcx&time=${kTime}`);
  await waitFor(page, () => window.presents.length > 5);
  // The next picture the program hands over fails to be copied: an exception
  // thrown through the program's own stack, as a trap would be. (A script of
  // the page's own: Chromium mutes errors of code injected by the test.)
  await page.addScriptTag({ content: `
    const set = Uint8ClampedArray.prototype.set;
    let faultOnce = true;
    Uint8ClampedArray.prototype.set = function (...args) {
      if (faultOnce) {
        faultOnce = false;
        throw new Error('injected fault');
      }
      return set.apply(this, args);
    };` });
  await waitFor(page, () => window.pcxview.state === 'failed');
  const shown = await page.evaluate(() => ({
    status: document.getElementById('status').textContent, again: !document.getElementById('again').hidden }));
  assert.match(shown.status, /^Erreur : .*injected fault/);
  assert.ok(shown.again, 'the page offers to start again');
  const runs = await page.evaluate(() => window.pcxview.runs);
  await page.keyboard.press('Enter');
  await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.state === 'running' &&
                             window.presents.length > 0, runs);
  await page.close();
});

test('a name typed at the prompt is converted to code page 437 and reported as on the command line', async () => {
  const expected = headless([], 'type:tést Enter');
  headless([], 'wait:1 shot:prompt.png Esc');
  const prompt = rgbHash(readPng(path.join(work, 'prompt.png')).rgb);
  const { page, errors } = await openPage('');
  await waitFor(page, () => window.presents.length > 0 && window.presents.at(-1).width === 720);
  // The prompt in 9-dot cells as the headless front end draws it, cursor shown;
  // then the cursor blinks off and on again.
  const hashIs = (wanted) => page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 10 }, wanted);
  await hashIs(prompt);
  await page.waitForFunction((h) => window.canvasHash() !== h, { timeout: kTimeoutMs, polling: 10 }, prompt);
  await hashIs(prompt);
  // Keys the browser would act on stay with the page (the editor ignores these two).
  await page.keyboard.press('Tab');
  await page.keyboard.press('PageDown');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'display', 'Tab did not move the focus');
  // As a French keyboard sends them: é is the key of the 2, whatever the
  // browser's own layout would make of it.
  const session = await page.createCDPSession();
  for (const [key, code, keyCode] of [['t', 'KeyT', 84], ['é', 'Digit2', 50], ['s', 'KeyS', 83], ['t', 'KeyT', 84]]) {
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key, unmodifiedText: key,
                                                   windowsVirtualKeyCode: keyCode });
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
  }
  await page.keyboard.press('Enter');
  const end = await ended(page);
  assert.equal(end.exitCode, expected.code);
  assert.equal(end.exitCode, 2);
  const rows = textRows(end.cells);
  assert.deepEqual(rows, expected.report);
  const cells = end.cells.filter((_, i) => i % 2 === 0);
  const name = [0x74, 0x82, 0x73, 0x74, 0x2E, 0x70, 0x63, 0x78];  // "tést.pcx" in code page 437
  const at = cells.findIndex((_, i) => name.every((b, j) => cells[i + j] === b));
  assert.ok(at >= 0, 'the report names t\\x82st.pcx');
  const final = await canvasNow(page);
  assert.deepEqual([final.width, final.height], [720, 400]);
  assert.ok(final.rgb.some((v) => v !== 0), 'the report is on the canvas');
  assert.deepEqual(errors, []);
  await page.close();
});

// The page's folders are not a file system of the browser's: a name in a folder
// that is not there, or above the current one, fails as on the command line.
test('a typed name with folders that are not there is refused as on the command line', async () => {
  const cases = [
    { typed: 'nodir\\absent.pcx', code: 3 },  // path not found
    { typed: '..\\absent.pcx', code: 2 },     // file not found
  ];
  for (const { typed, code } of cases) {
    const expected = headless([], `type:${typed} Enter`);
    assert.equal(expected.code, code, `${typed}: the headless run`);
    const { page, errors } = await openPage('');
    await waitFor(page, () => window.pcxview.prompt);
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    const end = await ended(page);
    assert.equal(end.exitCode, code, typed);
    assert.deepEqual(textRows(end.cells), expected.report, typed);
    assert.deepEqual(errors, [], typed);
    await page.close();
  }
});

test('a file given through the file chooser is shown or refused as on the command line', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  for (const name of kRefused) {
    const expected = headless([name], 'Esc');
    const runs = await page.evaluate(() => window.pcxview.runs);
    const chooser = await page.$('#chooser');
    await chooser.uploadFile(path.join(work, name));
    await waitFor(page, (n) => window.pcxview.runs > n, runs);
    const end = await ended(page);
    assert.equal(end.exitCode, expected.code, name);
    assert.deepEqual(textRows(end.cells), expected.report, name);
  }
  await page.evaluate(() => { window.firstGraphics = null; });
  const chooser = await page.$('#chooser');
  await chooser.uploadFile(path.join(work, kShown));
  await waitFor(page, () => window.firstGraphics);
  const first = await page.evaluate(() => window.firstGraphics);
  assert.ok(matchingTime([kShown], first.rgb), `${kShown} is shown as the headless run shows it`);
  assert.equal(await page.evaluate(() => window.pcxview.state), 'running');
  assert.deepEqual(errors, []);
  await page.close();
});

test('files dropped on the page join the pictures; with several the prompt asks which', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  const runs = await page.evaluate(() => window.pcxview.runs);
  const bytes = (name) => Array.from(readFileSync(path.join(work, name)));
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, data] of files) transfer.items.add(new File([new Uint8Array(data)], name));
    const target = document.getElementById('screen');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [['mysha.pcx', bytes(kShown)], [kRefused[0], bytes(kRefused[0])]]);
  await waitFor(page, (n) => window.pcxview.runs > n && window.presents.at(-1)?.width === 720, runs);
  await page.evaluate(() => { window.firstGraphics = null; });
  await page.keyboard.type('mysha');  // the prompt's field holds 13 characters
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.firstGraphics);
  assert.ok(matchingTime([kShown], await page.evaluate(() => window.firstGraphics.rgb)), `${kShown} typed at the prompt is shown`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a dropped name that is not a plain file name, or that cannot be read, is reported and left out', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  const drop = (names) => page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const name of list) transfer.items.add(new File([new Uint8Array(16)], name));
    const target = document.getElementById('screen');
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, names);
  // A folder dropped is a File whose bytes cannot be read.
  await page.evaluate(() => {
    const read = File.prototype.arrayBuffer;
    File.prototype.arrayBuffer = function () {
      return this.name === 'dossier.pcx' ? Promise.reject(new DOMException('gone', 'NotFoundError')) : read.call(this);
    };
  });
  const runs = await page.evaluate(() => window.pcxview.runs);
  // A name the program would never find: without a dot (it looks for the name
  // with ".pcx" added), with a NUL (where its name ends), longer than its 255.
  const long = 'x'.repeat(252) + '.pcx';
  await drop(['a/b.pcx', 'a\\b.pcx', '', '..', 'CON', 'nul.pcx', 'Lpt1.txt', long, 'x'.repeat(251), 'a\0b.pcx',
              'dossier.pcx']);
  await waitFor(page, () => document.getElementById('status').textContent.startsWith('Nom refusé'));
  assert.equal(await page.evaluate(() => document.getElementById('status').textContent),
               'Nom refusé : « a/b.pcx » (séparateur de dossier), « a\\b.pcx » (séparateur de dossier), ' +
               '«  » (pas un nom de fichier), « .. » (pas un nom de fichier), « CON » (nom de périphérique DOS), ' +
               '« nul.pcx » (nom de périphérique DOS), « Lpt1.txt » (nom de périphérique DOS), ' +
               `« ${long} » (trop long), « ${'x'.repeat(251)} » (sans point, le programme chercherait « .pcx » en plus), ` +
               '« a\0b.pcx » (caractère de contrôle) ; Lecture impossible : « dossier.pcx »');
  assert.equal(await page.evaluate(() => window.pcxview.runs), runs, 'nothing readable: the run goes on');
  // A readable one among them runs.
  const expected = headless([kRefused[0]], 'Esc');
  await page.evaluate((name, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    transfer.items.add(new File([new Uint8Array(1)], 'x/y.pcx'));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, kRefused[0], Array.from(readFileSync(path.join(work, kRefused[0]))));
  await waitFor(page, (n) => window.pcxview.runs > n, runs);
  const end = await ended(page);
  assert.equal(end.exitCode, expected.code);
  assert.deepEqual(textRows(end.cells), expected.report);
  // Dropped beside the screen (on the bar) a file is taken as well, not left to
  // the browser, which would open it in place of the page.
  const taken = await page.evaluate((name, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    const bar = document.getElementById('status');
    const init = { dataTransfer: transfer, bubbles: true, cancelable: true };
    const over = bar.dispatchEvent(new DragEvent('dragover', init));
    const drop = bar.dispatchEvent(new DragEvent('drop', init));
    return { over, drop };
  }, kRefused[0], Array.from(readFileSync(path.join(work, kRefused[0]))));
  assert.deepEqual(taken, { over: false, drop: false }, 'the page cancels the browser\'s own handling');
  await waitFor(page, (n) => window.pcxview.runs > n + 1, runs);
  assert.deepEqual(textRows((await ended(page)).cells), expected.report);
  assert.deepEqual(errors, []);
  await page.close();
});

// Drops files on the page's screen: [name, bytes] pairs, or [name, size] for
// that many bytes made in the page.
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, data] of list) {
      transfer.items.add(new File([typeof data === 'number' ? new Uint8Array(data).fill(7) : new Uint8Array(data)], name));
    }
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
}

test('a dropped name the prompt cannot hold gets a DOS short name, which the status line gives and the prompt opens', async () => {
  const mysha = Array.from(readFileSync(path.join(work, kShown)));
  const cases = [
    ['vacances-ete-2024.pcx', 'VACANC~1.PCX'],
    ['vacances-ete-2025.pcx', 'VACANC~2.PCX'],   // the first one free
    ['mon image.pcx', null],                      // 13 characters: typed as it is
    ['été à la plage.pcx', 'ÉTÉ_LA~1.PCX'],       // À is not in code page 437
    ['日本の写真.pcx', '_____~1.PCX'],            // short, but not a name the prompt can type
    ['a.b.c.d.e.f.g.pcx', 'ABCDEF~1.PCX'],        // the dots before the last one dropped
    ['plan.jpeg-lg', null],
    ['plan-du-quartier.jpeg-large', 'PLAN-D~1.JPE'],
  ];
  for (const language of ['fr-FR', 'en-GB']) {
    const { page, errors } = await openPage(`?time=${kTime}`, { language });
    await waitFor(page, () => window.pcxview.state === 'running');
    const runs = await page.evaluate(() => window.pcxview.runs);
    await dropFiles(page, cases.map(([name]) => [name, mysha]));
    await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.prompt, runs);
    const status = await page.evaluate(() => document.getElementById('status').textContent);
    const french = language === 'fr-FR';
    const each = cases.map(([name, short]) => (short ? (french ? `${short} pour « ${name} »` : `${short} for “${name}”`) : name));
    assert.equal(status, `pcxview ; ${french ? 'À taper à l’invite : ' : 'To type at the prompt: '}${each.join(', ')}`, language);
    if (french) {
      await page.evaluate(() => { window.firstGraphics = null; });
      await page.click('#display');
      await page.keyboard.type('vacanc~1.pcx');
      await page.keyboard.press('Enter');
      await waitFor(page, () => window.firstGraphics);
      assert.ok(matchingTime([kShown], await page.evaluate(() => window.firstGraphics.rgb)), 'VACANC~1.PCX opens the long-named file');
      assert.equal(await page.evaluate(() => document.title), 'pcxview – vacanc~1.pcx');
      // Dropped alone, it runs under its own name, which the title and the status line give.
      await dropFiles(page, [[cases[0][0], mysha]]);
      await waitFor(page, (name) => document.title === `pcxview – ${name}` && window.pcxview.firstFrameAt !== null &&
                                    document.getElementById('status').textContent.startsWith(document.title + ' ; '), cases[0][0]);
    }
    assert.deepEqual(errors, [], language);
    await page.close();
  }
});

test('the page keeps only the latest drop\'s files, 32 MB at most, and 40 drops of 10 MB do not make it hold more', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  const mysha = Array.from(readFileSync(path.join(work, kShown)));
  // Two drops: the second one's files alone are there to type.
  let runs = await page.evaluate(() => window.pcxview.runs);
  await dropFiles(page, [['first.pcx', mysha], ['second.pcx', mysha]]);
  await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.prompt, runs);
  runs = await page.evaluate(() => window.pcxview.runs);
  await dropFiles(page, [['third.pcx', mysha], ['fourth.pcx', mysha]]);
  await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.prompt, runs);
  await page.click('#display');
  await page.keyboard.type('first');
  await page.keyboard.press('Enter');
  const end = await ended(page);
  assert.equal(end.exitCode, 2, 'first.pcx of the drop before is gone');
  // One drop of five 10 MB files: three fit in 32 MB, the other two are refused.
  const tenMb = 10 << 20;
  runs = await page.evaluate(() => window.pcxview.runs);
  await dropFiles(page, [1, 2, 3, 4, 5].map((n) => [`big${n}.pcx`, tenMb]));
  await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.prompt, runs);
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  assert.equal(status, 'pcxview ; À taper à l’invite : big1.pcx, big2.pcx, big3.pcx ; Nom refusé : ' +
                       '« big4.pcx » (au-delà des 32 Mo que la page garde), « big5.pcx » (au-delà des 32 Mo que la page garde)');
  assert.equal(await page.evaluate(() => window.pcxview.keptBytes), 3 * tenMb);
  // 40 drops of one 10 MB file each: the page keeps one, and its heap does not grow.
  const session = await page.createCDPSession();
  const heap = async () => {
    await session.send('HeapProfiler.collectGarbage');
    const usage = await session.send('Runtime.getHeapUsage');
    return usage.usedSize + (usage.backingStorageSize ?? 0);
  };
  const held = [];
  for (let i = 0; i < 40; ++i) {
    runs = await page.evaluate(() => window.pcxview.runs);
    await dropFiles(page, [[`drop${i}.pcx`, tenMb]]);
    await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.state === 'ended', runs);
    assert.equal(await page.evaluate(() => window.pcxview.keptBytes), tenMb, `drop ${i}`);
    if (i === 4 || i === 39) held.push(await heap());
  }
  assert.ok(held[1] < held[0] + tenMb, `the heap after 40 drops (${held[1]} bytes) is that after 5 (${held[0]})`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a file dropped while the program still loads is the one it starts with', async () => {
  const { page, errors } = await pageWithErrors();
  // The program's download is held until the file is dropped.
  await page.setRequestInterception(true);
  let held = null;
  const wasmRequested = new Promise((resolve) => page.on('request', (request) => {
    if (request.url().endsWith('/pcxview.wasm') && !held) {
      held = request;
      resolve();
    } else {
      request.continue();
    }
  }));
  await page.goto(`${server.url}?file=plasma.pcx&time=${kTime}`, { waitUntil: 'domcontentloaded' });
  await wasmRequested;
  assert.equal(await page.evaluate(() => window.pcxview.state), 'loading');
  const expected = headless([kRefused[0]], 'Esc');
  await page.evaluate((name, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, kRefused[0], Array.from(readFileSync(path.join(work, kRefused[0]))));
  // The page has read the dropped bytes well before this.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 250)));
  await held.continue();
  const end = await ended(page);
  assert.equal(await page.evaluate(() => window.pcxview.runs), 1, 'one run, of the file dropped');
  assert.equal(end.exitCode, expected.code);
  assert.deepEqual(textRows(end.cells), expected.report);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a dropped file named like an option is read as a file, as after "--"', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  for (const name of ['-h.pcx', '--help.pcx', '--version.pcx', '--.pcx', '-.']) {
    copyFileSync(path.join(work, kRefused[0]), path.join(work, name));
    const expected = headless(['--', name], 'Esc');
    const runs = await page.evaluate(() => window.pcxview.runs);
    await page.evaluate((name, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], name));
      document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, Array.from(readFileSync(path.join(work, name))));
    await waitFor(page, (n) => window.pcxview.runs > n, runs);
    const end = await ended(page);
    assert.equal(end.exitCode, expected.code, name);
    assert.notEqual(end.exitCode, 0, `${name} is read as a picture and refused`);
    assert.deepEqual(textRows(end.cells), expected.report, name);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the canvas keeps 4:3, centred, in a wide and a tall viewport; F11 toggles full screen', async () => {
  for (const [width, height] of [[1400, 500], [500, 1100]]) {
    const { page } = await openPage(`?file=mire.pcx&time=${kTime}`, { width, height });
    await waitFor(page, () => window.presents.length > 0);
    const box = await page.evaluate(() => {
      const c = document.getElementById('display').getBoundingClientRect();
      const s = document.getElementById('screen').getBoundingClientRect();
      return { c: [c.left, c.top, c.width, c.height], s: [s.left, s.top, s.width, s.height] };
    });
    const [cx, cy, cw, ch] = box.c, [sx, sy, sw, sh] = box.s;
    assert.ok(Math.abs(cw * 3 - ch * 4) <= 4, `4:3 at ${width}x${height}: ${cw}x${ch}`);
    assert.ok(cw <= sw && ch <= sh && (Math.abs(cw - sw) <= 1 || Math.abs(ch - sh) <= 1), 'as large as fits');
    assert.ok(Math.abs(cx - sx - (sw - cw) / 2) <= 1 && Math.abs(cy - sy - (sh - ch) / 2) <= 1, 'centred');
    // F11 is the page's: the display alone fills the screen, still 4:3, and back.
    await page.keyboard.press('F11');
    await waitFor(page, () => document.fullscreenElement?.id === 'screen');
    await waitFor(page, () => {
      const c = document.getElementById('display').getBoundingClientRect();
      return Math.abs(c.width * 3 - c.height * 4) <= 4 &&
          (Math.abs(c.width - window.innerWidth) <= 1 || Math.abs(c.height - window.innerHeight) <= 1);
    });
    await page.keyboard.press('F11');
    await waitFor(page, () => document.fullscreenElement === null);
    await page.close();
  }
});

test('the canvas holds the picture at its own size where the browser enlarges it two device pixels or more, else a whole factor of it', async () => {
  // Graphics (mire.pcx) and the prompt's text mode (720x400).
  for (const [query, pictureWidth, pictureHeight] of [[`?file=mire.pcx&time=${kTime}`, 320, 200], [`?time=${kTime}`, 720, 400]]) {
    const { page, errors } = await openPage(query, { width: 800, height: 600 });
    await waitFor(page, (w) => window.presents.at(-1)?.width === w, pictureWidth);
    for (const [width, height, ratio] of [[1000, 400, 1], [1000, 400, 2.5], [301, 900, 1.5], [800, 600, 1], [1600, 1200, 1]]) {
      await page.setViewport({ width, height, deviceScaleFactor: ratio });
      await waitFor(page, ([pw, ph]) => {
        const c = document.getElementById('display');
        const { width: w, height: h } = c.getBoundingClientRect();
        if (Math.abs(w * 3 - h * 4) > 4 || c.width === 0) return false;
        const pixelated = getComputedStyle(c).imageRendering === 'pixelated';
        if (Math.min(w * devicePixelRatio / pw, h * devicePixelRatio / ph) >= 2) {
          return pixelated && c.width === pw && c.height === ph;
        }
        const fits = (css, backing, picture) => backing % picture === 0 &&
            (backing >= Math.round(css * devicePixelRatio) || backing === picture * 8) &&
            (backing === picture || backing - picture < css * devicePixelRatio);
        return !pixelated && fits(w, c.width, pw) && fits(h, c.height, ph);
      }, [pictureWidth, pictureHeight]);
      // What the canvas holds is the picture, pixel for pixel, either way.
      const shown = await page.evaluate(() => {
        const last = window.presents.at(-1);
        const { uneven } = window.readCanvas(document.getElementById('display'), last.width, last.height);
        return { uneven, same: window.canvasHash() === last.hash };
      });
      assert.deepEqual(shown, { uneven: 0, same: true }, `${width}x${height}@${ratio}: the picture last presented, in blocks`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// --- Touch, the prompt's field, the end and the page's words ---------------------

// The boxes of what the page shows as controls, in CSS pixels.
async function controls(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#keys button, #bar button, #bar label'))
      .filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden')
      .map((element) => {
        const box = element.getBoundingClientRect();
        return { label: element.textContent.trim(), code: element.dataset.code ?? null, width: box.width,
                 height: box.height, inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth + 0.5 &&
                                             box.bottom <= innerHeight + 0.5 };
      }));
}

async function assertLaidOutForTouch(page, label) {
  const shown = await controls(page);
  assert.ok(shown.length > 0, `${label}: controls shown`);
  for (const control of shown) {
    assert.ok(control.width >= 44 && control.height >= 44, `${label}: ${control.label} is ${control.width}x${control.height}`);
    assert.ok(control.inside, `${label}: ${control.label} is on the screen`);
  }
  const layout = await page.evaluate(() => {
    const status = document.getElementById('status');
    const c = document.getElementById('display').getBoundingClientRect();
    const s = document.getElementById('screen').getBoundingClientRect();
    return { whole: status.scrollWidth <= status.clientWidth && status.scrollHeight <= status.clientHeight + 1,
             c: [c.width, c.height], s: [s.width, s.height] };
  });
  assert.ok(layout.whole, `${label}: the status line is shown whole`);
  const [cw, ch] = layout.c, [sw, sh] = layout.s;
  assert.ok(Math.abs(cw * 3 - ch * 4) <= 4, `${label}: 4:3, ${cw}x${ch}`);
  assert.ok(Math.abs(cw - sw) <= 1 || Math.abs(ch - sh) <= 1, `${label}: as large as the screen box ${sw}x${sh}`);
  return shown;
}

const kPhone = [[390, 844], [844, 390]];

test('on a phone the touch keys do F1, a tap returns, Esc ends; controls are 44 px and the words follow the language', async () => {
  headless(['plasma.pcx'], 'F1 wait:1 shot:help.png Esc wait:1 Esc');
  const helpHash = shotHash(path.join(work, 'help.png'));
  for (const [[width, height], language] of [[kPhone[0], 'fr-FR'], [kPhone[1], 'en-GB']]) {
    const label = `${width}x${height} ${language}`;
    const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`, { width, height, touch: true, language });
    await waitFor(page, () => window.presents.length > 5);
    const shown = await assertLaidOutForTouch(page, label);
    const codes = shown.map((control) => control.code).filter(Boolean);
    assert.deepEqual(codes, ['F1', 'Space', 'Escape'], `${label}: the viewer's keys`);
    const labels = shown.map((control) => control.label);
    const english = language.startsWith('en');
    assert.ok(!labels.includes(english ? 'Start again' : 'Recommencer'), `${label}: no restart while it runs`);
    assert.ok(labels.includes(english ? 'Capture' : 'Capture') && labels.includes(english ? 'Full screen' : 'Plein écran'),
              `${label}: ${labels}`);

    await page.tap('#keys [data-code="F1"]');
    await page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 50 }, helpHash);
    const count = await page.evaluate(() => window.presents.length);
    await page.tap('#display');
    await waitFor(page, (n) => window.presents.length > n + 5, count);
    assert.notEqual(await page.evaluate(() => window.canvasHash()), helpHash, `${label}: a tap leaves the help page`);

    await page.tap('#keys [data-code="Escape"]');
    const end = await ended(page);
    assert.equal(end.exitCode, 0, label);
    assert.equal(end.status, english ? 'The program has ended, exit code 0: normal end.'
                                     : 'Programme terminé, code de sortie 0 : fin normale.', label);
    assert.ok(end.again, `${label}: the restart control`);
    assert.equal(await page.evaluate(() => document.documentElement.lang), english ? 'en' : 'fr');
    await assertLaidOutForTouch(page, `${label}, ended`);
    // The restart control starts the same picture again.
    const runs = await page.evaluate(() => window.pcxview.runs);
    await page.tap('#again');
    await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.state === 'running', runs);
    assert.deepEqual(errors, [], label);
    await page.close();
  }
});

// Types text into the focused field as a phone's keyboard does: a keydown that
// names no key (229), then the text as input, with no key of its own.
async function typeLikePhone(session, text) {
  for (const character of text) {
    await session.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Unidentified', code: '',
                                                   windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await session.send('Input.insertText', { text: character });
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Unidentified', code: '', windowsVirtualKeyCode: 229 });
  }
}

test('at the prompt on a phone a tap opens a text field; what its keyboard types reaches the program in code page 437', async () => {
  const expected = headless([], 'type:tést Enter');
  for (const [width, height] of kPhone) {
    const label = `${width}x${height}`;
    const { page, errors } = await openPage('', { width, height, touch: true });
    await waitFor(page, () => window.pcxview.prompt);
    const shown = await assertLaidOutForTouch(page, label);
    assert.deepEqual(shown.map((control) => control.code).filter(Boolean),
                     ['ArrowLeft', 'ArrowRight', 'Home', 'End', 'Delete', 'Insert', 'Escape'], `${label}: the prompt's keys`);
    await page.tap('#display');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'typing', `${label}: the field has the focus`);
    const field = await page.evaluate(() => {
      const f = document.getElementById('typing').getBoundingClientRect();
      const c = document.getElementById('display').getBoundingClientRect();
      return [f.left - c.left, f.top - c.top, f.width - c.width, f.height - c.height];
    });
    assert.deepEqual(field, [0, 0, 0, 0], `${label}: the field lies over the canvas`);
    const session = await page.createCDPSession();
    // "t", a mistyped "x" taken back as a phone's Backspace does (input only),
    // "é" composed from "e", then "st"; a touch key between them keeps the field.
    await typeLikePhone(session, 't');
    await typeLikePhone(session, 'x');
    await page.evaluate(() => document.execCommand('delete'));
    await session.send('Input.imeSetComposition', { text: 'e', selectionStart: 1, selectionEnd: 1 });
    await session.send('Input.imeSetComposition', { text: 'é', selectionStart: 1, selectionEnd: 1 });
    await session.send('Input.insertText', { text: 'é' });
    await page.tap('#keys [data-code="End"]');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'typing', `${label}: a touch key leaves the focus`);
    await typeLikePhone(session, 'st');
    await page.keyboard.press('Enter');
    const end = await ended(page);
    assert.equal(end.exitCode, expected.code, label);
    assert.deepEqual(textRows(end.cells), expected.report, label);
    const cells = end.cells.filter((_, i) => i % 2 === 0);
    const name = [0x74, 0x82, 0x73, 0x74, 0x2E, 0x70, 0x63, 0x78];  // "tést.pcx" in code page 437
    assert.ok(cells.some((_, i) => name.every((b, j) => cells[i + j] === b)), `${label}: the report names t\\x82st.pcx`);
    const after = await page.evaluate(() => ({ hidden: document.getElementById('typing').hidden,
                                               focus: document.activeElement?.id, prompt: window.pcxview.prompt }));
    assert.deepEqual(after, { hidden: true, focus: 'display', prompt: false }, `${label}: the field goes with the prompt`);
    assert.deepEqual(errors, [], label);
    await page.close();
  }
});

// Where the tests put the screenshots they take for a person to look at
// (PCXVIEW_WEB_SHOTS, a folder); none without it.
async function keepShot(page, name) {
  const folder = process.env.PCXVIEW_WEB_SHOTS;
  if (folder) await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

// The prompt as the headless front end draws it after `keys` (words of its
// script: type:TEXT, Home...).
function promptShot(keys) {
  headless([], `${keys} wait:1 shot:typed.png Esc`);
  return shotHash(path.join(work, 'typed.png'));
}

// What a phone's keyboard does in the focused field to go from one state of the
// word to the next, in three event orders. Gboard: one composition for the whole
// word, each letter an update of it (a real composition, through the browser's
// IME), committed at the end. SwiftKey: every letter commits, and the next one
// composes the word again from the text in the field. iOS: no composition, each
// letter an insertText and a correction an insertReplacementText of the letter.
const kKeyboards = {
  gboard: {
    async step(page, session, from, to) {
      await session.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Unidentified', code: '',
                                                     windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
      await session.send('Input.imeSetComposition', { text: to, selectionStart: to.length, selectionEnd: to.length });
      await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Unidentified', code: '', windowsVirtualKeyCode: 229 });
    },
    async end(page, session, word) { await session.send('Input.insertText', { text: word }); },
  },
  swiftkey: {
    async step(page, session, from, to) {
      await page.evaluate((word) => {
        const field = document.getElementById('typing');
        field.dispatchEvent(new CompositionEvent('compositionstart', { data: field.value.slice(1) }));
        field.dispatchEvent(new CompositionEvent('compositionupdate', { data: word }));
        field.value = ' ' + word;
        field.dispatchEvent(new InputEvent('input', { inputType: 'insertCompositionText', data: word, isComposing: true }));
        field.dispatchEvent(new CompositionEvent('compositionend', { data: word }));
      }, to);
    },
    async end() {},
  },
  ios: {
    async step(page, session, from, to) {
      await page.evaluate((before, word) => {
        const field = document.getElementById('typing');
        const replacing = word.length === before.length;
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Unidentified', keyCode: 229, bubbles: true }));
        field.value = ' ' + word;
        field.dispatchEvent(new InputEvent('input', { inputType: replacing ? 'insertReplacementText' : 'insertText',
                                                      data: word.at(-1), bubbles: true }));
      }, from, to);
    },
    async end() {},
  },
};

test('every letter a phone\'s keyboard types reaches the prompt at once, in each keyboard\'s event order', async () => {
  const states = ['t', 'te', 'té', 'tés', 'tést'];  // "e" corrected to "é"
  const expected = headless([], 'type:tést Enter');
  const shots = new Map(states.map((state) => [state, promptShot(`type:${state}`)]));
  for (const [keyboard, driver] of Object.entries(kKeyboards)) {
    const { page, errors } = await openPage('', { width: kPhone[0][0], height: kPhone[0][1], touch: true });
    await waitFor(page, () => window.pcxview.prompt);
    await page.tap('#display');
    const session = await page.createCDPSession();
    let before = '';
    for (const state of states) {
      await driver.step(page, session, before, state);
      before = state;
      // The program shows the word as it is now, before the word is done.
      await page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 10 }, shots.get(state));
      await keepShot(page, `typing-${keyboard}-${states.indexOf(state) + 1}`);
    }
    await driver.end(page, session, before);
    await page.keyboard.press('Enter');
    const end = await ended(page);
    assert.equal(end.exitCode, expected.code, keyboard);
    assert.deepEqual(textRows(end.cells), expected.report, `${keyboard}: tést typed once, nothing doubled`);
    assert.deepEqual(errors, [], keyboard);
    await page.close();
  }
});

test('a touch key keeps its place among the letters; a composition cancelled or left by the focus loses and doubles nothing', async () => {
  const compose = (session, text) => session.send('Input.imeSetComposition', { text, selectionStart: text.length,
                                                                              selectionEnd: text.length });
  const cases = [
    // Home tapped after "té" goes there: the "s" that follows overwrites the "t".
    { label: 'a touch key mid-word', keys: 'type:té Home type:s', act: async (page, session) => {
      await compose(session, 't');
      await compose(session, 'té');
      await page.tap('#keys [data-code="Home"]');
      await compose(session, 's');
      await session.send('Input.insertText', { text: 's' });
    } },
    // "xy" composed, then the composition cancelled: the field and the program lose it.
    { label: 'a cancelled composition', keys: 'type:ab', act: async (page, session) => {
      await compose(session, 'a');
      await session.send('Input.insertText', { text: 'a' });
      await compose(session, 'x');
      await compose(session, 'xy');
      await compose(session, '');
      await compose(session, 'b');
      await session.send('Input.insertText', { text: 'b' });
    } },
    // The field loses the focus mid-word and gets it back: the word stays typed, once.
    { label: 'the focus lost mid-word', keys: 'type:tést', act: async (page, session) => {
      await compose(session, 't');
      await compose(session, 'té');
      await page.evaluate(() => document.getElementById('typing').blur());
      await page.tap('#display');
      await compose(session, 's');
      await compose(session, 'st');
      await session.send('Input.insertText', { text: 'st' });
    } },
  ];
  for (const { label, keys, act } of cases) {
    const shot = promptShot(keys);
    const { page, errors } = await openPage('', { width: kPhone[0][0], height: kPhone[0][1], touch: true });
    await waitFor(page, () => window.pcxview.prompt);
    await page.tap('#display');
    const session = await page.createCDPSession();
    await act(page, session);
    await page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 10 }, shot)
        .catch(() => assert.fail(`${label}: the prompt is not the headless one after ${keys}`));
    assert.deepEqual(errors, [], label);
    await page.close();
  }
});

test('a dropped file named like the help sprite is kept apart: the next picture is shown with the real sprite', async () => {
  const { page, errors } = await openPage(`?time=${kTime}`);
  await waitFor(page, () => window.pcxview.state === 'running');
  const dropOne = (name, data) => page.evaluate((n, d) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(d)], n));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, data);
  let runs = await page.evaluate(() => window.pcxview.runs);
  await dropOne('F1_Aide.pcx', Array.from({ length: 10 }, (_, i) => i));
  await waitFor(page, (n) => window.pcxview.runs > n, runs);
  const first = await ended(page);
  assert.notEqual(first.exitCode, 0, 'the 10-byte file is refused');
  await page.evaluate(() => { window.firstGraphics = null; });
  runs = await page.evaluate(() => window.pcxview.runs);
  await dropOne(kShown, Array.from(readFileSync(path.join(work, kShown))));
  await waitFor(page, (n) => window.pcxview.runs > n && window.firstGraphics, runs);
  assert.ok(matchingTime([kShown], await page.evaluate(() => window.firstGraphics.rgb)),
            `${kShown} is shown as the headless run shows it, sprite included`);
  assert.equal(await page.evaluate(() => window.pcxview.state), 'running');
  assert.equal(await page.evaluate(() => document.title), `pcxview – ${kShown}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the demos come after the first frame, and a name typed at the prompt waits for them', async () => {
  for (const query of [`?file=plasma.pcx&time=${kTime}`, `?time=${kTime}`]) {
    const { page, errors } = await pageWithErrors();
    await page.setRequestInterception(true);
    const held = [];
    const asked = [];
    page.on('request', (request) => {
      const name = new URL(request.url()).pathname.slice(1);
      asked.push(name);
      if (name === 'mire.pcx' || name === 'paysage.pcx') held.push(request);
      else request.continue();
    });
    await page.goto(server.url + query);
    await waitFor(page, () => window.pcxview.frames > 0);
    const before = asked.filter((name) => name.endsWith('.pcx'));
    if (query.startsWith('?file')) {
      assert.deepEqual(before.slice(0, 2).sort(), ['F1_Aide.pcx', 'plasma.pcx'], 'the sprite and the picture asked for first');
      await waitFor(page, () => window.firstGraphics !== undefined || window.pcxview.firstFrameAt !== null);
    } else {
      // At the prompt, "mire" confirmed while mire.pcx is still on its way.
      await waitFor(page, () => window.pcxview.prompt);
      // Typed on a keyboard into the field a click on the screen gives the focus
      // to: each key once, as on the canvas.
      await page.click('#display');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'typing');
      await page.keyboard.type('mire');
      await page.keyboard.press('Enter');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
      assert.equal(await page.evaluate(() => window.pcxview.state), 'running', 'the program waits for the demos');
      while (held.length < 2) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
      for (const request of held) await request.continue();
      await waitFor(page, () => window.pcxview.firstFrameAt !== null);
      assert.equal(await page.evaluate(() => window.pcxview.state), 'running', 'mire.pcx is shown');
      assert.equal(await page.evaluate(() => document.title), 'pcxview – mire');
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('the capture control downloads what is shown, at the program\'s own size, pixel for pixel', async () => {
  headless(['plasma.pcx'], 'F1 wait:1 shot:help.png Esc wait:1 Esc');
  const help = readPng(path.join(work, 'help.png'));
  const downloads = mkdtempSync(path.join(os.tmpdir(), 'pcxview-downloads-'));
  // One download a page: Chromium asks before a page's second one.
  const capture = async (page) => {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads,
                                                        browserContextId: page.browserContext().id });
    const before = new Set(readdirSync(downloads));
    await page.click('#capture');
    for (let i = 0; i < 200; ++i) {
      const done = readdirSync(downloads).filter((name) => !before.has(name) && name.endsWith('.png'));
      if (done.length === 1) return done[0];
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`no download: ${readdirSync(downloads)}`);
  };
  try {
    let { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`);
    await waitFor(page, () => window.presents.length > 5);
    await page.keyboard.press('F1');
    await page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 50 }, rgbHash(help.rgb));
    const name = await capture(page);
    assert.match(name, /^pcxview-\d{8}-\d{6}\.png$/);
    const shot = readPng(path.join(downloads, name));
    assert.deepEqual([shot.width, shot.height, shot.opaque], [320, 200, true]);
    assertSamePicture(shot.rgb, help.rgb, 320, 'the help page captured');
    rmSync(path.join(downloads, name));  // the next may come within the same second, under the same name
    assert.deepEqual(errors, []);
    await page.close();

    // The final text screen, at 720x400 as the text mode's cells are drawn.
    ({ page, errors } = await openPage(`?file=${kRefused[0]}&time=${kTime}`));
    await ended(page);
    const text = readPng(path.join(downloads, await capture(page)));
    const shown = await canvasNow(page);
    assert.deepEqual([text.width, text.height], [720, 400]);
    assert.ok(text.rgb.some((v) => v !== 0), 'the report is in the picture');
    assertSamePicture(text.rgb, shown.rgb, 720, 'the final screen captured');
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }
});

test('opened from a file:// address the page says over the screen, large and in its language, how to serve it; its controls are off', async () => {
  for (const [language, first, command] of [['fr-FR', 'Cette page doit être servie par un serveur web.', 'python3 -m http.server'],
                                            ['en-GB', 'This page must be served by a web server.', 'python3 -m http.server']]) {
    const { page, errors } = await pageWithErrors({ language });
    await page.setViewport({ width: kPhone[0][0], height: kPhone[0][1], hasTouch: true, isMobile: true });
    await page.goto('file://' + path.join(siteDir, 'index.html'));
    await waitFor(page, () => window.pcxview?.state === 'failed');
    const shown = await page.evaluate(() => {
      const message = document.getElementById('message');
      const box = message.getBoundingClientRect();
      const screen = document.getElementById('screen').getBoundingClientRect();
      return {
        lines: Array.from(message.children, (line) => line.textContent),
        command: message.querySelector('code')?.textContent,
        fontSize: parseFloat(getComputedStyle(message).fontSize),
        over: box.width > 0 && box.left >= screen.left && box.right <= screen.right && box.top >= screen.top &&
              box.bottom <= screen.bottom && message.scrollHeight <= message.clientHeight,
        status: document.getElementById('status').textContent,
        off: ['capture', 'fullscreen', 'chooser'].map((id) => document.getElementById(id).disabled),
        keys: Array.from(document.querySelectorAll('#keys button')).filter((b) => getComputedStyle(b).visibility !== 'hidden').length,
      };
    });
    assert.equal(shown.lines[0], first, language);
    assert.equal(shown.command, command, language);
    assert.ok(shown.fontSize >= 18, `${language}: ${shown.fontSize} px`);
    assert.ok(shown.over, `${language}: the message lies whole over the screen`);
    assert.ok(!shown.status.includes('\n') && shown.status.includes(command), language);
    assert.deepEqual(shown.off, [true, true, true], `${language}: capture, full screen and the chooser are off`);
    assert.equal(shown.keys, 0, `${language}: no touch key`);
    await keepShot(page, `file-${language}`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('on a phone full screen takes the picture with the touch keys and the prompt\'s field; a desktop\'s takes the picture alone', async () => {
  headless(['plasma.pcx'], 'F1 wait:1 shot:help.png Esc wait:1 Esc');
  const helpHash = shotHash(path.join(work, 'help.png'));
  for (const [width, height] of kPhone) {
    const label = `${width}x${height}`;
    const { page, errors } = await openPage(`?file=plasma.pcx&time=${kTime}`, { width, height, touch: true });
    await waitFor(page, () => window.presents.length > 5);
    await page.tap('#fullscreen');
    await waitFor(page, () => document.fullscreenElement === document.documentElement &&
                              document.getElementById('fullscreen').textContent === 'Quitter le plein écran');
    await assertLaidOutForTouch(page, `${label} full screen`);
    await keepShot(page, `fullscreen-${label}`);
    await page.tap('#keys [data-code="F1"]');
    await page.waitForFunction((h) => window.canvasHash() === h, { timeout: kTimeoutMs, polling: 50 }, helpHash);
    const count = await page.evaluate(() => window.presents.length);
    await page.tap('#display');
    await waitFor(page, (n) => window.presents.length > n + 5, count);
    assert.notEqual(await page.evaluate(() => window.canvasHash()), helpHash, `${label}: a tap leaves the help page`);
    await page.tap('#keys [data-code="Escape"]');
    await ended(page);
    // Then the prompt, still in full screen, with its field over the canvas.
    await page.tap('#to-prompt');
    await waitFor(page, () => window.pcxview.prompt);
    assert.equal(await page.evaluate(() => document.fullscreenElement === document.documentElement), true);
    await page.tap('#display');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'typing', `${label}: the field in full screen`);
    await page.tap('#fullscreen');
    await waitFor(page, () => document.fullscreenElement === null &&
                              document.getElementById('fullscreen').textContent === 'Plein écran');
    await assertLaidOutForTouch(page, `${label} after full screen`);
    assert.deepEqual(errors, [], label);
    await page.close();
  }
  // A desktop without touch: the picture alone (the F11 test does the rest).
  const { page } = await openPage(`?file=mire.pcx&time=${kTime}`);
  await waitFor(page, () => window.presents.length > 0);
  await page.click('#fullscreen');
  await waitFor(page, () => document.fullscreenElement?.id === 'screen');
  await page.close();
});

test('at the prompt on a phone a line says to tap and lists the pictures, each opened by a tap; after a named run, back to the prompt', async () => {
  const mysha = Array.from(readFileSync(path.join(work, kShown)));
  const { page, errors } = await openPage(`?time=${kTime}`, { width: kPhone[0][0], height: kPhone[0][1], touch: true });
  await waitFor(page, () => window.pcxview.prompt);
  const hint = () => page.evaluate(() => {
    const line = document.getElementById('hint');
    const box = line.getBoundingClientRect();
    const canvas = document.getElementById('display').getBoundingClientRect();
    return { text: line.firstChild.textContent, names: Array.from(line.querySelectorAll('button'), (b) => b.textContent),
             shown: getComputedStyle(line).visibility === 'visible' && box.height > 0 && box.top >= canvas.bottom };
  });
  assert.deepEqual(await hint(), { text: 'Touchez l’image pour taper un nom, ou choisissez :',
                                   names: ['plasma', 'paysage', 'mire'], shown: true });
  await keepShot(page, 'prompt-hint');
  // Each demo, from the prompt, with something typed already.
  for (const demo of ['plasma', 'paysage', 'mire']) {
    if (!(await page.evaluate(() => window.pcxview.prompt))) {
      await page.tap('#keys [data-code="Escape"]');
      await ended(page);
      await page.tap('#again');
      await waitFor(page, () => window.pcxview.prompt);
    }
    await page.tap('#display');
    await page.keyboard.type('xyz');
    await page.tap(`#hint [data-name="${demo}"]`);
    await waitFor(page, (name) => document.title === `pcxview – ${name}` && window.pcxview.firstFrameAt !== null &&
                                  window.pcxview.state === 'running' && !window.pcxview.prompt, demo);
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), `pcxview – ${demo}`);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('hint')).visibility), 'hidden');
    await page.evaluate(() => { window.pcxview.firstFrameAt = null; });
  }
  // The user's files join the list under the names to type.
  const runs = await page.evaluate(() => window.pcxview.runs);
  await dropFiles(page, [['vacances-ete-2024.pcx', mysha], ['mysha.pcx', mysha]]);
  await waitFor(page, (n) => window.pcxview.runs > n && window.pcxview.prompt, runs);
  assert.deepEqual((await hint()).names, ['plasma', 'paysage', 'mire', 'VACANC~1.PCX', 'mysha.pcx']);
  await page.evaluate(() => { window.firstGraphics = null; });
  await page.tap('#hint [data-name="VACANC~1.PCX"]');
  await waitFor(page, () => window.firstGraphics);
  assert.ok(matchingTime([kShown], await page.evaluate(() => window.firstGraphics.rgb)), 'the long-named file is shown');
  assert.deepEqual(errors, []);
  await page.close();

  // From ?file=: at the end the touch keys go, the bar starts it again or asks for a name.
  const named = await openPage(`?file=plasma.pcx&time=${kTime}`, { width: kPhone[1][0], height: kPhone[1][1], touch: true });
  await waitFor(named.page, () => window.presents.length > 5);
  await named.page.tap('#keys [data-code="Escape"]');
  await ended(named.page);
  const keysUp = await named.page.evaluate(() => Array.from(document.querySelectorAll('#keys button'))
      .filter((b) => b.getClientRects().length > 0 && getComputedStyle(b).visibility !== 'hidden').length);
  assert.equal(keysUp, 0, 'no touch key that would do nothing');
  await keepShot(named.page, 'ended-named');
  await assertLaidOutForTouch(named.page, 'ended');
  await named.page.tap('#to-prompt');
  await waitFor(named.page, () => window.pcxview.prompt && window.pcxview.runs === 2);
  assert.equal(await named.page.evaluate(() => document.getElementById('to-prompt').hidden), true);
  assert.deepEqual(named.errors, []);
  await named.page.close();
});

test('the picture keeps its place when the prompt\'s keys come and go; in phone landscape it takes the whole height', async () => {
  for (const [width, height] of [...kPhone, [360, 640], [640, 360]]) {
    const label = `${width}x${height}`;
    const { page, errors } = await openPage(`?time=${kTime}`, { width, height, touch: true });
    const box = () => page.evaluate(() => {
      const c = document.getElementById('display').getBoundingClientRect();
      return [c.left, c.top, c.width, c.height];
    });
    await waitFor(page, () => window.pcxview.frames === 0 || window.pcxview.prompt);
    const loading = await box();
    await waitFor(page, () => window.pcxview.prompt);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const prompt = await box();
    await page.tap('#hint [data-name="mire"]');
    await waitFor(page, () => !window.pcxview.prompt && window.pcxview.firstFrameAt !== null);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const picture = await box();
    assert.deepEqual(prompt, loading, `${label}: no move when the prompt comes`);
    assert.deepEqual(picture, prompt, `${label}: none when the picture comes`);
    // Beside it the keys and the bar leave it the whole height of a usual phone
    // (below they would cap it at 450x338); on a smaller one, more than below.
    if (width === 844) assert.equal(picture[3], height, `${label}: the whole height`);
    if (width > height) assert.ok(picture[3] > height - 100, `${label}: ${picture[3]} px high`);
    assert.deepEqual(errors, [], label);
    await page.close();
  }
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The page's one cache holds each of `files` with the bytes the site's folder has.
async function assertCacheHolds(page, site, files) {
  const held = await page.evaluate(async () => {
    const keys = await caches.keys();
    const cache = await caches.open(keys[0]);
    const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
    const out = {};
    for (const request of await cache.keys()) {
      const bytes = await (await cache.match(request)).arrayBuffer();
      out[new URL(request.url).pathname.split('/').pop()] = hex(await crypto.subtle.digest('SHA-256', bytes));
    }
    return { count: keys.length, out };
  });
  assert.equal(held.count, 1, 'one cache');
  assert.deepEqual(held.out, Object.fromEntries(files.map((name) => [name, sha256(readFileSync(path.join(site, name)))])),
                   'the cache holds the site\'s files as served');
}

test('after one visit that downloads each file once the page opens from its cache with no server, and a new version replaces every file', async () => {
  const copy = mkdtempSync(path.join(os.tmpdir(), 'pcxview-site-'));
  for (const name of readdirSync(siteDir)) copyFileSync(path.join(siteDir, name), path.join(copy, name));
  const log = [];
  let own = await serve(copy, { log });
  const context = await browser.createBrowserContext();
  try {
    const visit = async (query) => {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(own.url + query);
      return { page, errors };
    };
    const cached = (page) => page.evaluate(async () => {
      const keys = await caches.keys();
      return { keys, files: keys.length === 1 ? (await (await caches.open(keys[0])).keys()).length : 0 };
    });
    const files = JSON.parse(/const kFiles = (\[.*?\]);/.exec(readFileSync(path.join(copy, 'sw.js'), 'utf8'))[1]);
    let { page, errors } = await visit(`?file=plasma.pcx&time=${kTime}`);
    await waitFor(page, () => window.pcxview.firstFrameAt !== null);
    await page.waitForFunction(async (n) => {
      const keys = await caches.keys();
      return keys.length === 1 && (await (await caches.open(keys[0])).keys()).length === n;
    }, { timeout: kTimeoutMs, polling: 100 }, files.length);
    const firstCache = (await cached(page)).keys[0];
    // The page's downloads and the service worker's together: each file once.
    const requested = log.map((name) => (name === '/' ? 'index.html' : name.slice(1)));
    assert.deepEqual(requested.filter((name) => !files.includes(name) && name !== 'sw.js'), [], 'only the site\'s files');
    for (const name of files) {
      assert.equal(requested.filter((other) => other === name).length, 1, `${name} downloaded once: ${requested}`);
    }
    await assertCacheHolds(page, copy, files);
    // What a phone needs to put the page on its home screen.
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    // (The test's own browser context is an incognito one, which installs nothing.)
    assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== 'in-incognito'), [],
                     'the page can be installed');
    const manifest = JSON.parse(readFileSync(path.join(copy, 'manifest.webmanifest'), 'utf8'));
    for (const icon of manifest.icons) {
      const png = readPng(path.join(copy, icon.src));
      assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
      assert.ok(png.opaque, `${icon.src} is opaque, as a home screen shows it`);
    }
    assert.ok(manifest.icons.some((icon) => icon.purpose === 'maskable'), 'a maskable icon');
    assert.deepEqual(errors, []);
    await page.close();

    // No server: the page, the program and the pictures come from the cache.
    await own.close();
    ({ page, errors } = await visit(`?file=plasma.pcx&time=${kTime}`));
    await waitFor(page, () => window.pcxview.firstFrameAt !== null);
    assert.equal(await page.evaluate(() => window.pcxview.state), 'running');
    assert.deepEqual(errors, []);
    await page.close();

    // A new version of the site, on the same address, as the build writes it
    // (a new version and the page's new hash): the visit that finds it fills a
    // new cache in place of the old one with every file as the server has it,
    // and the next shows it.
    writeFileSync(path.join(copy, 'index.html'),
                  readFileSync(path.join(copy, 'index.html'), 'utf8').replace('<title>', '<meta name="edition" content="2"><title>'));
    const worker = readFileSync(path.join(copy, 'sw.js'), 'utf8');
    const hashes = JSON.parse(/const kHashes = (\[.*?\]);/.exec(worker)[1]);
    hashes[files.indexOf('index.html')] = sha256(readFileSync(path.join(copy, 'index.html'))).slice(0, 32);
    writeFileSync(path.join(copy, 'sw.js'), worker.replace(/const kVersion = '[^']*'/, "const kVersion = 'next'")
                                                  .replace(/const kHashes = \[.*?\];/, `const kHashes = ${JSON.stringify(hashes)};`));
    own = await serve(copy, { port: Number(new URL(own.url).port) });
    ({ page, errors } = await visit(`?time=${kTime}`));
    await page.waitForFunction(async (old) => {
      const keys = await caches.keys();
      return keys.length === 1 && keys[0] !== old;
    }, { timeout: kTimeoutMs, polling: 100 }, firstCache);
    await page.close();
    ({ page, errors } = await visit(`?file=mire.pcx&time=${kTime}`));
    await waitFor(page, () => window.pcxview.firstFrameAt !== null);
    assert.equal(await page.evaluate(() => document.querySelector('meta[name=edition]')?.content), '2');
    await assertCacheHolds(page, copy, files);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await context.close();
    await own.close();
    rmSync(copy, { recursive: true, force: true });
  }
});

test('phone, tablet and desktop, portrait and landscape: a 4:3 canvas as large as fits, 44 px controls, the status whole', async () => {
  const long = 'une-image-au-nom-vraiment-long-pour-un-petit-ecran.pcx';
  const sizes = [[390, 844, true], [844, 390, true], [768, 1024, true], [1024, 768, true], [1280, 800, false], [800, 1280, false]];
  for (const [width, height, touch] of sizes) {
    for (const state of ['picture', 'prompt', 'long name']) {
      const label = `${width}x${height}${touch ? ' touch' : ''}, ${state}`;
      const query = state === 'picture' ? `?file=mire.pcx&time=${kTime}` : `?time=${kTime}`;
      const { page, errors } = await openPage(query, { width, height, touch });
      await waitFor(page, () => window.presents.length > 0 && window.pcxview.state === 'running');
      if (state === 'prompt') await waitFor(page, () => window.pcxview.prompt);
      if (state === 'long name') {
        await page.evaluate((name, data) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([new Uint8Array(data)], name));
          document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, long, Array.from(readFileSync(path.join(work, kShown))));
        await waitFor(page, (name) => document.getElementById('status').textContent.startsWith(`pcxview – ${name} ; `) &&
                                      window.presents.at(-1)?.width === 320, long);
      }
      // The layout settles within a frame of the last change.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await assertLaidOutForTouch(page, label);
      assert.deepEqual(errors, [], label);
      await page.close();
    }
  }
});
