// What the page keeps and saves of a run: the frames of the last seconds shown, kept in memory
// as the machine showed them (a frame the same as the one before kept once), so that the moment
// worth sharing can be saved after it has passed; recordings from now on; and screenshots. Files
// are made by the encoders of encode.js in a worker of their own, loaded the first time one is
// wanted, and downloaded under the effect's name, its seed and the frames they hold. Time in a
// recording is the machine's: one keyboard test is 1/fps s, however the page kept pace.
'use strict';

window.QelRecord = (() => {
  const kFrameBytes = 64000, kDacBytes = 768;
  const kDefaultFps = 70;

  function same(a, b) {
    if (a === b) return true;
    const x = new Uint32Array(a.buffer, a.byteOffset, a.length >> 2);
    const y = new Uint32Array(b.buffer, b.byteOffset, b.length >> 2);
    for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
    return true;
  }

  // The last `capacity` frames shown, each {beat, pixels, dac}; pixels and DAC are copies, shared
  // between neighbours that are the same, and a buffer that falls out of the ring serves again.
  class Ring {
    constructor(capacity) {
      this.capacity = capacity;
      this.slots = [];
      this.first = 0;  // the oldest slot's place once the ring is full
      this.spare = [];
    }
    get length() { return this.slots.length; }
    // The bytes the kept frames take.
    get bytes() {
      const buffers = new Set();
      for (const s of this.slots) buffers.add(s.pixels).add(s.dac);
      let n = 0;
      for (const b of buffers) n += b.length;
      return n;
    }
    clear() {
      this.slots = [];
      this.first = 0;
    }
    newest() { return this.slots.length === 0 ? null : this.at(this.slots.length - 1); }
    at(i) { return this.slots[(this.first + i) % this.slots.length]; }
    push(beat, pixels, dac) {
      if (this.capacity <= 0) return;
      const last = this.newest();
      let keptPixels, keptDac;
      if (last && same(last.pixels, pixels)) {
        keptPixels = last.pixels;
      } else {
        keptPixels = this.spare.pop() || new Uint8Array(kFrameBytes);
        keptPixels.set(pixels);
      }
      keptDac = last && same(last.dac, dac) ? last.dac : dac.slice();
      const slot = {beat, pixels: keptPixels, dac: keptDac};
      if (this.slots.length < this.capacity) {
        this.slots.push(slot);
        return;
      }
      const old = this.slots[this.first];
      this.slots[this.first] = slot;
      this.first = (this.first + 1) % this.capacity;
      // Its pixels serve again unless the frame after it (now the oldest) or the new one has them.
      const next = this.at(0);
      if (old.pixels !== next.pixels && old.pixels !== keptPixels) this.spare.push(old.pixels);
    }
    // The frames from the oldest, as copies that can be handed to the encoder.
    frames() {
      const out = [];
      for (let i = 0; i < this.slots.length; ++i) out.push(this.at(i));
      return out;
    }
  }

  // ---- the encoders, in their worker

  let worker = null;
  let nextId = 1;
  const waiting = new Map();  // id → {resolve, reject}
  function encoder() {
    if (worker) return worker;
    worker = new Worker('encode.js');
    worker.onmessage = ({data}) => {
      const w = waiting.get(data.id);
      if (!w) return;
      waiting.delete(data.id);
      if (data.error) w.reject(new Error(data.error));
      else w.resolve(data.bytes);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      // It did not load, or failed as a whole: every file it was making fails, said so, and the
      // next one tries afresh.
      worker = null;
      for (const w of waiting.values()) w.reject(new Error('the encoders (encode.js) did not load'));
      waiting.clear();
    };
    return worker;
  }
  function ask(message, transfer = []) {
    const w = encoder();
    w.postMessage(message, transfer);
  }
  function answer(id) {
    return new Promise((resolve, reject) => waiting.set(id, {resolve, reject}));
  }
  // A copy for the worker to own.
  const copy = (bytes) => bytes.slice().buffer;

  // A recording: frames in the order shown, each 1/fps s.
  class Recording {
    constructor(format, width, height, fps) {
      this.id = nextId++;
      this.format = format;
      this.frames = 0;
      this.firstBeat = null;
      this.lastBeat = null;
      this.fps = fps > 0 ? fps : kDefaultFps;
      this.failed = null;
      this.result = answer(this.id);
      this.result.catch((error) => { this.failed = error; });
      ask({id: this.id, op: 'start', format, width, height, fps: this.fps});
    }
    add(beat, pixels, dac) {
      if (this.failed) return;
      if (this.firstBeat === null) this.firstBeat = beat;
      this.lastBeat = beat;
      ++this.frames;
      const p = copy(pixels), d = copy(dac);
      ask({id: this.id, op: 'frame', pixels: p, dac: d}, [p, d]);
    }
    // Its length in machine time, in whole seconds.
    get seconds() { return Math.floor(this.frames / this.fps); }
    // The file's bytes, once the worker has written them.
    finish() {
      if (!this.failed) ask({id: this.id, op: 'end'});
      return this.result;
    }
  }

  function screenshot(width, height, pixels, dac) {
    const id = nextId++;
    const result = answer(id);
    const p = copy(pixels), d = copy(dac);
    ask({id, op: 'shot', width, height, pixels: p, dac: d}, [p, d]);
    return result;
  }

  // The file saved by the browser as a download.
  function download(bytes, name) {
    const type = name.endsWith('.gif') ? 'image/gif' : 'image/png';
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], {type}));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  // "flat-seed3-frame100.png", "flat-seed3-frames100-240.gif".
  function fileName(effect, seed, first, last, format) {
    const frames = last === undefined ? `frame${first}` : `frames${first}-${last}`;
    return `${effect}-seed${seed}-${frames}.${format}`;
  }

  // "0:12".
  function clock(seconds) {
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  }

  return {Ring, Recording, screenshot, download, fileName, clock, kFrameBytes, kDacBytes};
})();
