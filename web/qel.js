// The page: it lists the effects, loads the chosen one's module and starts a run of it, and is
// the page's side of that run's display (displays/web/web_display.cpp): the canvas, the 80x25 text
// panel, the beat's pace against the browser's clock, the keys, and the end.
//
// URL parameters, as the host settings of the native build: effect=NAME, seed=N, fps=N
// (0 unpaced), keys=esc@300,key@20,break@9, heap=BYTES; and for trying and testing the page:
// data=none (run without the data file), pause=N (hold at keyboard test N), hash=N,A-B (write
// a hash of the frames at those tests into #frames).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('vga');
  const context = canvas.getContext('2d', {alpha: false});
  const stage = $('stage');
  const panel = $('text');
  const effects = [...document.querySelectorAll('a.effect')].map((a) => a.dataset.effect);
  const query = new URLSearchParams(location.search);

  // Keys the browser or the page keeps: focus moves, reloads, its fullscreen, its tools.
  const browserKeys = new Set(['Tab', 'F5', 'F11', 'F12']);
  const modifierKeys = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
                                'AltLeft', 'AltRight', 'CapsLock', 'NumLock']);
  // The bits of a key event as displays/web/web_display.cpp reads them.
  const kDown = 1, kShift = 2, kCtrl = 4, kAlt = 8, kCaps = 16, kNum = 32, kBreak = 64;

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
      this.pauseAt = Number(parameters.get('pause')) || 0;
      this.period = 0;
      this.deadline = null;
      this.lastYield = performance.now();
      this.beat = 0;
      this.keys = [];
      this.held = new Set();   // codes pressed and not yet let go, as the program saw them
      this.paused = false;
      this.stopped = false;    // left behind: its waits never end, and it is let go
      this.over = false;
      this.wake = null;
    }

    // ---- what the program calls
    parameterLength(name) {
      const v = this.parameters.get(name);
      return v === undefined ? -1 : new TextEncoder().encode(v).length;
    }
    parameter(name) { return this.parameters.get(name) || ''; }

    start(fps) {
      this.period = fps > 0 ? 1000 / fps : 0;
      if (!this.stopped) setStatus(runningStatus(this));
    }

    mode(mode) {
      if (this.stopped) return;
      if (mode !== 0x13) clearCanvas();
    }

    show(rgba, beat) {
      if (this.stopped) return;
      this.beat = beat;
      canvas.dataset.beat = beat;
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset,
                                                               rgba.length), 320, 200), 0, 0);
      if (firstFrame) {
        firstFrame = false;
        document.body.dataset.firstFrameMs = performance.now().toFixed(1);
      }
    }

    wantsHash(beat) { return inBeatList(this.hashBeats, beat); }
    frameHash(beat, hash) {
      // The canvas as it stands, read back: what a visitor sees, pixel for pixel.
      const shown = context.getImageData(0, 0, 320, 200).data;
      const rgb = new Uint8Array(320 * 200 * 3);
      for (let i = 0, j = 0; i < shown.length; i += 4, j += 3) {
        rgb[j] = shown[i]; rgb[j + 1] = shown[i + 1]; rgb[j + 2] = shown[i + 2];
      }
      const item = document.createElement('li');
      item.dataset.beat = beat;
      item.dataset.frame = hex(hash >>> 0);
      item.dataset.canvas = hex(crc32(rgb));
      $('frames').append(item);
    }

    text(screen, column, row) {
      if (this.stopped) return;
      showText(screen, column, row);
    }

    // True when the beat must wait: for the frame's time, or while paused or hidden.
    pace() {
      if (this.stopped) return true;
      if (this.pauseAt > 0 && this.beat === this.pauseAt) {
        this.pauseAt = 0;
        setPaused(true);
      }
      if (this.paused || document.hidden) return true;
      const now = performance.now();
      if (this.period === 0) return now - this.lastYield >= 16;  // unpaced: a turn for the page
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
          if (this.paused || document.hidden) {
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

    nextKey() { return this.keys.shift(); }

    ended(code, report, detail) {
      if (this.stopped) return;
      this.over = true;
      showEnd(this, code, report, detail);
    }

    // ---- what the page calls
    resume() { if (this.wake) this.wake(); }

    key(event, down) {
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
    }
    ctrlBreak() { this.keys.push({code: '', flags: kBreak}); }
    // The page lost the keyboard: every key still down is let go.
    letGo() {
      for (const code of this.held) this.keys.push({code, flags: 0});
      this.held.clear();
    }
  }

  // ---- the screen

  function clearCanvas() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, 320, 200);
  }

  // The text screen, with the cursor under its cell.
  function showText(screen, column, row) {
    const lines = screen.replace(/\n$/, '').split('\n');
    while (lines.length < 25) lines.push('');
    const line = lines[row].padEnd(column + 1);
    const before = lines.slice(0, row).concat(line.slice(0, column)).join('\n');
    const after = [line.slice(column + 1)].concat(lines.slice(row + 1)).join('\n');
    const cursor = document.createElement('span');
    cursor.className = 'cursor';
    cursor.textContent = line[column];
    panel.replaceChildren(before, cursor, after);
  }

  // The canvas at 4:3, a whole multiple of 320x240 where one fits, else as large as fits.
  function fit() {
    const full = document.fullscreenElement === stage;
    const width = full ? innerWidth : stage.parentElement.clientWidth;
    const height = full ? innerHeight : Math.max(240, innerHeight - stage.getBoundingClientRect().top - 12);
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

  function setPaused(paused) {
    if (!run || run.over) paused = false;
    if (run) run.paused = paused;
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    document.body.dataset.state = paused ? 'paused' : run && !run.over ? 'running' : 'ended';
    if (run && !run.over) {
      setStatus(paused ? `${run.effect} paused at frame ${run.beat}` : runningStatus(run));
    }
    if (!paused && run) run.resume();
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
    $('pause').disabled = true;
    $('ending-again').focus({preventScroll: true});
  }

  function failed(r, line, why) {
    if (r.stopped || r.over) return;
    r.over = true;
    showEnd(r, -1, line, String(why || ''));
  }

  const modules = new Map();  // effect → a promise of its module's factory
  function loadModule(effect) {
    if (!modules.has(effect)) {
      modules.set(effect, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = `${effect}.js`;
        script.onload = () => resolve(window[`qel_${effect}`]);
        script.onerror = () => { modules.delete(effect); reject(new Error(`${effect}.js did not load`)); };
        document.head.append(script);
      }));
    }
    return modules.get(effect);
  }

  // The parameters a run takes from the URL.
  function runParameters(from) {
    const p = new Map();
    for (const name of ['seed', 'fps', 'keys', 'heap', 'data', 'pause', 'hash']) {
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
    $('frames').replaceChildren();
    $('ending').hidden = true;
    $('pause').disabled = false;
    delete document.body.dataset.exitCode;
    setPaused(false);
    for (const a of document.querySelectorAll('a.effect')) {
      a.toggleAttribute('aria-current', a.dataset.effect === effect);
    }
    const link = new URLSearchParams([['effect', effect], ...r.parameters]);
    $('link').href = `?${link}`;
    document.title = `qel · ${effect}`;
    setStatus(`${effect} starting`);
    stage.focus({preventScroll: true});
    loadModule(effect).then((factory) => factory({
      qel: r,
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
  $('pause').addEventListener('click', () => { setPaused(!(run && run.paused)); stage.focus(); });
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
