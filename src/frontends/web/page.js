// The page around the WebAssembly program: loads it and the pictures, shows the
// display in a 4:3 canvas, queues the keyboard, the touch keys and the prompt's
// text field for the program, and starts a new run for a picture given in the
// address, chosen or dropped.
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const kSprite = 'F1_Aide.pcx';
  const kDemos = ['plasma.pcx', 'paysage.pcx', 'mire.pcx'];
  const sameName = (a, b) => a.toLowerCase() === b.toLowerCase();
  const served = location.protocol !== 'file:';

  // What the first frame needs is asked for before anything else: the program
  // (compiled while it downloads), its glue, the sprite and the demo the address
  // names, as the program would complete its name.
  const file = params.get('file');
  const asked = file && kDemos.find((demo) => sameName(demo, file.includes('.') ? file : file + '.pcx'));
  const firstFetches = served ? [kSprite, ...(asked ? [asked] : [])].map((name) => fetchBytes(name)) : [];
  const compiling = served ? compile() : null;
  const glue = served ? loadScript('pcxview.js') : null;
  // The display's refresh rate: -1 until measured, 0 when animation frames do not
  // come (a hidden tab).
  const frameRate = { hz: -1 };
  if (served) {
    measureRefreshRate();
    // A page opened in a background tab got no frames to measure: it measures
    // again once shown, rather than keep the 70 Hz clock for good.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'visible' || frameRate.hz !== 0) return;
      frameRate.hz = info.refreshHz = -1;
      measureRefreshRate();
    });
  }

  async function fetchBytes(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(name + ': ' + response.status);
    return [name, new Uint8Array(await response.arrayBuffer())];
  }

  async function compile() {
    try {
      return await WebAssembly.compileStreaming(fetch('pcxview.wasm'));
    } catch (error) {
      // A server that does not say application/wasm.
      const response = await fetch('pcxview.wasm');
      if (!response.ok) throw new Error('pcxview.wasm: ' + response.status);
      return WebAssembly.compile(await response.arrayBuffer());
    }
  }

  function loadScript(name) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = name;
      script.onload = resolve;
      script.onerror = () => reject(new Error(name));
      document.head.appendChild(script);
    });
  }

  const $ = (id) => document.getElementById(id);
  const screenBox = $('screen');
  const canvas = $('display');
  const field = $('typing');
  const keysBox = $('keys');
  const statusLine = $('status');
  const againButton = $('again');
  const toPromptButton = $('to-prompt');
  const hint = $('hint');
  const chooser = $('chooser');
  const captureButton = $('capture');
  const fullscreenButton = $('fullscreen');
  const context = canvas.getContext('2d', { alpha: false });
  // The mode's picture at its own size (320x200 or 720x400). Where the 4:3
  // rectangle takes at least two device pixels a picture pixel each way, the
  // canvas holds the picture at that size and the browser enlarges it (nearest);
  // where it takes fewer (the text mode in a small window), the canvas holds it
  // enlarged by a whole factor per axis (nearest), which the browser scales
  // linearly, as a nearest stage alone would drop or double whole columns.
  let sourceImage = context.createImageData(320, 200);
  let source = null;  // the picture at its own size, for the enlarging stage
  let sourceContext = null;
  let sourceStale = true;  // since pictures went straight to the canvas

  // --- The page's own words -------------------------------------------------------

  const french = String((navigator.languages && navigator.languages[0]) || navigator.language || '')
      .toLowerCase().startsWith('fr');
  document.documentElement.lang = french ? 'fr' : 'en';
  const kExitWordsFr = {
    0: 'fin normale', 1: 'image refusée (format, VESA ou mémoire)', 2: 'fichier introuvable',
    3: 'chemin introuvable', 4: 'trop de fichiers ouverts', 5: 'accès refusé', 8: 'mémoire insuffisante',
    12: 'mode d’accès refusé', 100: 'fichier plus court que son en-tête ou sa palette', 103: 'fichier non ouvert',
    152: 'lecteur pas prêt', 162: 'erreur de lecture', 203: 'mémoire du tas épuisée', 64: 'réglage refusé',
    70: 'défaillance de l’affichage',
  };
  const kExitWordsEn = {
    0: 'normal end', 1: 'picture refused (format, VESA or memory)', 2: 'file not found', 3: 'path not found',
    4: 'too many open files', 5: 'access denied', 8: 'not enough memory', 12: 'access mode refused',
    100: 'file shorter than its header or palette', 103: 'file not open', 152: 'drive not ready', 162: 'read error',
    203: 'heap exhausted', 64: 'setting refused', 70: 'the display failed',
  };
  const words = french ? {
    loading: 'Chargement…', again: 'Recommencer', open: 'Ouvrir une image…', capture: 'Capture',
    fullscreen: 'Plein écran', help: 'F1 Aide', space: 'Espace', home: 'Début', end: 'Fin', del: 'Suppr', ins: 'Inser', esc: 'Échap',
    keys: 'Touches', field: 'Nom de l’image',
    served: 'Cette page doit être servie par un serveur web : lancez « python3 -m http.server » dans son dossier ' +
            'et ouvrez http://localhost:8000/',
    servedLines: ['Cette page doit être servie par un serveur web.', 'Dans son dossier, lancez :', 'python3 -m http.server',
                  'puis ouvrez http://localhost:8000/'],
    leaveFullscreen: 'Quitter le plein écran', toPrompt: 'Autre image…',
    hint: 'Touchez l’image pour taper un nom, ou choisissez :',
    cannotLoad: 'Chargement impossible : ', cannotStart: 'Démarrage impossible : ', error: 'Erreur : ',
    ended: (code) => `Programme terminé, code de sortie ${code} : ${kExitWordsFr[code] || 'erreur DOS ' + code}.`,
    unreadable: 'Lecture impossible : ', refused: 'Nom refusé : ', separator: 'séparateur de dossier',
    device: 'nom de périphérique DOS', tooLong: 'trop long', noName: 'pas un nom de fichier',
    noDot: 'sans point, le programme chercherait « .pcx » en plus', control: 'caractère de contrôle',
    tooBig: (mb) => `au-delà des ${mb} Mo que la page garde`,
    toType: 'À taper à l’invite : ', shortFor: (short, name) => `${short} pour « ${name} »`,
    quote: (name) => `« ${name} »`,
  } : {
    loading: 'Loading…', again: 'Start again', open: 'Open a picture…', capture: 'Capture',
    fullscreen: 'Full screen', help: 'F1 Help', space: 'Space', home: 'Home', end: 'End', del: 'Del', ins: 'Ins', esc: 'Esc',
    keys: 'Keys', field: 'Picture name',
    served: 'This page must be served by a web server: run "python3 -m http.server" in its folder ' +
            'and open http://localhost:8000/',
    servedLines: ['This page must be served by a web server.', 'In its folder, run:', 'python3 -m http.server',
                  'then open http://localhost:8000/'],
    leaveFullscreen: 'Leave full screen', toPrompt: 'Another picture…',
    hint: 'Tap the picture to type a name, or choose:',
    cannotLoad: 'Cannot load: ', cannotStart: 'Cannot start: ', error: 'Error: ',
    ended: (code) => `The program has ended, exit code ${code}: ${kExitWordsEn[code] || 'DOS error ' + code}.`,
    unreadable: 'Cannot read: ', refused: 'Name refused: ', separator: 'folder separator', device: 'DOS device name',
    tooLong: 'too long', noName: 'not a file name',
    noDot: 'no dot, the program would look for “.pcx” added', control: 'control character',
    tooBig: (mb) => `beyond the ${mb} MB the page keeps`,
    toType: 'To type at the prompt: ', shortFor: (short, name) => `${short} for “${name}”`,
    quote: (name) => `“${name}”`,
  };
  againButton.textContent = words.again;
  $('open').firstChild.textContent = words.open;
  captureButton.textContent = words.capture;
  fullscreenButton.textContent = words.fullscreen;
  keysBox.setAttribute('aria-label', words.keys);
  field.setAttribute('aria-label', words.field);
  for (const [code, label] of [['F1', words.help], ['Space', words.space], ['Home', words.home], ['End', words.end],
                               ['Delete', words.del], ['Insert', words.ins], ['Escape', words.esc]]) {
    for (const button of keysBox.querySelectorAll(`[data-code="${code}"]`)) button.textContent = label;
  }
  toPromptButton.textContent = words.toPrompt;
  hint.firstChild.textContent = words.hint;

  const kMaxFactor = 8;
  // The program's own files in its data folder, the user's in its current
  // directory: a user's file named like one of the program's never replaces it.
  const kDataDirectory = '/data';
  const kDirectory = '/pc';
  const ownFiles = new Map();
  const userFiles = new Map();
  let demosLoaded = false;
  let wasmModule = null;
  let run = null;
  let argsOnLoad = null;  // of files added while the program still loads

  const info = { state: 'loading', exitCode: null, frames: 0, firstFrameAt: null, refreshHz: -1, runs: 0, prompt: false,
                 keptBytes: 0 };
  window.pcxview = info;

  // The status line: what the page does now, then what it says of the files the
  // user gave until other files come.
  let statusText = '';
  let filesNote = '';
  function setStatus(text) {
    statusText = text;
    statusLine.textContent = [text, filesNote].filter(Boolean).join(' ; ');
  }
  function setFilesNote(note) {
    filesNote = note;
    setStatus(statusText);
  }
  setStatus(words.loading);

  const isOwnName = (name) => [kSprite, ...kDemos].some((own) => sameName(own, name));

  // The tab and the status line name the picture alike.
  function setTitle(name) {
    document.title = name ? `pcxview – ${name}` : 'pcxview';
    setStatus(document.title);
  }

  // --- The display ------------------------------------------------------------

  let layoutRatio = 0;
  const kPixelatedScale = 2;

  function layOut() {
    const boxWidth = screenBox.clientWidth, boxHeight = screenBox.clientHeight;
    let width = boxWidth, height = Math.floor(boxWidth * 3 / 4);
    if (height > boxHeight) {
      height = boxHeight;
      width = Math.floor(boxHeight * 4 / 3);
    }
    for (const element of [canvas, field]) {
      element.style.left = Math.floor((boxWidth - width) / 2) + 'px';
      element.style.top = Math.floor((boxHeight - height) / 2) + 'px';
      element.style.width = width + 'px';
      element.style.height = height + 'px';
    }
    const ratio = window.devicePixelRatio || 1;
    layoutRatio = ratio;
    const pictureWidth = sourceImage.width, pictureHeight = sourceImage.height;
    const pixelated = Math.min(width * ratio / pictureWidth, height * ratio / pictureHeight) >= kPixelatedScale;
    const factor = (size, picture) =>
        pixelated ? 1 : Math.max(1, Math.min(kMaxFactor, Math.ceil(size * ratio / picture)));
    const backingWidth = pictureWidth * factor(width, pictureWidth);
    const backingHeight = pictureHeight * factor(height, pictureHeight);
    canvas.style.imageRendering = pixelated ? 'pixelated' : 'auto';
    if (canvas.width !== backingWidth || canvas.height !== backingHeight) {
      canvas.width = backingWidth;
      canvas.height = backingHeight;
      // A new backing store is black, as the display is before its first
      // picture: drawing that costs the page's first frame several milliseconds.
      if (info.frames > 0) draw(0, 0, pictureWidth, pictureHeight);
    }
  }

  // Puts the rectangle x, y, w, h of the picture on the canvas.
  function draw(x, y, w, h) {
    if (canvas.width === sourceImage.width && canvas.height === sourceImage.height) {
      context.putImageData(sourceImage, 0, 0, x, y, w, h);
      sourceStale = true;
      return;
    }
    if (!source) {
      source = document.createElement('canvas');
      sourceContext = source.getContext('2d', { alpha: false });
    }
    if (sourceStale || source.width !== sourceImage.width || source.height !== sourceImage.height) {
      source.width = sourceImage.width;
      source.height = sourceImage.height;
      sourceStale = false;
      x = y = 0;
      w = sourceImage.width;
      h = sourceImage.height;
    }
    sourceContext.putImageData(sourceImage, 0, 0, x, y, w, h);
    const kx = canvas.width / sourceImage.width, ky = canvas.height / sourceImage.height;
    context.imageSmoothingEnabled = false;
    context.drawImage(source, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  }

  // A picture is put on the canvas in the next animation frame, as a page that
  // animates does; the newest one wins when several come between two frames. One
  // that comes during an animation frame (from the program it resumed) is put
  // there at once: that frame shows it.
  let pending = false;
  let frameRequested = false;
  let frameWaiters = [];
  let inFrame = false;

  // What changed since the canvas was last drawn: x0, y0, x1, y1 (empty when x1 <= x0).
  const damage = [0, 0, 0, 0];
  let resized = false;

  function present(rgba, width, height, x, y, w, h) {
    if (sourceImage.width !== width || sourceImage.height !== height) {
      sourceImage = context.createImageData(width, height);
      resized = true;
    }
    // The rows that changed: the rest of the picture is as it was.
    sourceImage.data.set(rgba.subarray(y * width * 4, (y + h) * width * 4), y * width * 4);
    if (damage[2] <= damage[0]) {
      damage.splice(0, 4, x, y, x + w, y + h);
    } else {
      damage.splice(0, 4, Math.min(damage[0], x), Math.min(damage[1], y), Math.max(damage[2], x + w),
                    Math.max(damage[3], y + h));
    }
    pending = true;
    if (inFrame) flush();
    else requestFrame();
  }

  function flush() {
    if (!pending) return;
    pending = false;
    if (resized || (window.devicePixelRatio || 1) !== layoutRatio) {
      resized = false;
      damage.splice(0, 4, 0, 0, sourceImage.width, sourceImage.height);
      layOut();
    }
    draw(damage[0], damage[1], damage[2] - damage[0], damage[3] - damage[1]);
    damage.fill(0);
    info.frames++;
    const width = sourceImage.width, height = sourceImage.height;
    if (info.firstFrameAt === null && width === 320) info.firstFrameAt = performance.now();
    showPrompt(Boolean(run && !run.ended && width === 720));
    afterFirstFrame();
    // A hook for tests: what was put on the canvas, and the picture's bytes.
    if (typeof window.pcxviewOnPresent === 'function') {
      window.pcxviewOnPresent(canvas, sourceImage.data, width, height);
    }
  }

  function onFrame() {
    frameRequested = false;
    // What the program presents before it waits again goes into this frame: it
    // goes on from here, and only from the frame's own callback (every other wait
    // it comes back from says it is out of the frame: no timer a frame for that).
    inFrame = true;
    flush();
    const waiters = frameWaiters;
    frameWaiters = [];
    for (const resolve of waiters) resolve();
  }

  function outOfFrame() { inFrame = false; }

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

  // On a touch screen full screen takes the whole page, laid out as it is for
  // the screen's orientation, as the touch keys and the prompt's field are what
  // drives the program there; elsewhere the picture alone.
  function toggleFullscreen() {
    const touchScreen = touched || matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
    const target = touchScreen ? document.documentElement : screenBox;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (target.requestFullscreen) {
      target.requestFullscreen().catch(() => {});
    }
    if (field.hidden) canvas.focus();
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? words.leaveFullscreen : words.fullscreen;
  });

  // What is shown, at the program's own size, as a PNG file.
  function capture() {
    if (field.hidden) canvas.focus();
    flush();
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const stamp = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
                  `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
    const shot = document.createElement('canvas');
    shot.width = sourceImage.width;
    shot.height = sourceImage.height;
    shot.getContext('2d').putImageData(sourceImage, 0, 0);
    shot.toBlob((blob) => {
      if (!blob) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `pcxview-${stamp}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }, 'image/png');
  }
  captureButton.addEventListener('click', capture);

  // --- Touch ----------------------------------------------------------------------

  // The touch keys are shown where the pointer is coarse or cannot hover (a
  // phone, a tablet), and from the first touch anywhere.
  const touchQuery = matchMedia('(pointer: coarse), (hover: none)');
  let touched = false;
  function showTouchKeys() {
    document.body.classList.toggle('touch', touched || touchQuery.matches || navigator.maxTouchPoints > 0);
  }
  touchQuery.addEventListener('change', showTouchKeys);
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch' && !touched) {
      touched = true;
      showTouchKeys();
    }
  }, { capture: true, passive: true });
  showTouchKeys();

  // A touch key does not take the focus: the prompt's field keeps the phone's
  // keyboard up.
  keysBox.addEventListener('pointerdown', (event) => {
    if (event.target.closest('button')) event.preventDefault();
  });
  keysBox.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-code]');
    if (!button) return;
    sendKey(button.dataset.key, button.dataset.code, 0);
    if (info.prompt) resetField();
  });
  // A tap on the picture or the help page is a key: it leaves the help page and
  // means nothing to the moving picture.
  canvas.addEventListener('click', () => {
    if (run && !run.ended && !info.prompt && sourceImage.width === 320) sendKey('Enter', 'Enter', 0);
  });

  // --- The prompt's text field ----------------------------------------------------

  // Over the canvas while the program asks for a name, so that a tap there opens
  // a phone's keyboard. It holds one space, so that a Backspace always has
  // something to delete, then what was typed into it since it was last emptied,
  // which the program has too: each change to that text (a letter typed, a word
  // a phone's keyboard composes or corrects) reaches the program at once, as
  // Backspaces for what was taken back and the characters that are new. It is
  // emptied whenever the program gets a key by another way (a touch key, a key
  // of a keyboard), since the program's cursor may then stand elsewhere.
  const kFieldText = ' ';
  const kFieldLength = 13;  // the prompt's
  let fieldTyped = [];      // the field's text past its space, as characters
  field.maxLength = kFieldText.length + kFieldLength;
  function resetField() {
    fieldTyped = [];
    field.value = kFieldText;
    field.setSelectionRange(kFieldText.length, kFieldText.length);
  }

  // Which touch keys are up: the prompt's, the viewer's, or none once the run
  // has ended (the bar's controls act then). A run without a name starts with
  // the prompt's, so that nothing moves when the prompt comes.
  function setKeys(state) { document.body.dataset.keys = state; }

  // The pictures the page has, under the prompt on a touch screen: a tap types
  // the name in place of what was typed, and Enter.
  function listPictures() {
    const names = [...kDemos.map((demo) => demo.replace(/\.pcx$/, '')), ...Array.from(userFiles.values(), (file) => file.typed)];
    hint.replaceChildren(hint.firstChild, ...names.map((name) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = button.dataset.name = name;
      return button;
    }));
  }
  hint.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-name]');
    if (!button || !info.prompt) return;
    sendKey('Home', 'Home', 0);
    for (let i = 0; i < kFieldLength; ++i) sendKey('Delete', 'Delete', 0);
    sendText(button.dataset.name);
    sendKey('Enter', 'Enter', 0);
    resetField();
  });

  function showPrompt(prompt) {
    if (prompt === info.prompt) return;
    info.prompt = prompt;
    document.body.classList.toggle('prompt', prompt);
    if (prompt) setKeys('prompt');
    else if (run && !run.ended) setKeys('viewer');
    field.hidden = !prompt;
    if (prompt) {
      resetField();
    } else if (document.activeElement === field || document.activeElement === document.body) {
      canvas.focus();
    }
  }

  function sendText(text) {
    for (const character of text) sendKey(character, '', 0);
  }

  // The program's text follows the field's.
  function followField() {
    const value = field.value;
    if (!value.startsWith(kFieldText)) {
      // The space itself deleted: a Backspace with nothing typed since.
      for (let i = 0; i <= fieldTyped.length; ++i) sendKey('Backspace', 'Backspace', 0);
      resetField();
      return;
    }
    const now = Array.from(value.slice(kFieldText.length));
    let same = 0;
    while (same < now.length && same < fieldTyped.length && now[same] === fieldTyped[same]) ++same;
    for (let i = same; i < fieldTyped.length; ++i) sendKey('Backspace', 'Backspace', 0);
    sendText(now.slice(same).join(''));
    fieldTyped = now;
  }

  let composing = false;
  field.addEventListener('focus', resetField);
  field.addEventListener('compositionstart', () => { composing = true; });
  field.addEventListener('compositionend', () => {
    composing = false;
    followField();
  });
  field.addEventListener('input', (event) => {
    // The text a composition's commit takes out to put it back: its next event
    // has it again.
    if (event.inputType === 'deleteCompositionText') return;
    if (event.inputType === 'deleteContentForward' && !event.isComposing && !composing) {
      sendKey('Delete', 'Delete', 0);
      resetField();
      return;
    }
    if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      sendKey('Enter', 'Enter', 0);
      resetField();
      return;
    }
    followField();
  });
  // Gone from the field, the text stays the program's: what it typed last stays
  // typed, and a new focus starts an empty field.
  field.addEventListener('blur', () => { composing = false; });

  // --- The keyboard -------------------------------------------------------------

  function isControl(target) {
    return target !== field && (target instanceof HTMLButtonElement || target instanceof HTMLInputElement ||
                                target instanceof HTMLLabelElement);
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

  const isEnter = (code) => code === 'Enter' || code === 'NumpadEnter';

  // Every key the program gets, typed, tapped or from the field. The program
  // turns it into its BIOS pair. An Enter at the prompt waits until the demo
  // pictures are there, as the name it confirms may be one of them.
  function sendKey(key, code, flags) {
    if (!run || run.ended) return;
    const waits = !demosLoaded && info.prompt && !(flags & 1) && isEnter(code);
    run.events.push({ key, code, flags, waits });
    run.wake();
  }

  window.addEventListener('keydown', (event) => {
    if (isControl(event.target)) return;
    // The text of a phone's keyboard and of a composition comes as input.
    if (event.target === field && (event.isComposing || event.keyCode === 229 || event.key === 'Dead' ||
                                   event.key === 'Process' || event.key === 'Unidentified')) return;
    const enter = isEnter(event.code);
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
        start(run.args, run.opened);
      }
      return;
    }
    if (pageTakes(event)) event.preventDefault();
    sendKey(event.key, event.code, flagsOf(event, false));
    if (event.target === field) resetField();
  });

  window.addEventListener('keyup', (event) => {
    if (!run || run.ended || isControl(event.target)) return;
    if (event.code === 'AltLeft' || event.code === 'AltRight') {
      event.preventDefault();
      sendKey(event.key, event.code, flagsOf(event, true));
    }
  });

  // --- Runs ---------------------------------------------------------------------

  // A fresh promise each time: one kept by the page would hold every dead run's
  // continuation, and with it its instance and memory.
  const never = () => new Promise(() => {});

  // One run is one instance of the program, as a fresh start of the PC: a new
  // one replaces the one before, which is left waiting for good. `opened` is a
  // file the user gave for this run, which its directory holds even when it is
  // named like one of the program's own.
  function start(args, opened = null) {
    if (run) run.dead = true;
    outOfFrame();
    const current = { args, opened, events: [], dead: false, ended: false, wakeUp: null,
                      files: new Map([[kDataDirectory, new Map(ownFiles)], [kDirectory, new Map(userFileEntries(opened))]]) };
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
    showEnd(false);
    setTitle(args[0]);
    showPrompt(false);
    setKeys(args.length ? 'viewer' : 'prompt');
    canvas.focus();
    const page = {
      refreshHz: () => frameRate.hz,
      present(...picture) { if (!current.dead) present(...picture); },
      picture(name) { if (!current.dead) setTitle(name); },
      waitFrame() { return current.dead ? never() : nextFrame(); },
      waitInput(timeoutMs) {
        if (current.dead) return never();
        return new Promise((resolve) => {
          // A negative time-out: until a key comes.
          const timer = timeoutMs < 0 ? 0 : setTimeout(() => { current.wakeUp = null; resolve(); }, timeoutMs);
          current.wakeUp = () => { clearTimeout(timer); resolve(); };
        }).then(outOfFrame);
      },
      sleep(microseconds) {
        if (current.dead) return never();
        return new Promise((resolve) => setTimeout(resolve, Math.floor(microseconds / 1000))).then(outOfFrame);
      },
      // Until the next multiple of the period on the page's clock.
      waitTick(periodMs) {
        if (current.dead) return never();
        return new Promise((resolve) => setTimeout(resolve, periodMs - performance.now() % periodMs)).then(outOfFrame);
      },
      takeKeyEvent() {
        const next = current.events[0];
        if (!next || (next.waits && !demosLoaded)) return null;
        return current.events.shift();
      },
      ended(exitCode, textCells) {
        if (current.dead) return;
        flush();
        current.ended = true;
        showPrompt(false);
        info.state = 'ended';
        info.exitCode = exitCode;
        info.textCells = textCells;
        statusLine.dataset.exitCode = String(exitCode);
        setStatus(words.ended(exitCode));
        showEnd(true);
        afterFirstFrame();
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
          setStatus(words.cannotStart + error);
        });
        return {};
      },
      // The program's two folders, read where they are (files.js).
      files: current.files,
      cwd: kDirectory,
      preRun: [(module) => {
        module.ENV.PCXVIEW_DATA_DIR = kDataDirectory;
        if (time) module.ENV.PCXVIEW_TIME = time;
      }],
    }).catch((error) => {
      if (current.dead) return;
      info.state = 'failed';
      setStatus(words.error + error);
    });
  }

  // Once a run has ended: the touch keys go, the bar offers to start it again,
  // and after a run of a named picture, a run that asks for a name.
  function showEnd(ended) {
    if (ended) setKeys('end');
    againButton.hidden = !ended;
    toPromptButton.hidden = !ended || !run || run.args.length === 0;
  }

  againButton.addEventListener('click', () => { if (run) start(run.args, run.opened); });
  toPromptButton.addEventListener('click', () => start([]));

  // A fault inside the program (a trap, an exception it lets out) comes out of
  // the continuation the page resumed, as a rejection nobody handles: that run
  // will not go on, and says so.
  window.addEventListener('unhandledrejection', (event) => {
    if (!run || run.dead || run.ended) return;
    run.ended = true;
    showPrompt(false);
    info.state = 'failed';
    setStatus(words.error + event.reason);
    showEnd(true);
  });

  // Why the program could never open a file of that name, or null. Inside it a
  // backslash is a folder separator as a slash is, DOS keeps device names for
  // its devices, a name ends at a NUL, is at most 255 characters, and one
  // without a dot gets ".pcx" added.
  const kDeviceName = /^(con|prn|aux|nul|clock\$|com[1-9]|lpt[1-9])(\..*)?$/i;
  function nameProblem(name) {
    if (name === '' || name === '.' || name === '..') return words.noName;
    if (/[/\\]/.test(name)) return words.separator;
    if (/[\u0000-\u001f\u007f]/.test(name)) return words.control;
    if (kDeviceName.test(name)) return words.device;
    if (new TextEncoder().encode(name).length > 255 || Array.from(name).length > 255) return words.tooLong;
    if (!name.includes('.')) return words.noDot;
    return null;
  }

  // --- Names to type --------------------------------------------------------------

  // What the prompt can take: 13 characters of code page 437 (its letters with
  // accents included), the rest is typed as nothing the file is named with.
  const kCp437Letters = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑ';
  const isTypeable = (character) => (character >= ' ' && character <= '~') || kCp437Letters.includes(character);
  const fitsPrompt = (name) => Array.from(name).length <= kFieldLength && Array.from(name).every(isTypeable);

  // A DOS short name as Windows makes them: the letters of the name before its
  // last dot, upper case, without spaces and dots, cut to what leaves room for
  // "~N", and the first three of the extension (VACANC~1.PCX); a character a
  // short name cannot hold becomes "_". N is the first that no name taken has.
  function shortName(name, taken) {
    const dot = name.lastIndexOf('.');
    const clean = (part) => Array.from(part.toUpperCase()).filter((c) => c !== ' ' && c !== '.')
        .map((c) => (/[A-Z0-9!#$%&'()\-@^_`{}~]/.test(c) || kCp437Letters.includes(c) ? c : '_')).join('');
    const base = Array.from(clean(dot > 0 ? name.slice(0, dot) : name));
    const extension = dot > 0 ? Array.from(clean(name.slice(dot + 1))).slice(0, 3).join('') : '';
    for (let n = 1; ; ++n) {
      const tail = '~' + n;
      const candidate = base.slice(0, 8 - tail.length).join('') + tail + (extension ? '.' + extension : '');
      if (!taken.some((other) => sameName(other, candidate))) return candidate;
    }
  }

  // The user's files as the program's directory holds them: each under the name
  // to type at the prompt, and the one a run opens under its own name too. One
  // named like one of the program's is there only for the run that opens it.
  function userFileEntries(opened) {
    const entries = [];
    for (const [name, { bytes, typed }] of userFiles) {
      const isOpened = opened !== null && sameName(name, opened);
      if (typed !== name || !isOwnName(name) || isOpened) entries.push([typed, bytes]);
      if (typed !== name && isOpened) entries.push([name, bytes]);
    }
    return entries;
  }

  // --- Files the user gives ---------------------------------------------------------

  // The page keeps the files of the latest drop or choice that brought one it
  // can open, up to this many bytes together; the files beyond are refused.
  const kMaxKeptBytes = 32 << 20;

  // Files go into the program's directory; a name it could never open is
  // refused before anything starts, and a folder dropped, or a file gone since,
  // cannot be read. The files of the drop before are let go.
  async function addFiles(list) {
    const kept = new Map();
    let keptBytes = 0;
    const refused = [];
    const unreadable = [];
    for (const file of list) {
      const problem = nameProblem(file.name) ??
          (keptBytes + file.size > kMaxKeptBytes ? words.tooBig(kMaxKeptBytes >> 20) : null);
      if (problem) {
        refused.push(`${words.quote(file.name)} (${problem})`);
        continue;
      }
      try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (kept.has(file.name)) keptBytes -= kept.get(file.name).bytes.length;  // the same name twice: the later one
        keptBytes += bytes.length;
        kept.set(file.name, { bytes, typed: file.name });
      } catch {
        unreadable.push(words.quote(file.name));
      }
    }
    const added = Array.from(kept.keys());
    const notes = [];
    if (added.length > 0) {
      userFiles.clear();
      const taken = [kSprite, ...kDemos, ...added.filter(fitsPrompt)];
      for (const [name, entry] of kept) {
        if (!fitsPrompt(name)) taken.push(entry.typed = shortName(name, taken));
        userFiles.set(name, entry);
      }
      info.keptBytes = keptBytes;
      listPictures();
      notes.push(words.toType + Array.from(kept, ([name, { typed }]) => (typed === name ? name : words.shortFor(typed, name)))
          .join(', '));
    }
    if (refused.length > 0) notes.push(words.refused + refused.join(', '));
    if (unreadable.length > 0) notes.push(words.unreadable + unreadable.join(', '));
    if (added.length > 0) {
      const args = added.length === 1 ? [added[0]] : [];
      if (wasmModule) start(args, args[0] ?? null);
      else argsOnLoad = args;
    } else if (notes.length > 0) {
      statusText = '';
    }
    if (notes.length > 0) setFilesNote(notes.join(' ; '));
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

  // Opened as a file the page can run nothing: it says so over the screen, and
  // its controls are off.
  function showNotServed() {
    const message = $('message');
    message.replaceChildren(...words.servedLines.map((line, i) => {
      const element = document.createElement(i === 2 ? 'code' : 'div');
      element.textContent = line;
      return element;
    }));
    message.hidden = false;
    setKeys('end');
    for (const control of [captureButton, fullscreenButton, chooser]) control.disabled = true;
    $('open').classList.add('disabled');
  }

  // --- Loading ------------------------------------------------------------------

  // While the page still loads its frames can come late, a gap of two periods or
  // more but never a shorter one: the rate is taken from the shortest quarter of
  // the gaps. The program starts meanwhile; the frames stand for retraces until
  // the rate is known.
  function measureRefreshRate() {
    const kGaps = 30;           // animation frames measured
    const kDeadlineMs = 1000;   // then the rate is taken from what came
    const gaps = [];
    let last = null;
    const decide = () => {
      if (frameRate.hz >= 0) return;
      clearTimeout(deadline);
      const sorted = gaps.slice().sort((a, b) => a - b);
      frameRate.hz = info.refreshHz = sorted.length >= 2 ? 1000 / sorted[sorted.length >> 2] : 0;
    };
    const deadline = setTimeout(decide, kDeadlineMs);
    const tick = (time) => {
      if (last !== null && time > last) gaps.push(time - last);
      last = time;
      if (gaps.length >= kGaps) decide();
      else if (frameRate.hz < 0) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // One of the program's files, into its data folder, and into that of the run
  // going on when it comes later.
  async function fetchOwn(name) {
    keepOwn(await fetchBytes(name));
  }

  function keepOwn([name, bytes]) {
    ownFiles.set(name, bytes);
    if (run && !run.dead) run.files.get(kDataDirectory).set(name, bytes);
  }

  // The first picture shown is the program's start: the demos it does not show
  // then come after it, and the page's cache for offline use after them.
  let afterStarted = false;
  let demosWanted = [];
  function afterFirstFrame() {
    if (afterStarted || !wasmModule) return;
    afterStarted = true;
    Promise.allSettled(demosWanted.map(fetchOwn)).then(() => {
      demosLoaded = true;
      if (run) run.wake();
      if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
    });
  }

  if (!served) {
    info.state = 'failed';
    setStatus(words.served);
    showNotServed();
    return;
  }

  setKeys(file ? 'viewer' : 'prompt');
  listPictures();
  canvas.focus();
  layOut();
  demosWanted = kDemos.filter((demo) => demo !== asked);
  Promise.all([compiling, glue, ...firstFetches]).then(([module, , ...fetched]) => {
    fetched.forEach(keepOwn);
    wasmModule = module;
    const args = argsOnLoad || (file ? [file] : []);
    start(args, argsOnLoad ? args[0] ?? null : null);
  }, (error) => {
    info.state = 'failed';
    setStatus(words.cannotLoad + error.message);
  });
})();
