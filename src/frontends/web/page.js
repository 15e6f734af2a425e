// The page around the WebAssembly program: loads it and the pictures, shows the
// display in a 4:3 canvas, queues the keyboard for the program, and starts a new
// run for a picture given in the address, chosen or dropped.
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const screenBox = document.getElementById('screen');
  const canvas = document.getElementById('display');
  const statusLine = document.getElementById('status');
  const againButton = document.getElementById('again');
  const chooser = document.getElementById('chooser');
  const fullscreenButton = document.getElementById('fullscreen');
  const context = canvas.getContext('2d', { alpha: false });
  // The mode's picture at its own size (320x200 or 720x400); the canvas holds it
  // enlarged by a whole factor per axis (nearest), which the browser scales
  // linearly to the 4:3 rectangle.
  const source = document.createElement('canvas');
  source.width = 320;
  source.height = 200;
  const sourceContext = source.getContext('2d', { alpha: false });
  let sourceImage = sourceContext.createImageData(source.width, source.height);

  const kAssets = ['F1_Aide.pcx', 'plasma.pcx', 'paysage.pcx', 'mire.pcx'];
  const kMaxFactor = 8;
  const kDirectory = '/pc';
  // The program's current directory: name -> bytes. Files added by the user stay
  // for the runs that follow.
  const files = new Map();
  let refreshHz = 0;
  let wasmModule = null;
  let run = null;
  let argsOnLoad = null;  // of files added while the program still loads

  const info = { state: 'loading', exitCode: null, frames: 0, firstFrameAt: null, refreshHz: 0, runs: 0 };
  window.pcxview = info;

  function setStatus(text) { statusLine.textContent = text; }

  // --- The display ------------------------------------------------------------

  let layoutRatio = 0;

  function layOut() {
    const boxWidth = screenBox.clientWidth, boxHeight = screenBox.clientHeight;
    let width = boxWidth, height = Math.floor(boxWidth * 3 / 4);
    if (height > boxHeight) {
      height = boxHeight;
      width = Math.floor(boxHeight * 4 / 3);
    }
    canvas.style.left = Math.floor((boxWidth - width) / 2) + 'px';
    canvas.style.top = Math.floor((boxHeight - height) / 2) + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    const ratio = window.devicePixelRatio || 1;
    layoutRatio = ratio;
    const factor = (size, picture) => Math.max(1, Math.min(kMaxFactor, Math.ceil(size * ratio / picture)));
    const backingWidth = source.width * factor(width, source.width);
    const backingHeight = source.height * factor(height, source.height);
    if (canvas.width !== backingWidth || canvas.height !== backingHeight) {
      canvas.width = backingWidth;
      canvas.height = backingHeight;
      draw();
    }
  }

  function draw() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  // A picture is put on the canvas in the next animation frame, as a page that
  // animates does; the newest one wins when several come between two frames.
  let pending = false;
  let frameRequested = false;
  let frameWaiters = [];

  function present(rgba, width, height) {
    if (sourceImage.width !== width || sourceImage.height !== height) {
      sourceImage = sourceContext.createImageData(width, height);
    }
    sourceImage.data.set(rgba);
    pending = true;
    requestFrame();
  }

  function flush() {
    if (!pending) return;
    pending = false;
    if (source.width !== sourceImage.width || source.height !== sourceImage.height) {
      source.width = sourceImage.width;
      source.height = sourceImage.height;
      layOut();
    } else if ((window.devicePixelRatio || 1) !== layoutRatio) {
      layOut();
    }
    sourceContext.putImageData(sourceImage, 0, 0);
    draw();
    info.frames++;
    if (info.firstFrameAt === null && source.width === 320) info.firstFrameAt = performance.now();
    // A hook for tests: what was put on the canvas, and the picture's bytes.
    if (typeof window.pcxviewOnPresent === 'function') {
      window.pcxviewOnPresent(canvas, sourceImage.data, source.width, source.height);
    }
  }

  function onFrame() {
    frameRequested = false;
    flush();
    const waiters = frameWaiters;
    frameWaiters = [];
    for (const resolve of waiters) resolve();
  }

  function requestFrame() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(onFrame);
  }

  // Resolves in the next animation frame, after its picture is on the canvas.
  function nextFrame() {
    return new Promise((resolve) => {
      frameWaiters.push(resolve);
      requestFrame();
    });
  }

  new ResizeObserver(layOut).observe(screenBox);
  window.addEventListener('resize', layOut);
  // The pixel ratio changes alone on a move to another screen or a zoom: the
  // box keeps its size, the backing store must follow. Not every browser tells
  // (an emulated ratio does not): each picture shown checks it too.
  function watchPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      layOut();
      watchPixelRatio();
    }, { once: true });
  }
  watchPixelRatio();

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (screenBox.requestFullscreen) {
      screenBox.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);

  // --- The keyboard -------------------------------------------------------------

  function isControl(target) {
    return target instanceof HTMLButtonElement || target instanceof HTMLInputElement || target instanceof HTMLLabelElement;
  }

  // The page keeps every key from the browser while it has focus, except the
  // system's (Meta), the developer tools' (F12, Ctrl+Shift) ones.
  function pageTakes(event) {
    return !event.metaKey && event.code !== 'F12' && !(event.ctrlKey && event.shiftKey);
  }

  function flagsOf(event, up) {
    return (up ? 1 : 0) | (event.shiftKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) | (event.altKey ? 8 : 0) |
        (event.metaKey ? 16 : 0) | (event.getModifierState('AltGraph') ? 32 : 0) |
        (event.getModifierState('NumLock') ? 64 : 0);
  }

  window.addEventListener('keydown', (event) => {
    if (isControl(event.target)) return;
    const enter = event.code === 'Enter' || event.code === 'NumpadEnter';
    if (event.code === 'F11' || (enter && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (!run) return;
    if (run.ended) {
      // A held Enter (the one that ended the program) does not start it again.
      if (enter && !event.repeat) {
        event.preventDefault();
        start(run.args);
      }
      return;
    }
    if (pageTakes(event)) event.preventDefault();
    run.events.push({ key: event.key, code: event.code, flags: flagsOf(event, false) });
    run.wake();
  });

  window.addEventListener('keyup', (event) => {
    if (!run || run.ended || isControl(event.target)) return;
    if (event.code === 'AltLeft' || event.code === 'AltRight') {
      event.preventDefault();
      run.events.push({ key: event.key, code: event.code, flags: flagsOf(event, true) });
      run.wake();
    }
  });

  // --- Runs ---------------------------------------------------------------------

  // A fresh promise each time: one kept by the page would hold every dead run's
  // continuation, and with it its instance and memory.
  const never = () => new Promise(() => {});

  // One run is one instance of the program, as a fresh start of the PC: a new
  // one replaces the one before, which is left waiting for good.
  function start(args) {
    if (run) run.dead = true;
    const current = { args, events: [], dead: false, ended: false, wakeUp: null };
    current.wake = () => {
      const wakeUp = current.wakeUp;
      current.wakeUp = null;
      if (wakeUp) wakeUp();
    };
    run = current;
    info.state = 'running';
    info.exitCode = null;
    info.textCells = null;
    info.runs++;
    againButton.hidden = true;
    setStatus(args.length ? 'pcxview ' + args[0] : 'pcxview');
    canvas.focus();
    const page = {
      refreshHz,
      present(rgba, width, height) { if (!current.dead) present(rgba, width, height); },
      waitFrame() { return current.dead ? never() : nextFrame(); },
      waitInput(timeoutMs) {
        if (current.dead) return never();
        return new Promise((resolve) => {
          // A negative time-out: until a key comes.
          const timer = timeoutMs < 0 ? 0 : setTimeout(() => { current.wakeUp = null; resolve(); }, timeoutMs);
          current.wakeUp = () => { clearTimeout(timer); resolve(); };
        });
      },
      sleep(microseconds) {
        if (current.dead) return never();
        return new Promise((resolve) => setTimeout(resolve, Math.floor(microseconds / 1000)));
      },
      takeKeyEvent() { return current.events.shift() || null; },
      ended(exitCode, textCells) {
        if (current.dead) return;
        flush();
        current.ended = true;
        info.state = 'ended';
        info.exitCode = exitCode;
        info.textCells = textCells;
        statusLine.dataset.exitCode = String(exitCode);
        setStatus('Fin du programme, code de sortie ' + exitCode);
        againButton.hidden = false;
      },
    };
    const time = params.get('time');
    createPcxview({
      page,
      // Every name the page gives is a file's, even "-h" or "--help".
      arguments: ['--', ...args],
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule), (error) => {
          info.state = 'failed';
          setStatus('Démarrage impossible : ' + error);
        });
        return {};
      },
      preRun: [(module) => {
        module.FS.mkdir(kDirectory);
        for (const [name, bytes] of files) module.FS.writeFile(kDirectory + '/' + name, bytes);
        module.FS.chdir(kDirectory);
        if (time) module.ENV.PCXVIEW_TIME = time;
      }],
    }).catch((error) => {
      if (current.dead) return;
      info.state = 'failed';
      setStatus('Erreur : ' + error);
    });
  }

  againButton.addEventListener('click', () => { if (run) start(run.args); });

  // A fault inside the program (a trap, an exception it lets out) comes out of
  // the continuation the page resumed, as a rejection nobody handles: that run
  // will not go on, and says so.
  window.addEventListener('unhandledrejection', (event) => {
    if (!run || run.dead || run.ended) return;
    run.ended = true;
    info.state = 'failed';
    setStatus('Erreur : ' + event.reason);
    againButton.hidden = false;
  });

  // Only plain names go into the program's directory: one with a "/" or none at
  // all would fail there and stop every run after it. A folder dropped, or a
  // file gone since, cannot be read: both are reported and left out.
  async function addFiles(list) {
    const added = [];
    const refused = [];
    for (const file of list) {
      if (file.name === '' || file.name === '.' || file.name === '..' || file.name.includes('/')) {
        refused.push(file.name);
        continue;
      }
      try {
        files.set(file.name, new Uint8Array(await file.arrayBuffer()));
        added.push(file.name);
      } catch {
        refused.push(file.name);
      }
    }
    if (added.length > 0) {
      const args = added.length === 1 ? [added[0]] : [];
      if (wasmModule) start(args);
      else argsOnLoad = args;
    }
    if (refused.length > 0) {
      setStatus((added.length > 0 ? statusLine.textContent + ' ; ' : '') +
                'Lecture impossible : ' + refused.map((name) => '« ' + name + ' »').join(', '));
    }
  }

  chooser.addEventListener('change', () => {
    addFiles(Array.from(chooser.files));
    chooser.value = '';
  });
  // Files are taken wherever on the page they are dropped: a drop the page let
  // through would have the browser open the file in place of the page.
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    screenBox.classList.add('dropping');
  });
  window.addEventListener('dragleave', () => screenBox.classList.remove('dropping'));
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    screenBox.classList.remove('dropping');
    addFiles(Array.from(event.dataTransfer.files));
  });

  // --- Loading ------------------------------------------------------------------

  // The display's refresh rate, from a few animation frames while the rest loads
  // (0 when they do not come, as in a hidden tab).
  function measureRefreshRate() {
    return new Promise((resolve) => {
      const times = [];
      const finish = () => {
        const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
        resolve(gaps.length >= 3 ? 1000 / gaps[gaps.length >> 1] : 0);
      };
      const timer = setTimeout(finish, 400);
      const tick = (time) => {
        times.push(time);
        if (times.length >= 5) {
          clearTimeout(timer);
          finish();
        } else {
          requestAnimationFrame(tick);
        }
      };
      requestAnimationFrame(tick);
    });
  }

  async function compile() {
    try {
      return await WebAssembly.compileStreaming(fetch('pcxview.wasm'));
    } catch (error) {
      // A server that does not say application/wasm.
      const response = await fetch('pcxview.wasm');
      return WebAssembly.compile(await response.arrayBuffer());
    }
  }

  async function fetchAsset(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(name + ': ' + response.status);
    files.set(name, new Uint8Array(await response.arrayBuffer()));
  }

  canvas.focus();
  layOut();
  Promise.all([compile(), measureRefreshRate(), ...kAssets.map(fetchAsset)]).then(([module, hz]) => {
    wasmModule = module;
    refreshHz = hz;
    info.refreshHz = hz;
    const file = params.get('file');
    start(argsOnLoad || (file ? [file] : []));
  }, (error) => {
    info.state = 'failed';
    setStatus('Chargement impossible : ' + error.message);
  });
})();
