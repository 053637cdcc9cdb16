// The page's encoders, in a worker of their own so that encoding never holds the program's beat,
// bundled with the libraries they use at build time (web/CMakeLists.txt) and loaded the first
// time the page records or saves a screenshot. Frames come as the machine shows them, 320x200
// indices and the DAC in 6 bits, and leave scaled to the size asked for, each target pixel the
// source pixel under its centre:
// - an animated GIF (gifenc's LZW), the DAC as the colour tables, timed in machine time as the
//   native writer times it (every frame of 2 cs or more, starts rounded to whole cs);
// - an animated PNG, lossless, every frame at 1/fps s (fflate's deflate);
// - a still PNG of one frame, indexed with the DAC as its palette, as F12 saves it.
//
// Messages in: {id, op: 'start', format: 'gif' | 'png', width, height, fps}, then
// {id, op: 'frame', pixels, dac} (ArrayBuffers of 64000 and 768 bytes) for each keyboard test in
// turn, then {id, op: 'end'}; or {id, op: 'shot', width, height, pixels, dac}. Out: {id, bytes}
// (an ArrayBuffer of the file) or {id, error}.
/*! qel's page encoders, with gifenc (MIT License, Copyright (c) 2017 Matt DesLauriers) and
    fflate (MIT License, Copyright (c) 2023 Arjun Barrett) */
import {GIFEncoder} from 'gifenc';
import {zlibSync} from 'fflate';

const kWidth = 320, kHeight = 200;
const kDefaultFps = 70;
const level8 = (v) => ((v << 2) | (v >> 4)) & 0xFF;

// Of `sourceLength` pixels scaled to `targetLength`, the source pixel under each target pixel's
// centre.
function nearest(targetLength, sourceLength) {
  const map = new Int32Array(targetLength);
  for (let t = 0; t < targetLength; ++t) map[t] = Math.floor((2 * t + 1) * sourceLength / (2 * targetLength));
  return map;
}

function scaler(width, height) {
  const columns = nearest(width, kWidth), rows = nearest(height, kHeight);
  return (pixels, out) => {
    for (let y = 0, to = 0; y < height; ++y, to += width) {
      if (y > 0 && rows[y] === rows[y - 1]) {
        out.copyWithin(to, to - width, to);  // the row above again
        continue;
      }
      const from = rows[y] * kWidth;
      for (let x = 0; x < width; ++x) out[to + x] = pixels[from + columns[x]];
    }
    return out;
  };
}

// The DAC's 256 colours in 8 bits, packed 0xRRGGBB.
function rgbOf(dac) {
  const rgb = new Uint32Array(256);
  for (let i = 0, j = 0; i < 256; ++i, j += 3) rgb[i] = level8(dac[j]) << 16 | level8(dac[j + 1]) << 8 | level8(dac[j + 2]);
  return rgb;
}
const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// ---- the GIF

// Which frames a GIF keeps and when each starts: browsers stretch a delay under 2 cs, so every
// n-th frame is kept, n the fewest lasting 2 cs or more; starts are rounded to whole cs from the
// frame's time, so the delays never drift from machine time.
function gifClock(fps) {
  const f = fps > 0 ? fps : kDefaultFps;
  const stride = Math.max(1, Math.ceil(f / 50));
  return {
    keeps: (frame) => frame % stride === 0,
    centiseconds: (frame) => Math.floor((frame * 200 + f) / (f * 2)),
  };
}

class GifRecording {
  constructor(width, height, fps) {
    this.width = width;
    this.height = height;
    this.clock = gifClock(fps);
    this.scale = scaler(width, height);
    this.gif = GIFEncoder({initialCapacity: 1 << 20});
    this.frames = 0;
    this.held = [];  // the last two frames kept, not yet written: the last one's end is not known
    this.shown = null;  // what the GIF shows after the frames written, 0xRRGGBB a pixel
    this.global = null;
  }

  add(pixels, dac) {
    const index = this.frames++;
    if (!this.clock.keeps(index)) return;
    const last = this.held[this.held.length - 1];
    if (last && sameBytes(last.dac, dac) && sameBytes(last.source, pixels)) return;  // it lasts longer
    const frame = {source: pixels, dac, start: this.clock.centiseconds(index)};
    if (this.held.length === 2) this.write(this.held.shift(), this.held[0].start);
    this.held.push(frame);
  }

  end() {
    if (this.held.length === 0) throw new Error('no frame to record');
    const end = this.clock.centiseconds(this.frames);
    // A last frame that would last under 2 cs is left out: the one before lasts to the end.
    if (this.held.length === 2 && end - this.held[1].start < 2) this.held.pop();
    while (this.held.length > 0) {
      const frame = this.held.shift();
      this.write(frame, this.held.length > 0 ? this.held[0].start : end);
    }
    this.gif.finish();
    return this.gif.bytes().buffer;
  }

