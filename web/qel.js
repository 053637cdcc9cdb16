// The page: it lists the effects, loads the chosen one's module and starts a run of it, and is
// the page's side of that run's display (displays/web/web_display.cpp): the canvas, drawn only
// when the browser paints, the 80x25 text panel, the beat's pace against the browser's clock,
// the keys, the hold and its study (the timeline, the DAC's panel, the readout under the mouse),
// and the end. A seek runs the program again from the start with the same seed and keys,
// unpaced and undrawn, to the keyboard test asked for, and holds there.
//
// It also keeps the last seconds shown, records, saves screenshots (web/record.js), says where
// the run stands on the picture (web/osd.js) and shows the held frame's views (web/views.js).
//
// URL parameters, as the host settings of the native build: effect=NAME, seed=N, fps=N
// (0 unpaced), keys=esc@300,key@20,break@9,pause@40, heap=BYTES, size=WxH (of screenshots and
// recordings); at=N (run to keyboard test N at once and hold there); the page's own: last=N
// (the seconds kept to save, 0 none), format=gif|png (of recordings), osd=0 (no on-screen
// display); and for trying and testing the page: data=none (run without the data file),
// pause=N (hold at keyboard test N, reached at the pace), hash=N,A-B (write a hash of the
// frames at those tests into #frames).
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
  // The settings that have a page parameter, in the settings table's order (web/make_page.cpp).
  const settingParameters = document.body.dataset.parameters.split(' ');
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

  const osd = new QelOsd.Osd($('osd'));
  let recording = null;   // {run, recording, shown}: the recording going on, of the run `run`
  let view = null;        // the view of a held frame: 'xray', 'difference' or none
  let viewIndex = 0;      // the palette index the x-ray lights
  let formatChosen = false;  // the format of recordings chosen on the page, over format=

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
      // Read as the program reads its numbers: digits only, a keyboard test in 32 bits (0, as
      // a link of a run not held has it, holds nowhere).
      this.refusal = '';
      const test = (name) => {
        if (!parameters.has(name)) return 0;
        const text = parameters.get(name);
        if (/^[0-9]{1,10}$/.test(text) && Number(text) <= 2 ** 32 - 1) return Number(text);
        this.refusal ||= `qel: ${name}: expected a keyboard test from 1 to 4294967295, got '${text}'`;
        return 0;
      };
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
      // Screenshots and recordings, as the program's settings give them (share).
      this.shots = {width: 640, height: 480, last: 10, format: 'gif'};
      this.graphics = false;   // in mode 13h, with a picture to save
      this.ring = null;        // the last seconds shown, and at least the frame before
      this.before = null;      // the frame before the one a seek holds at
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

    share(width, height, last, osdOn, format) {
      if (this.stopped) return;
      this.shots = {width, height, last, format};
      osd.setEnabled(osdOn);
      if (!formatChosen) $('format').value = format;
      $('save-last').textContent = `Save last ${last} s`;
      $('save-last').disabled = last === 0;
    }

    // The test before which the run is replayed unseen, or 0: a seek's way to its test, up to
    // the first one hashed; the test before the one held is shown (not drawn), for the view of
    // what changed.
    start(fps) {
      if (!document.body.dataset.startedMs) document.body.dataset.startedMs = performance.now().toFixed(1);
      this.period = fps > 0 ? 1000 / fps : 0;
      this.fps = fps > 0 ? fps : 70;  // machine time: a test is 1/fps s, 1/70 s unpaced
      this.ring = new QelRecord.Ring(Math.max(2, this.shots.last * this.fps));
      if (!this.stopped && this.seekTo === 0) setStatus(runningStatus(this));
      const firstHashed = this.hashBeats.length > 0 ? this.hashBeats[0][0] : Infinity;
      return Math.min(Math.max(this.seekTo - 1, 0), firstHashed);
    }

    // On the way to a seek's test, a few times a second: where it is, and a turn for the page.
    seeking(beat) {
      if (this.stopped) return;
      const percent = Math.floor(100 * beat / this.seekTo);
      this.seekStarted ??= {at: performance.now(), beat};
      const seconds = (performance.now() - this.seekStarted.at) / 1000;
      const gone = beat - this.seekStarted.beat;
      // How long is left at the pace so far, once there is a pace to go by.
      const left = seconds >= 0.5 && gone > 0 ? `, about ${roughly((this.seekTo - beat) * seconds / gone)} left` : '';
      setStatus(`${this.effect}: running to frame ${this.seekTo} (${percent}%${left})`);
      document.body.dataset.seekProgress = percent;
    }
    turn() {
      return new Promise((resolve) => setTimeout(() => { if (!this.stopped) resolve(); }, 0));
    }

    mode(mode) {
      if (this.stopped) return;
      this.graphics = mode === 0x13;  // in text mode there is no picture to save or record
      if (mode !== 0x13) clearCanvas();
    }

    show(pixels, dac, beat) {
      if (this.stopped) return;
      this.beat = beat;
      this.pixels = pixels;
      this.dac = dac;
      if (this.seekTo > 0 && beat < this.seekTo) {  // on the way: nothing drawn or kept
        if (beat === this.seekTo - 1) this.before = {beat, pixels: pixels.slice(), dac: dac.slice()};
        return;
      }
      if (this.ring) this.ring.push(beat, pixels, dac);
      if (recording && recording.run === this) recorded(beat, pixels, dac);
      requestDraw();
    }

    // The frame of the keyboard test before the one shown, when the page has it.
    frameBefore() {
      const want = this.beat - 1;
      if (this.ring && this.ring.length >= 2) {
        const f = this.ring.at(this.ring.length - 2);
        if (f.beat === want) return f;
      }
      return this.before && this.before.beat === want ? this.before : null;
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
      readout();  // the readout is on the picture while held only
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
      if (recording && recording.run === this) stopRecording();  // what it recorded, saved
      if (this.seekTo > 0) {  // it ended on the way: its last frame, under the end's line
        if (!detail) detail = `at: the run ended at frame ${this.beat}, before frame ${this.seekTo}`;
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
  // The DAC's colours as the canvas's bytes R, G, B, A.
  function paletteOf(dac) {
    const palette = new Uint32Array(256);
    for (let i = 0, j = 0; i < 256; ++i, j += 3) {
      palette[i] = 0xFF000000 | level8(dac[j + 2]) << 16 | level8(dac[j + 1]) << 8 | level8(dac[j]);
    }
    return palette;
  }

  function draw() {
    drawPending = false;
    const r = run;
    if (!r || !r.pixels || r.pixels.length === 0) return;
    const palette = paletteOf(r.dac);
    const pixels = r.pixels;
    for (let i = 0; i < 64000; ++i) pixels32[i] = palette[pixels[i]];
    const viewed = view && r.paused && !r.over ? view : null;
    if (viewed) {
      const b = r.frameBefore();
      QelViews.apply(viewed, pixels32, pixels, palette, viewIndex,
                     b && {pixels: b.pixels, palette: paletteOf(b.dac)});
    }
    const viewName = viewed ? `${viewed} ${viewed === 'xray' ? viewIndex : r.beat - 1}` : '';
    if (canvas.dataset.view !== viewName) canvas.dataset.view = viewName;  // no restyle per paint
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

  // What is under the mouse: on the canvas a pixel, on the palette an entry; null off them.
  let pointer = null;
  function pointed() {
    const r = run;
    if (!pointer || !r || !r.pixels || r.pixels.length === 0) return null;
    // Within the border: the palette's entries start inside it.
    const target = pointer.target, box = target.getBoundingClientRect();
    const u = (pointer.x - box.left - target.clientLeft) / target.clientWidth;
    const v = (pointer.y - box.top - target.clientTop) / target.clientHeight;
    if (!(u >= 0 && v >= 0 && u < 1 && v < 1)) return null;
    if (target === canvas) {
      const x = Math.floor(u * 320), y = Math.floor(v * 200);
      return {index: r.pixels[y * 320 + x], where: `${x},${y} · `};
    }
    return {index: Math.floor(v * 16) * 16 + Math.floor(u * 16), where: ''};
  }
  function readout() {
    const r = run;
    const at = pointed();
    let text = '';
    if (at) {
      const [red, green, blue] = r.dac.subarray(at.index * 3, at.index * 3 + 3);
      const rgb = [red, green, blue].map((c) => level8(c).toString(16).padStart(2, '0')).join('');
      text = `${at.where}colour ${at.index} · DAC ${red},${green},${blue} · #${rgb.toUpperCase()}`;
    }
    $('readout').value = text;
    osd.set('readout', r && r.paused && !r.over ? text : '');
  }
  for (const target of [canvas, paletteCanvas]) {
    target.addEventListener('mousemove', (e) => {
      pointer = {target, x: e.clientX, y: e.clientY};
      readout();
    });
    target.addEventListener('mouseleave', () => {
      pointer = null;
      readout();
    });
    // A click chooses the colour the x-ray lights, and while held shows it.
    target.addEventListener('click', (e) => {
      pointer = {target, x: e.clientX, y: e.clientY};
      const at = pointed();
      if (!at) return;
      viewIndex = at.index;
      if (run && run.paused && !run.over) setView('xray', true);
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
    panel.hidden = blank;
  }

  // The canvas at 4:3, the largest whole multiple of 320x240 that fits above the timeline and
  // the DAC's panel; else as large as fits. The text panel takes the room under them and
  // never changes the picture's size, so the picture stays put as the panel comes and goes.
  function fit() {
    const full = document.fullscreenElement === stage;
    const width = full ? innerWidth : stage.parentElement.clientWidth;
    // The keys beside the DAC's panel may run on below it.
    const below = $('timeline').offsetHeight + paletteCanvas.offsetHeight + 8 + 28;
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

  // A time to go, as a person says it: "3 s", "12 min", "5 h", "49710 days".
  function roughly(seconds) {
    if (seconds >= 2 * 86400) return `${Math.round(seconds / 86400)} days`;
    if (seconds >= 2 * 3600) return `${Math.round(seconds / 3600)} h`;
    if (seconds >= 120) return `${Math.round(seconds / 60)} min`;
    return `${Math.max(1, Math.round(seconds))} s`;
  }

  function runningStatus(r) {
    const ends = document.querySelector(`a.effect[data-effect="${r.effect}"]`).dataset.ends;
    return `${r.effect} running: ${ends} ends it`;
  }

  // Where the run stands: held or not, at what speed, recording or not; on the page, in its
  // title and on the picture.
  function showStudy(r) {
    const paused = r.paused && !r.over;
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    $('step').disabled = $('back').disabled = $('xray').disabled = $('difference').disabled = !paused;
    $('speed').value = speedNames[r.speed];
    document.body.dataset.state = paused ? 'paused' : !r.over ? 'running' : 'ended';
    document.body.dataset.speed = r.speed;
    if (!r.over) {
      const speed = r.speed !== 0 ? ` · ${speedNames[r.speed]}` : '';
      setStatus(paused ? `${r.effect} paused at frame ${r.beat}${speed}` : runningStatus(r) + speed);
    }
    showState(r);
    $('link').href = linkOf(r);
  }

  // The title and the on-screen display: "qel · flat · paused at 240 · ½× · ● REC 0:02".
  function showState(r) {
    const paused = r.paused && !r.over;
    const parts = [];
    if (paused) parts.push(`paused at ${r.beat}`);
    if (r.speed !== 0 && !r.over) parts.push(speedNames[r.speed]);
    if (recording && recording.run === r) parts.push(`● REC ${QelRecord.clock(recording.recording.seconds)}`);
    if (r.over) parts.push('ended');
    document.title = [`qel · ${r.effect}`, ...parts].join(' · ');
    osd.set('state', parts.filter((p) => p !== 'ended').join(' · '));
    osd.set('view', paused && view ? QelViews.describe(view, viewIndex, r.beat) : '');
    $('xray').setAttribute('aria-pressed', String(view === 'xray'));
    $('difference').setAttribute('aria-pressed', String(view === 'difference'));
    $('record').textContent = recording ? 'Stop recording' : 'Record';
    document.body.dataset.recording = recording ? 'yes' : 'no';
  }

  // A view of the held frame on or off (`on` undefined: the other way).
  function setView(which, on) {
    const r = run;
    if (!r) return;
    const want = on === undefined ? view !== which : on;
    view = want ? which : view === which ? null : view;
    showState(r);
    if (r.paused && !r.over) draw();
  }

  // Something the page did or could not do, said in the status line and on the picture.
  function say(text) {
    setStatus(text);
    osd.message(text);
  }

  // ---- recordings and screenshots

  function formatNow() { return $('format').value === 'png' ? 'png' : 'gif'; }

  function toggleRecord() {
    const r = run;
    if (recording) {
      stopRecording();
      return;
    }
    if (!r || r.over || !r.graphics || !r.pixels || r.pixels.length === 0) {
      say('Nothing to record: the program shows no picture');
      return;
    }
    const format = formatNow();
    const rec = new QelRecord.Recording(format, r.shots.width, r.shots.height, r.fps);
    recording = {run: r, recording: rec, shown: 0, format};
    rec.add(r.beat, r.pixels, r.dac);  // from the frame shown when asked
    rec.result.catch((error) => say(`cannot record: ${error.message}`));
    say(`● REC: recording ${format === 'png' ? 'an animated PNG' : 'a GIF'} (Shift+F12 or Stop recording ends it)`);
    showState(r);
  }

  // A frame of the run recorded: the title and the display follow its length in seconds.
  function recorded(beat, pixels, dac) {
    const rec = recording.recording;
    rec.add(beat, pixels, dac);
    if (rec.seconds !== recording.shown) {
      recording.shown = rec.seconds;
      showState(recording.run);
    }
  }

  function stopRecording() {
    const {run: r, recording: rec, format} = recording;
    recording = null;
    showState(r);
    const name = QelRecord.fileName(r.effect, r.parameters.get('seed'), rec.firstBeat, rec.lastBeat, format);
    saveFile(rec.finish(), name, `${rec.frames} frames`);
  }

  function saveLast() {
    const r = run;
    if (!r || !r.ring || r.ring.length === 0 || r.shots.last === 0) {
      say(r && r.shots.last === 0 ? 'last=0: no frames are kept to save' : 'Nothing shown yet to save');
      return;
    }
    const frames = r.ring.frames().slice(-r.shots.last * r.fps);
    const format = formatNow();
    const rec = new QelRecord.Recording(format, r.shots.width, r.shots.height, r.fps);
    for (const f of frames) rec.add(f.beat, f.pixels, f.dac);
    const name = QelRecord.fileName(r.effect, r.parameters.get('seed'), rec.firstBeat, rec.lastBeat, format);
    saveFile(rec.finish(), name, `the last ${frames.length} frames`);
  }

  function screenshot() {
    const r = run;
    if (!r || !r.graphics || !r.pixels || r.pixels.length === 0) {
      say('Nothing to save: the program shows no picture');
      return;
    }
    const name = QelRecord.fileName(r.effect, r.parameters.get('seed'), r.beat, undefined, 'png');
    saveFile(QelRecord.screenshot(r.shots.width, r.shots.height, r.pixels, r.dac), name, '');
  }

  function saveFile(bytes, name, what) {
    say(`saving ${name}…`);
    bytes.then((b) => {
      QelRecord.download(b, name);
      say(`saved ${name}` + (what ? ` (${what})` : ''));
    }, (error) => say(`cannot save ${name}: ${error.message}`));
  }

  // The link to the run, as a native run makes it: its effect, the settings' parameters in the
  // settings table's order, the page's own for its tests, and the test it is held at.
  function linkOf(r) {
    const p = new URLSearchParams([['effect', r.effect]]);
    for (const name of [...settingParameters, 'data', 'hash']) {
      if (r.parameters.has(name)) p.set(name, r.parameters.get(name));
    }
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
    r.over = true;
    if (r.effect && r.paused !== undefined) showState(r);
    else document.title = `qel · ${r.effect} · ended`;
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

  // The parameters a run takes from the URL: the settings', then the page's own.
  function runParameters(from) {
    const p = new Map();
    for (const name of [...settingParameters, 'data', 'pause', 'at', 'hash']) {
      if (from.has(name)) p.set(name, from.get(name));
    }
    return p;
  }

  function start(effect, given) {
    if (recording) stopRecording();  // what it recorded of the run before, saved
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
    if (r.refusal) {  // refused as the program refuses a setting
      clearCanvas();
      showEnd(r, 64, `${effect} stopped`, r.refusal);
      return;
    }
    clearCanvas();
    panel.replaceChildren();
    panel.hidden = true;
    $('frames').replaceChildren();
    $('ending').hidden = true;
    $('pause').disabled = false;
    delete document.body.dataset.exitCode;
    showStudy(r);
    for (const a of document.querySelectorAll('a.effect')) {
      a.toggleAttribute('aria-current', a.dataset.effect === effect);
    }
    setStatus(r.seekTo > 0 ? `${effect}: running to frame ${r.seekTo}` : `${effect} starting`);
    if (r.seekTo === 0) osd.hint(keysHint());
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

  // The keys that hold, shoot and record, from the page's list of them.
  function keysHint() {
    const keys = (action) => [...document.querySelectorAll(`.keys li[data-action="${action}"] kbd`)]
      .map((k) => k.textContent);
    const parts = [];
    const hold = keys('pause');
    if (hold.length) parts.push(`${hold.slice(0, 2).join(' or ')} holds`);
    parts.push('Screenshot shoots');
    for (const [action, does] of [['record', 'records'], ['save-last', 'saves the last seconds']]) {
      if (keys(action).length) parts.push(`${keys(action)[0]} ${does}`);
    }
    return parts.join(' · ');
  }

  function chooseEffect(effect) {
    // The page's pace and its own settings stay; the run's own (seed, keys, ...) do not.
    const given = new Map(['fps', 'size', 'last', 'format', 'osd'].filter((n) => query.has(n))
      .map((n) => [n, query.get(n)]));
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
    // Shift+F12 records, Ctrl+F12 saves the last seconds; F12 alone is the browser's.
    if (event.code === 'F12' && !event.altKey && !event.metaKey && (event.shiftKey !== event.ctrlKey)) {
      event.preventDefault();
      if (down && !event.repeat) (event.shiftKey ? toggleRecord : saveLast)();
      return;
    }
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
    // Pause is the host's, as a PC's BIOS kept it, and so are Ctrl+S (a keyboard without Pause)
    // and Ctrl+NumLock (what a PC keyboard's Pause key is made of); while held ',' steps back,
    // by a seek, and X and D show the views.
    const ctrlOnly = event.ctrlKey && !event.altKey && !event.shiftKey;
    if (event.code === 'Pause' || (ctrlOnly && (event.code === 'KeyS' || event.code === 'NumLock'))) {
      event.preventDefault();
      if (down && !event.repeat) run.request(kPause);
      return;
    }
    const plain = !event.shiftKey && !event.ctrlKey && !event.altKey;
    if (run.paused && plain && ['Comma', 'KeyX', 'KeyD'].includes(event.code)) {
      event.preventDefault();
      if (!down || event.repeat) return;
      if (event.code === 'Comma') {
        if (run.beat > 1) seek(run.beat - 1);
      } else {
        setView(event.code === 'KeyX' ? 'xray' : 'difference');
      }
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
  const then = (what) => () => {
    what();
    stage.focus({preventScroll: true});
  };
  $('screenshot').addEventListener('click', then(screenshot));
  $('record').addEventListener('click', then(toggleRecord));
  $('save-last').addEventListener('click', then(saveLast));
  // What keeping them costs, said where the user looks for it.
  $('save-last').addEventListener('mouseenter', () => {
    const r = run;
    if (!r || !r.ring || r.shots.last === 0) return;
    const mb = (r.ring.bytes / 1e6).toFixed(1);
    $('save-last').title = `Save the last ${r.shots.last} s shown as a recording (Ctrl+F12): ` +
                           `${r.ring.length} frames kept, ${mb} MB`;
  });
  $('format').addEventListener('change', () => { formatChosen = true; });
  $('xray').addEventListener('click', then(() => setView('xray')));
  $('difference').addEventListener('click', then(() => setView('difference')));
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
