// The page: it lists the effects, loads the chosen one's module and starts a run of it, and is
// the page's side of that run's display (displays/web/web_display.cpp): the canvas, drawn only
// when the browser paints, the 80x25 text panel, the beat's pace against the browser's clock,
// the keys, the hold and its study (the timeline, the DAC's panel, the readout under the mouse),
// and the end. A seek runs the program again from the start with the same seed and keys,
// unpaced and undrawn, to the keyboard test asked for, and holds there.
//
// URL parameters, as the host settings of the native build: effect=NAME, seed=N, fps=N
// (0 unpaced), keys=esc@300,key@20,break@9,pause@40, heap=BYTES; at=N (run to keyboard test N
// at once and hold there); and for trying and testing the page: data=none (run without the
// data file), pause=N (hold at keyboard test N, reached at the pace), hash=N,A-B (write a hash
// of the frames at those tests into #frames).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('vga');
  const context = canvas.getContext('2d', {alpha: false});
  const image = context.createImageData(320, 200);
  const pixels32 = new Uint32Array(image.data.buffer);
  const paletteCanvas = $('palette');
  const paletteContext = paletteCanvas.getContext('2d', {alpha: false});
  const paletteImage = paletteContext.createImageData(16, 16);
  const stage = $('stage');
  const panel = $('text');
  const effects = [...document.querySelectorAll('a.effect')].map((a) => a.dataset.effect);
  const query = new URLSearchParams(location.search);

  // Keys the browser or the page keeps: focus moves, reloads, its fullscreen, its tools.
  const browserKeys = new Set(['Tab', 'F5', 'F11', 'F12']);
  const scrubKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
                             'PageUp', 'PageDown']);
  const modifierKeys = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
                                'AltLeft', 'AltRight', 'CapsLock', 'NumLock']);
  // The bits of a key event as displays/web/web_display.cpp reads them.
  const kDown = 1, kShift = 2, kCtrl = 4, kAlt = 8, kCaps = 16, kNum = 32, kBreak = 64;
  // The host's own actions, by their numbers in settings/host_keys.h.
  const kPause = 4, kStep = 5, kSlower = 6, kFaster = 7;
  const speedNames = {'-4': '1/16×', '-3': '1/8×', '-2': '¼×', '-1': '½×', 0: '1×', 1: '2×', 2: '4×'};
  const level8 = (v) => (v << 2) | (v >> 4);

  // The CRC-32 (zlib's) of bytes, as the web test computes it from a capture.
  const crcTable = Array.from({length: 256}, (_, i) => {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let crc = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }
  function hex(n) { return n.toString(16).padStart(8, '0'); }

  // "5,100-102" as keyboard tests: ranges [first, last], sorted and merged, so that a link of
  // any length costs no more than its own size (a set of every test would overflow).
  function beatList(text) {
    const ranges = [];
    for (const part of (text || '').split(',')) {
      const m = /^(\d+)(?:-(\d+))?$/.exec(part.trim());
      if (!m) continue;
      const first = Number(m[1]);
      const last = Math.min(Number(m[2] || m[1]), first + 100000);
      if (last >= first) ranges.push([first, last]);
    }
    ranges.sort((a, b) => a[0] - b[0]);
    const merged = [];
    for (const r of ranges) {
      const top = merged[merged.length - 1];
      if (top && r[0] <= top[1] + 1) top[1] = Math.max(top[1], r[1]);
      else merged.push(r);
    }
    return merged;
  }
  function inBeatList(ranges, beat) {
    let low = 0, high = ranges.length - 1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (beat < ranges[mid][0]) high = mid - 1;
      else if (beat > ranges[mid][1]) low = mid + 1;
      else return true;
    }
    return false;
  }

  let run = null;         // the run on the page
  let firstFrame = true;  // the page's first frame is timed from the page's load
  let furthest = 700;     // the timeline's end: ten seconds, or the furthest test reached

  // One run of a program: a fresh instance of its module, so a run again starts from nothing.
  class Run {
    // `given`: a Map of the URL parameters for the program; a seed is picked when none is, so
    // that the link to the run shows it again, and a run again picks another.
    constructor(effect, given) {
      this.effect = effect;
      this.given = given;
      const parameters = new Map(given);
      if (!parameters.has('seed')) parameters.set('seed', String(Math.floor(Math.random() * 2 ** 32)));
      this.parameters = parameters;
      this.hashBeats = beatList(parameters.get('hash'));
      // at=N and pause=N hold the program at N by its own pause@N; at=N gets there unpaced.
      // Keyboard tests are counted in 32 bits.
      const test = (name) => Math.min(2 ** 32 - 1, Math.max(0, Math.floor(Number(parameters.get(name)) || 0)));
      this.seekTo = test('at');
      const holdAt = this.seekTo || test('pause');
      const keys = [parameters.get('keys'), holdAt > 0 ? `pause@${holdAt}` : ''];
      this.programKeys = keys.filter((k) => k).join(',');
      this.period = 0;
      this.deadline = null;
      this.lastYield = performance.now();
      this.beat = 0;
      this.keys = [];
      this.requests = [];
      this.held = new Set();   // codes pressed and not yet let go, as the program saw them
      this.paused = false;     // held by the machine's Pause
      this.speed = 0;          // a power of two of the pace
      this.stopped = false;    // left behind: its waits never end, and it is let go
      this.over = false;
      this.wake = null;
      this.wakeHeld = null;
      this.pixels = null;      // the machine's video memory and DAC, as the page reads them
      this.dac = null;
    }

    // The parameters as the program reads them: the hold joins the keys.
    programParameter(name) {
      if (name === 'keys') return this.programKeys || undefined;
      if (name === 'at' || name === 'pause') return undefined;
      return this.parameters.get(name);
    }

    // ---- what the program calls
    parameterLength(name) {
      const v = this.programParameter(name);
      return v === undefined ? -1 : new TextEncoder().encode(v).length;
    }
    parameter(name) { return this.programParameter(name) || ''; }

    // The test before which the run is replayed unseen, or 0: a seek's way to its test, up to
    // the first one hashed.
    start(fps) {
      if (!document.body.dataset.startedMs) document.body.dataset.startedMs = performance.now().toFixed(1);
      this.period = fps > 0 ? 1000 / fps : 0;
      if (!this.stopped && this.seekTo === 0) setStatus(runningStatus(this));
      const firstHashed = this.hashBeats.length > 0 ? this.hashBeats[0][0] : Infinity;
      return Math.min(this.seekTo, firstHashed);
    }

    // On the way to a seek's test, a few times a second: where it is, and a turn for the page.
    seeking(beat) {
      if (this.stopped) return;
      const percent = Math.floor(100 * beat / this.seekTo);
      setStatus(`${this.effect}: running to frame ${this.seekTo} (${percent}%)`);
      document.body.dataset.seekProgress = percent;
    }
    turn() {
      return new Promise((resolve) => setTimeout(() => { if (!this.stopped) resolve(); }, 0));
    }

    mode(mode) {
      if (this.stopped) return;
      if (mode !== 0x13) clearCanvas();
    }

    show(pixels, dac, beat) {
      if (this.stopped) return;
      this.beat = beat;
      this.pixels = pixels;
      this.dac = dac;
      if (this.seekTo > 0 && beat < this.seekTo) return;  // on the way: nothing drawn
      requestDraw();
    }

    wantsHash(beat) { return inBeatList(this.hashBeats, beat); }
    frameHash(beat, hash) {
      draw();  // the canvas as it stands at this test
      // The canvas as it stands, read back: what a visitor sees, pixel for pixel.
      const shown = context.getImageData(0, 0, 320, 200).data;
      const rgb = new Uint8Array(320 * 200 * 3);
      for (let i = 0, j = 0; i < shown.length; i += 4, j += 3) {
        rgb[j] = shown[i]; rgb[j + 1] = shown[i + 1]; rgb[j + 2] = shown[i + 2];
      }
      // And the DAC's panel: its 256 colours in 8 bits, red, green, blue.
      const entries = paletteContext.getImageData(0, 0, 16, 16).data;
      const dac = new Uint8Array(256 * 3);
      for (let i = 0, j = 0; i < entries.length; i += 4, j += 3) {
        dac[j] = entries[i]; dac[j + 1] = entries[i + 1]; dac[j + 2] = entries[i + 2];
      }
      const item = document.createElement('li');
      item.dataset.beat = beat;
      item.dataset.frame = hex(hash >>> 0);
      item.dataset.canvas = hex(crc32(rgb));
      item.dataset.palette = hex(crc32(dac));
      $('frames').append(item);
    }

    text(screen, column, row) {
      if (this.stopped) return;
      showText(screen, column, row);
    }

    // True when the beat must wait: for the frame's time, or while hidden. A seek runs unpaced.
    pace() {
      if (this.stopped) return true;
      if (document.hidden) return true;
      const now = performance.now();
      const seeking = this.seekTo > 0 && this.beat < this.seekTo;
      if (this.period === 0 || seeking) return now - this.lastYield >= 16;  // a turn for the page
      if (this.deadline === null) {  // the first beat: shown at once
        this.deadline = now;
        return true;
      }
      this.deadline += this.period;
      if (this.deadline <= now) {  // late: count afresh from here, with a turn now and then
        this.deadline = now;
        return now - this.lastYield >= 16;
      }
      return true;
    }

    waiting() {
      return new Promise((resolve) => {
        const go = () => {
          if (this.stopped) return;  // never resumed
          if (document.hidden) {
            this.wake = () => { this.wake = null; this.deadline = null; go(); };
            return;
          }
          this.lastYield = performance.now();
          resolve();
        };
        const delay = this.deadline === null ? 0 : this.deadline - performance.now();
        setTimeout(go, Math.max(0, delay));
      });
    }

    // The machine held (or resumed) at `beat`, at 2^speed times the pace.
    study(held, beat, speed) {
      if (this.stopped) return;
      if (this.speed !== speed) {
        this.speed = speed;
        this.deadline = null;
      }
      if (held && this.seekTo > 0 && beat >= this.seekTo) {
        this.seekTo = 0;
        document.body.dataset.heldMs = performance.now().toFixed(1);  // from the page's load
      }
      if (!held) this.deadline = null;  // resumed: counted afresh from now
      this.paused = held;
      showStudy(this);
      if (held) {
        draw();  // the frame held at, at once
      } else if (this.seekTo === 0) {
        requestDraw();
      }
    }
    heldWait() {
      if (this.keys.length > 0 || this.requests.length > 0) return Promise.resolve();
      return new Promise((resolve) => {
        this.wakeHeld = () => { this.wakeHeld = null; resolve(); };
      });
    }
    nextRequest() { return this.requests.length > 0 ? this.requests.shift() : -1; }

    nextKey() { return this.keys.shift(); }

    ended(code, report, detail) {
      if (this.stopped) return;
      this.over = true;
      if (this.seekTo > 0) {  // it ended on the way: its last frame, under the end's line
        this.seekTo = 0;
        draw();
      }
      showEnd(this, code, report, detail);
    }

    // ---- what the page calls
    resume() { if (this.wake) this.wake(); }
    woken() { if (this.wakeHeld) this.wakeHeld(); }
    request(action) {
      // On the way to a seek's test only the speed is kept for the hold there.
      if (this.seekTo > 0 && action !== kSlower && action !== kFaster) return;
      this.requests.push(action);
      this.woken();
    }

    key(event, down) {
      if (this.seekTo > 0) return;  // the run is replayed as it was, untouched
      let flags = down ? kDown : 0;
      if (event.shiftKey) flags |= kShift;
      if (event.ctrlKey) flags |= kCtrl;
      if (event.altKey) flags |= kAlt;
      if (event.getModifierState && event.getModifierState('CapsLock')) flags |= kCaps;
      if (event.getModifierState && event.getModifierState('NumLock')) flags |= kNum;
      if (down) {
        this.held.add(event.code);
      } else if (!this.held.delete(event.code)) {
        return;  // its press went to the browser
      }
      this.keys.push({code: event.code, flags});
      this.woken();
    }
    ctrlBreak() {
      if (this.seekTo > 0) return;
      this.keys.push({code: '', flags: kBreak});
      this.woken();
    }
    // The page lost the keyboard: every key still down is let go.
    letGo() {
      for (const code of this.held) this.keys.push({code, flags: 0});
      this.held.clear();
      this.woken();
    }
  }

  // ---- the screen

  function clearCanvas() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, 320, 200);
  }

  // The latest frame goes on the canvas when the browser next paints, and only then.
  let drawPending = false;
  let lastTimeline = 0;
  function requestDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => { if (drawPending) draw(); });
  }
  function draw() {
    drawPending = false;
    const r = run;
    if (!r || !r.pixels || r.pixels.length === 0) return;
    const palette = new Uint32Array(256);
    for (let i = 0, j = 0; i < 256; ++i, j += 3) {  // the canvas's bytes R, G, B, A
      palette[i] = 0xFF000000 | level8(r.dac[j + 2]) << 16 | level8(r.dac[j + 1]) << 8 | level8(r.dac[j]);
    }
    const pixels = r.pixels;
    for (let i = 0; i < 64000; ++i) pixels32[i] = palette[pixels[i]];
    context.putImageData(image, 0, 0);
    canvas.dataset.beat = r.beat;
    new Uint32Array(paletteImage.data.buffer).set(palette);
    paletteContext.putImageData(paletteImage, 0, 0);
    furthest = Math.max(furthest, r.beat);
    // The timeline follows a running program a few times a second, a held one at once.
    const now = performance.now();
    if (r.paused || r.over || now - lastTimeline > 250) {
      lastTimeline = now;
      showBeat(r.beat);
    }
    if (pointer) readout();
    if (firstFrame) {
      firstFrame = false;
      document.body.dataset.firstFrameMs = performance.now().toFixed(1);
    }
  }

  function showBeat(beat) {
    const scrub = $('scrub');
    if (Number(scrub.max) < furthest) scrub.max = furthest;
    if (document.activeElement !== scrub) scrub.value = beat;
    if (document.activeElement !== $('at')) $('at').value = beat;
  }

  // What is under the mouse: on the canvas a pixel, on the palette an entry.
  let pointer = null;
  function readout() {
    const r = run;
    if (!pointer || !r || !r.pixels || r.pixels.length === 0) return;
    let text = '';
    // Within the border: the palette's entries start inside it.
    const target = pointer.target, box = target.getBoundingClientRect();
    const u = (pointer.x - box.left - target.clientLeft) / target.clientWidth;
    const v = (pointer.y - box.top - target.clientTop) / target.clientHeight;
    if (u >= 0 && v >= 0 && u < 1 && v < 1) {
      let index;
      if (pointer.target === canvas) {
        const x = Math.floor(u * 320), y = Math.floor(v * 200);
        index = r.pixels[y * 320 + x];
        text = `${x},${y} · `;
      } else {
        index = Math.floor(v * 16) * 16 + Math.floor(u * 16);
      }
      const [red, green, blue] = r.dac.subarray(index * 3, index * 3 + 3);
      const rgb = [red, green, blue].map((c) => level8(c).toString(16).padStart(2, '0')).join('');
      text += `colour ${index} · DAC ${red},${green},${blue} · #${rgb.toUpperCase()}`;
    }
    $('readout').value = text;
  }
  for (const target of [canvas, paletteCanvas]) {
    target.addEventListener('mousemove', (e) => {
      pointer = {target, x: e.clientX, y: e.clientY};
      readout();
    });
    target.addEventListener('mouseleave', () => {
      pointer = null;
      $('readout').value = '';
    });
  }

  // The text screen, with the cursor under its cell; the panel folds away while it is blank,
  // and shows the lines down to the last written or the cursor's.
  function showText(screen, column, row) {
    const lines = screen.replace(/\n$/, '').split('\n');
    while (lines.length < 25) lines.push('');
    let last = row;
    for (let i = 0; i < lines.length; ++i) if (lines[i].trim()) last = Math.max(last, i);
    const blank = lines.every((l) => !l.trim());
    const line = lines[row].padEnd(column + 1);
    const before = lines.slice(0, row).concat(line.slice(0, column)).join('\n');
    const after = [line.slice(column + 1)].concat(lines.slice(row + 1, last + 1)).join('\n');
    const cursor = document.createElement('span');
    cursor.className = 'cursor';
    cursor.textContent = line[column];
    panel.replaceChildren(before, cursor, after);
    if (panel.hidden !== blank) {
      panel.hidden = blank;
      fit();
    }
  }

  // The canvas at 4:3, the largest whole multiple of 320x240 that fits above the timeline, the
  // DAC and the keys, and the text panel when it shows; else as large as fits.
  function fit() {
    const full = document.fullscreenElement === stage;
    const width = full ? innerWidth : stage.parentElement.clientWidth;
    const below = $('timeline').offsetHeight + document.querySelector('.study').offsetHeight +
                  (panel.hidden ? 0 : panel.offsetHeight + 8) + 28;
    const height = full ? innerHeight : Math.max(240, innerHeight - stage.getBoundingClientRect().top - below);
    const scale = Math.min(width / 320, height / 240);
    const whole = Math.floor(scale);
    const w = !full && whole >= 1 ? 320 * whole : Math.floor(320 * scale);
    canvas.style.width = `${w}px`;
    canvas.style.height = `${Math.round(w * 3 / 4)}px`;
    document.documentElement.style.setProperty('--screen-width', `${Math.max(w, 320)}px`);
    const r = canvas.getBoundingClientRect();
    canvas.dataset.rect = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
  }

  // ---- runs

  function setStatus(text) { $('status').textContent = text; }

  function runningStatus(r) {
    const ends = document.querySelector(`a.effect[data-effect="${r.effect}"]`).dataset.ends;
    return `${r.effect} running: ${ends} ends it`;
  }

  // Where the run stands: held or not, at what speed.
  function showStudy(r) {
    const paused = r.paused && !r.over;
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    $('step').disabled = $('back').disabled = !paused;
    $('speed').value = speedNames[r.speed];
    document.body.dataset.state = paused ? 'paused' : !r.over ? 'running' : 'ended';
    document.body.dataset.speed = r.speed;
    if (!r.over) {
      const speed = r.speed !== 0 ? ` · ${speedNames[r.speed]}` : '';
      setStatus(paused ? `${r.effect} paused at frame ${r.beat}${speed}` : runningStatus(r) + speed);
    }
    document.title = `qel · ${r.effect}` + (paused ? ` · paused at ${r.beat}` : '') +
                     (r.speed !== 0 ? ` · ${speedNames[r.speed]}` : '');
    $('link').href = linkOf(r);
  }

  // The link to the run: its effect and parameters, and the test it is held at.
  function linkOf(r) {
    const p = new URLSearchParams([['effect', r.effect], ...r.parameters]);
    p.delete('pause');
    p.delete('at');
    if (r.paused && !r.over) p.set('at', r.beat);
    return `?${p}`;
  }

  // Runs the program again from its start, to keyboard test `beat`, and holds there.
  function seek(beat) {
    if (!run) return;
    beat = Math.max(1, Math.floor(Number(beat) || 1));
    const given = new Map(run.given);
    given.delete('pause');
    given.set('at', String(beat));
    given.set('seed', run.parameters.get('seed'));  // the same run
    const speed = run.speed;
    start(run.effect, given);
    for (let i = 0; i < Math.abs(speed); ++i) run.request(speed > 0 ? kFaster : kSlower);  // kept
  }

  function showEnd(r, code, report, detail) {
    let line = report;
    if (!line) {
      line = code === 0 ? `${r.effect} ended` :
             code === 255 ? `${r.effect} stopped by Ctrl-Break` : `${r.effect} stopped`;
    }
    $('ending-line').textContent = line;
    const parts = detail ? [detail] : [];
    if (code >= 0) parts.push(`exit code ${code}`);
    $('ending-detail').textContent = parts.join(' · ');
    $('ending').hidden = false;
    document.body.dataset.state = 'ended';
    document.body.dataset.exitCode = code;
    setStatus(code >= 0 ? `${line} (exit code ${code})` : line);
    $('pause').disabled = $('step').disabled = true;
    $('ending-again').focus({preventScroll: true});
  }

  function failed(r, line, why) {
    if (r.stopped || r.over) return;
    r.over = true;
    showEnd(r, -1, line, String(why || ''));
  }

  // Each effect's module is loaded and compiled once; every run is a fresh instance of it.
  const modules = new Map();  // effect → a promise of [its factory, its compiled WebAssembly]
  function loadModule(effect) {
    if (!modules.has(effect)) {
      const factory = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = `${effect}.js`;
        script.onload = () => resolve(window[`qel_${effect}`]);
        script.onerror = () => reject(new Error(`${effect}.js did not load`));
        document.head.append(script);
      });
      const compiled = fetch(`${effect}.wasm`, {credentials: 'same-origin'}).then((response) => {
        if (!response.ok) throw new Error(`${effect}.wasm did not load`);
        return WebAssembly.compileStreaming(response);
      });
      const both = Promise.all([factory, compiled]);
      both.catch(() => modules.delete(effect));
      modules.set(effect, both);
    }
    return modules.get(effect);
  }

  // The parameters a run takes from the URL.
  function runParameters(from) {
    const p = new Map();
    for (const name of ['seed', 'fps', 'keys', 'heap', 'data', 'pause', 'at', 'hash']) {
      if (from.has(name)) p.set(name, from.get(name));
    }
    return p;
  }

  function start(effect, given) {
    if (run) run.stopped = true;
    let r;
    try {
      r = new Run(effect, given);
    } catch (error) {
      // A link the page cannot take: said, rather than left at "Loading…".
      run = null;
      showEnd({effect}, -1, `${effect} could not start.`, String(error.message || error));
      return;
    }
    run = r;
    clearCanvas();
    panel.replaceChildren();
    if (!panel.hidden) {
      panel.hidden = true;
      fit();
    }
    $('frames').replaceChildren();
    $('ending').hidden = true;
    $('pause').disabled = false;
    delete document.body.dataset.exitCode;
    showStudy(r);
    for (const a of document.querySelectorAll('a.effect')) {
      a.toggleAttribute('aria-current', a.dataset.effect === effect);
    }
    setStatus(r.seekTo > 0 ? `${effect}: running to frame ${r.seekTo}` : `${effect} starting`);
    stage.focus({preventScroll: true});
    loadModule(effect).then(([factory, compiled]) => factory({
      qel: r,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled),
                                                      (error) => failed(r, `${effect} could not start.`, error.message || error));
        return {};
      },
      print: (line) => console.log(line),
      printErr: (line) => console.warn(line),
      onAbort: (what) => failed(r, 'The program stopped.', what),
      // The runtime's way out: after main it brings an ExitStatus; anything else is a fault.
      quit: (status, thrown) => {
        if (thrown && thrown.name !== 'ExitStatus') failed(r, 'The program stopped.', thrown.message || thrown);
      },
    })).catch((error) => failed(r, `${effect} could not start.`, error.message || error));
  }

  function chooseEffect(effect) {
    const given = new Map(query.has('fps') ? [['fps', query.get('fps')]] : []);
    history.replaceState(null, '', `?effect=${effect}`);
    start(effect, given);
  }

  // ---- keys

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().then(() => {
        // Esc then reaches the program; holding it leaves fullscreen.
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
      }).catch(() => {});
    }
  }

  function onKey(event, down) {
    if (!run || run.over) return;
    const target = event.target;
    const control = target instanceof Element && target.closest('button, a, input, select, textarea');
    if (control && ['Enter', 'NumpadEnter', 'Space'].includes(event.code)) return;
    // The timeline's own keys: a number typed, the slider moved.
    if (target === $('at') || (target === $('scrub') && scrubKeys.has(event.code))) return;
    if (browserKeys.has(event.code) || event.metaKey) return;
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (down && !event.repeat) toggleFullscreen();
      return;
    }
    if (event.ctrlKey && (event.code === 'KeyC' || event.code === 'Pause' || event.key === 'Cancel')) {
      event.preventDefault();
      if (down) run.ctrlBreak();
      return;
    }
    // Pause is the host's, as a PC's BIOS kept it; while held ',' steps back, by a seek.
    if (event.code === 'Pause') {
      event.preventDefault();
      if (down && !event.repeat) run.request(kPause);
      return;
    }
    if (run.paused && event.code === 'Comma' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      if (down && !event.repeat && run.beat > 1) seek(run.beat - 1);
      return;
    }
    if ((event.ctrlKey || event.altKey) && !modifierKeys.has(event.code) && down) return;
    event.preventDefault();
    run.key(event, down);
  }

  document.addEventListener('keydown', (e) => onKey(e, true));
  document.addEventListener('keyup', (e) => onKey(e, false));
  addEventListener('blur', () => { if (run) run.letGo(); });
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && run) run.resume();
  });

  // ---- controls

  for (const a of document.querySelectorAll('a.effect')) {
    a.addEventListener('click', (event) => {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      chooseEffect(a.dataset.effect);
    });
  }
  const again = () => {
    if (run) start(run.effect, run.given);
  };
  $('again').addEventListener('click', again);
  $('ending-again').addEventListener('click', again);
  const ask = (action) => () => {
    if (run && !run.over) run.request(action);
    stage.focus({preventScroll: true});
  };
  $('pause').addEventListener('click', ask(kPause));
  $('step').addEventListener('click', ask(kStep));
  $('slower').addEventListener('click', ask(kSlower));
  $('faster').addEventListener('click', ask(kFaster));
  $('back').addEventListener('click', () => { if (run && run.beat > 1) seek(run.beat - 1); });
  $('scrub').addEventListener('input', () => { $('at').value = $('scrub').value; });
  $('scrub').addEventListener('change', () => seek($('scrub').value));
  $('at').addEventListener('change', () => seek($('at').value));
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('screenshot').addEventListener('click', () => {
    if (!run) return;
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `qel-${run.effect}-${run.beat}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
    stage.focus();
  });
  document.addEventListener('fullscreenchange', fit);
  addEventListener('resize', fit);
  new ResizeObserver(fit).observe(document.querySelector('.screen'));

  fit();
  const asked = query.get('effect');
  if (asked !== null && !effects.includes(asked)) {
    setStatus(`There is no effect '${asked}'; choose one of ${effects.join(', ')}.`);
    document.body.dataset.state = 'ended';
  } else {
    const effect = asked || effects[0];
    start(effect, runParameters(query));
  }
})();