  // `frame` shown until `until` cs. After the first, a frame is the smallest rectangle holding
  // what shows differently, with a colour table of its own when its DAC is not the first's,
  // and the pixels inside that show as they did transparent when an index is free for it.
  write(frame, until) {
    const delay = (until - frame.start) * 10;  // gifenc takes ms and rounds them to cs
    const {width, height} = this;
    const pixels = this.scale(frame.source, new Uint8Array(width * height));
    const rgb = rgbOf(frame.dac);
    const palette = Array.from(rgb, (c) => [c >> 16, (c >> 8) & 0xFF, c & 0xFF]);
    if (this.shown === null) {
      this.global = rgb;
      this.gif.writeFrame(pixels, width, height, {palette, delay, repeat: 0, dispose: 1});
      this.shown = new Uint32Array(width * height);
      for (let i = 0; i < pixels.length; ++i) this.shown[i] = rgb[pixels[i]];
      return;
    }
    const shown = this.shown;
    let left = width, right = -1, top = height, bottom = -1;
    for (let y = 0, i = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x, ++i) {
        if (shown[i] === rgb[pixels[i]]) continue;
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        bottom = y;
      }
    }
    if (right < 0) left = right = top = bottom = 0;  // nothing to show differently: one pixel again
    const w = right - left + 1, h = bottom - top + 1;
    const used = new Uint8Array(256);
    const rect = new Uint8Array(w * h);
    for (let y = 0; y < h; ++y) {
      for (let x = 0, i = (top + y) * width + left; x < w; ++x, ++i) {
        rect[y * w + x] = pixels[i];
        if (shown[i] !== rgb[pixels[i]]) used[pixels[i]] = 1;
      }
    }
    const transparent = used.indexOf(0);
    if (transparent >= 0) {
      for (let y = 0; y < h; ++y) {
        for (let x = 0, i = (top + y) * width + left; x < w; ++x, ++i) {
          if (shown[i] === rgb[pixels[i]]) rect[y * w + x] = transparent;
        }
      }
    }
    const local = !sameBytes(rgb, this.global);
    const at = this.gif.bytesView().length;
    this.gif.writeFrame(rect, w, h, {
      palette: local ? palette : null, delay, dispose: 1,
      transparent: transparent >= 0, transparentIndex: Math.max(0, transparent),
    });
    // gifenc places every image at 0,0: its descriptor, after the 8 bytes of the control
    // extension, gets the rectangle's corner.
    const bytes = this.gif.bytesView();
    bytes[at + 9] = left & 0xFF;
    bytes[at + 10] = left >> 8;
    bytes[at + 11] = top & 0xFF;
    bytes[at + 12] = top >> 8;
    for (let y = top; y <= bottom; ++y) {
      for (let x = left, i = y * width + left; x <= right; ++x, ++i) shown[i] = rgb[pixels[i]];
    }
  }
}

// ---- PNG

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

// A PNG's chunks, in order, into one file.
class PngFile {
  constructor() {
    this.parts = [Uint8Array.of(0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A)];
  }
  chunk(type, data) {
    const chunk = new Uint8Array(12 + data.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
    chunk.set(data, 8);
    view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
    this.parts.push(chunk);
  }
  header(width, height, colourType) {
    const data = new Uint8Array(13);
    const view = new DataView(data.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    data[8] = 8;  // bits a sample
    data[9] = colourType;
    this.chunk('IHDR', data);
  }
  bytes() {
    const out = new Uint8Array(this.parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out.buffer;
  }
}

// Rows of `bytesPerPixel` bytes a pixel, filtered for deflate: a row the same as the one above
// as Up (all zeros), any other as Sub (a pixel the same as the one before is zeros).
function filtered(image, width, height, bytesPerPixel) {
  const line = width * bytesPerPixel;
  const out = new Uint8Array(height * (line + 1));
  for (let y = 0; y < height; ++y) {
    const row = image.subarray(y * line, (y + 1) * line);
    const to = y * (line + 1);
    if (y > 0 && sameBytes(row, image.subarray((y - 1) * line, y * line))) {
      out[to] = 2;  // Up: zeros
      continue;
    }
    out[to] = 1;
    for (let x = 0; x < line; ++x) out[to + 1 + x] = (row[x] - (x >= bytesPerPixel ? row[x - bytesPerPixel] : 0)) & 0xFF;
  }
  return out;
}

// The pixel's aspect, across to down in lowest terms, that shows a picture of width x height
// at 4:3, as the pHYs chunk's pixels per unit (across, down) give it.
function aspect(width, height) {
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  const w = 4 * height, h = 3 * width, d = gcd(w, h);
  const data = new Uint8Array(9);
  const view = new DataView(data.buffer);
  view.setUint32(0, h / d);
  view.setUint32(4, w / d);
  return data;
}

function screenshot(width, height, pixels, dac) {
  const png = new PngFile();
  png.header(width, height, 3);
  png.chunk('PLTE', Uint8Array.from(dac, level8));
  png.chunk('pHYs', aspect(width, height));
  const indices = scaler(width, height)(pixels, new Uint8Array(width * height));
  png.chunk('IDAT', zlibSync(filtered(indices, width, height, 1), {level: 9}));
  png.chunk('IEND', new Uint8Array(0));
  return png.bytes();
}

// Every frame, in 8-bit RGB (the DAC may change between frames, and a PNG has one palette),
// each after the first the smallest rectangle that changed, drawn over the frame before.
class PngRecording {
  constructor(width, height, fps) {
    this.width = width;
    this.height = height;
    this.fps = fps > 0 ? fps : kDefaultFps;
    this.scale = scaler(width, height);
    this.indices = new Uint8Array(width * height);
    this.frames = [];   // {fcTL fields, data}: each written once its length in frames is known
    this.shown = null;  // the last frame, 0xRRGGBB a pixel
    this.last = null;   // its source and DAC, to tell a frame shown again
  }

  add(pixels, dac) {
    const last = this.frames[this.frames.length - 1];
    if (last && last.length < 0xFFFF && sameBytes(this.last.dac, dac) &&
        sameBytes(this.last.source, pixels)) {
      ++last.length;  // shown again: the frame before lasts longer
      return;
    }
    this.last = {source: pixels, dac};
    const {width, height} = this;
    const indices = this.scale(pixels, this.indices);
    const rgb = rgbOf(dac);
    let left = 0, top = 0, right = width - 1, bottom = height - 1;
    if (this.shown !== null) {
      left = width; right = -1; top = height; bottom = -1;
      for (let y = 0, i = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x, ++i) {
          if (this.shown[i] === rgb[indices[i]]) continue;
          if (x < left) left = x;
          if (x > right) right = x;
          if (y < top) top = y;
          bottom = y;
        }
      }
      if (right < 0) left = right = top = bottom = 0;
    } else {
      this.shown = new Uint32Array(width * height);
    }
    const w = right - left + 1, h = bottom - top + 1;
    const image = new Uint8Array(w * h * 3);
    for (let y = 0, j = 0; y < h; ++y) {
      for (let x = 0, i = (top + y) * width + left; x < w; ++x, ++i, j += 3) {
        const c = rgb[indices[i]];
        this.shown[i] = c;
        image[j] = c >> 16;
        image[j + 1] = (c >> 8) & 0xFF;
        image[j + 2] = c & 0xFF;
      }
    }
    this.frames.push({left, top, w, h, length: 1,
                      data: zlibSync(filtered(image, w, h, 3), {level: 6})});
  }

  end() {
    if (this.frames.length === 0) throw new Error('no frame to record');
    const png = new PngFile();
    png.header(this.width, this.height, 2);
    png.chunk('pHYs', aspect(this.width, this.height));
    const control = new Uint8Array(8);
    const cv = new DataView(control.buffer);
    cv.setUint32(0, this.frames.length);
    cv.setUint32(4, 0);  // looping forever
    png.chunk('acTL', control);
    let sequence = 0;
    this.frames.forEach((f, n) => {
      const fc = new Uint8Array(26);
      const v = new DataView(fc.buffer);
      v.setUint32(0, sequence++);
      v.setUint32(4, f.w);
      v.setUint32(8, f.h);
      v.setUint32(12, f.left);
      v.setUint32(16, f.top);
      // Its time in machine time, exactly: `length` frames of 1/fps s.
      v.setUint16(20, f.length);
      v.setUint16(22, this.fps);
      fc[24] = 0;  // left as it is for the next frame
      fc[25] = 0;  // its pixels replace what was there
      png.chunk('fcTL', fc);
      if (n === 0) {
        png.chunk('IDAT', f.data);
      } else {
        const fd = new Uint8Array(4 + f.data.length);
        new DataView(fd.buffer).setUint32(0, sequence++);
        fd.set(f.data, 4);
        png.chunk('fdAT', fd);
      }
    });
    png.chunk('IEND', new Uint8Array(0));
    return png.bytes();
  }
}

// ---- the messages

const recordings = new Map();
self.onmessage = ({data: m}) => {
  try {
    let bytes = null;
    if (m.op === 'start') {
      const Kind = m.format === 'png' ? PngRecording : GifRecording;
      recordings.set(m.id, new Kind(m.width, m.height, m.fps));
    } else if (m.op === 'frame') {
      const r = recordings.get(m.id);
      if (r) r.add(new Uint8Array(m.pixels), new Uint8Array(m.dac));
    } else if (m.op === 'end') {
      const r = recordings.get(m.id);
      recordings.delete(m.id);
      if (!r) throw new Error('no such recording');
      bytes = r.end();
    } else if (m.op === 'shot') {
      bytes = screenshot(m.width, m.height, new Uint8Array(m.pixels), new Uint8Array(m.dac));
    }
    if (bytes) self.postMessage({id: m.id, bytes}, [bytes]);
  } catch (error) {
    recordings.delete(m.id);
    self.postMessage({id: m.id, error: String(error.message || error)});
  }
};
