// Drives the web page in headless Chromium over the DevTools pipe, in real time, with key
// presses as the keyboard makes them.
//   node web_page.mjs keys BASE_URL WORK_DIR CASE...  the key and control checks of web_test.sh
//   node web_page.mjs share BASE_URL WORK_DIR     recordings, the last seconds, screenshots, the
//                                                 views, the hold by Ctrl, the OSD and the page's
//                                                 layout; the files and canvases it saves are
//                                                 listed in WORK_DIR/share.txt for
//                                                 web_share_check.py
//   node web_page.mjs measure BASE_URL WORK_DIR   the first frame's time after each load, and
//                                                 how long a seek to 10,000 takes
//   node web_page.mjs seek BASE_URL WORK_DIR N    how long the page takes to hold at N, and to
//                                                 load the module (median of 3)
import {spawn} from 'node:child_process';
import {existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import process from 'node:process';

// After them, for keys: web_test.sh's cases ("effect seed keys hashed shown"), each stepped
// back from a seek to its shown test.
const [mode, base, work, ...cases] = process.argv.slice(2);
if (!['keys', 'share', 'measure', 'seek'].includes(mode) || !base || !work) {
  console.error('usage: node web_page.mjs keys|share|measure|seek BASE_URL WORK_DIR');
  process.exit(64);
}

// ---- the browser

const sandbox = process.getuid() === 0 ? ['--no-sandbox'] : [];
const chromium = spawn('chromium', [
  '--headless=new', ...sandbox, '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--remote-debugging-pipe',
  `--user-data-dir=${mkdtempSync(`${work}/chromium-`)}`, '--window-size=960,720', 'about:blank',
], {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
const pending = new Map();
let nextId = 0;
let received = '';
chromium.stdio[4].on('data', (data) => {
  received += data;
  for (let end; (end = received.indexOf('\0')) >= 0;) {
    const message = JSON.parse(received.slice(0, end));
    received = received.slice(end + 1);
    const reply = pending.get(message.id);
    if (!reply) continue;
    pending.delete(message.id);
    if (message.error) {
      reply.reject(new Error(`${reply.method}: ${message.error.message}`));
    } else {
      reply.resolve(message.result);
    }
  }
});
function send(method, params = {}, sessionId = undefined) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, {resolve, reject, method});
    chromium.stdio[3].write(`${JSON.stringify({id, method, params, sessionId})}\0`);
  });
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A tab of its own (in a context of its own: a cold cache) showing `url`, with `script` run
// first in the page when given.
async function open(url, script = '') {
  const {browserContextId} = await send('Target.createBrowserContext');
  const {targetId} = await send('Target.createTarget', {url: 'about:blank', browserContextId});
  const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
  const tab = {
    async evaluate(expression) {
      const r = await send('Runtime.evaluate', {expression, returnByValue: true}, sessionId);
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
      return r.result.value;
    },
    // Until `expression` is true; its value, or a failure after `ms` (room for a busy machine).
    async until(expression, ms = 60000) {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(20)) {
        // Before the page has loaded its elements are missing: that is not yet.
        const value = await tab.evaluate(expression).catch(() => false);
        if (value) return value;
      }
      throw new Error(`not within ${ms} ms: ${expression}`);
    },
    // A press and release as the keyboard sends them; `modifiers`: 2 Ctrl, 8 Shift.
    async press(code, key, keyCode, modifiers = 0) {
      const event = {code, key, windowsVirtualKeyCode: keyCode, modifiers};
      const text = key.length === 1 && !(modifiers & 2) ? {text: key} : {};
      await send('Input.dispatchKeyEvent', {type: 'keyDown', ...event, ...text}, sessionId);
      await send('Input.dispatchKeyEvent', {type: 'keyUp', ...event}, sessionId);
    },
    // A click at the page's point x, y.
    async click(x, y) {
      for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
        await send('Input.dispatchMouseEvent', {type, x, y, button: 'left', clickCount: 1}, sessionId);
      }
    },
    // The middle of element `id`'s cell (column, row) of `columns` x `rows`, on the page.
    async cell(id, column, row, columns, rows) {
      const [x, y, w, h] = await tab.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect();
                                                return [r.left, r.top, r.width, r.height]; })()`);
      return [x + (column + 0.5) * w / columns, y + (row + 0.5) * h / rows];
    },
    // Files the page downloads go to a folder of their own; `saved(name)` waits for one.
    async downloads() {
      const folder = mkdtempSync(`${work}/download-`);
      await send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder, browserContextId});
      return async (name) => {
        const file = `${folder}/${name}`;
        for (const end = Date.now() + 60000; !existsSync(file);) {
          if (Date.now() > end) throw new Error(`no download ${name} within 60 s: ${readdirSync(folder)}`);
          await sleep(50);
        }
        return file;
      };
    },
    // The canvas's 320x200 pixels as a PNG file.
    async canvasFile(name) {
      const url = await tab.evaluate('document.getElementById("vga").toDataURL("image/png")');
      const file = `${work}/${name}`;
      writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
      return file;
    },
    // The page laid out as a window of width x height.
    async size(width, height) {
      await send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false}, sessionId);
    },
    async hold(code, key, keyCode, modifiers, during) {
      const event = {code, key, windowsVirtualKeyCode: keyCode, modifiers};
      await send('Input.dispatchKeyEvent', {type: 'rawKeyDown', ...event}, sessionId);
      await during();
      await send('Input.dispatchKeyEvent', {type: 'keyUp', ...event, modifiers: 0}, sessionId);
    },
    // The main thread's busy time (seconds) so far.
    async busy() {
      const {metrics} = await send('Performance.getMetrics', {}, sessionId);
      return metrics.find((m) => m.name === 'TaskDuration').value;
    },
    context: browserContextId,
    session: sessionId,
    close: () => send('Target.disposeBrowserContext', {browserContextId}),
  };
  await send('Runtime.enable', {}, sessionId);
  await send('Performance.enable', {}, sessionId);
  if (script) {
    await send('Page.enable', {}, sessionId);
    await send('Page.addScriptToEvaluateOnNewDocument', {source: script}, sessionId);
  }
  await send('Page.navigate', {url}, sessionId);
  return tab;
}

const state = 'document.body.dataset.state';
const beat = 'Number(document.getElementById("vga").dataset.beat || 0)';
const panel = 'document.getElementById("text").textContent';

// ---- the checks

const failures = [];
async function check(name, body) {
  try {
    await body();
  } catch (error) {
    failures.push(name);
    console.log(`FAIL: ${name}: ${error.message}`);
  }
}
function expect(what, got, want) {
  if (got !== want) throw new Error(`${what}: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
}

async function keys() {
  // Crafted links: each ends the run with its reason on the page, never leaves it loading.
  const ranges = Array.from({length: 200}, (_, i) => `${i * 200000 + 1}-${i * 200000 + 100001}`).join(',');
  const detail = 'document.getElementById("ending-detail").textContent';
  const links = [
    {why: '200 ranges of hashed frames', query: `effect=shadebob&seed=1&keys=key@20&hash=${ranges}`,
     code: '0', said: ''},
    {why: 'a NUL in keys is refused, not cut short', query: 'effect=shadebob&keys=key@1%00esc@2',
     code: '64', said: 'keys: a value cannot hold a NUL byte'},
    {why: 'a heap too small says how much is needed', query: 'effect=goldbob&heap=10',
     code: '203', said: 'heap is 10 bytes, this program needs'},
    // The page's own settings, refused as the others are, by their names.
    {why: 'last is whole seconds', query: 'effect=shadebob&last=1.5', code: '64', said: 'last: expected the seconds'},
    {why: 'last is at most a minute', query: 'effect=shadebob&last=61', code: '64', said: 'last: expected the seconds'},
    {why: 'format is gif or png', query: 'effect=shadebob&format=webp', code: '64', said: 'format: expected gif or png'},
    {why: 'osd is 0 or 1', query: 'effect=shadebob&osd=no', code: '64', said: 'osd: expected on, off, 1 or 0'},
    {why: 'size is a setting of its own', query: 'effect=shadebob&size=640', code: '64', said: 'size: expected WIDTHxHEIGHT'},
    // at= as strict as the rest: a keyboard test in digits, from 1.
    ...['NaN', '0x20', '2e3', '4294967296', '+5', ' 5', ''].map((at) => (
      {why: `at=${at} is refused`, query: `effect=shadebob&at=${encodeURIComponent(at)}`, code: '64',
       said: 'at: expected a keyboard test from 1 to 4294967295, got '})),
    {why: 'a seek past the run\'s end ends where the run ends, and says so',
     query: 'effect=shadebob&seed=1&keys=key@50&at=100', code: '0',
     said: 'the run ended at frame 50, before frame 100'},
  ];
  for (const link of links) {
    await check(`crafted link: ${link.why}`, async () => {
      const tab = await open(`${base}?${link.query}`);
      await tab.until(`${state} === "ended"`, 120000);
      expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), link.code);
      const said = await tab.evaluate(detail);
      if (!said.includes(link.said)) throw new Error(`the page says ${JSON.stringify(said)}`);
      if (link.query.includes('hash=')) {
        expect('frames hashed', await tab.evaluate('document.getElementById("frames").children.length'), 20);
      }
      await tab.close();
    });
  }

  await check('a seek too far to reach soon says how long it has to go', async () => {
    const tab = await open(`${base}?effect=flat&seed=3&at=4294967295`);
    const status = 'document.getElementById("status").textContent';
    await tab.until(`${status}.endsWith(" left)")`);
    const said = await tab.evaluate(status);
    if (!/^flat: running to frame 4294967295 \(\d+%, about \d+ (days|h|min|s) left\)$/.test(said)) {
      throw new Error(`the page says ${JSON.stringify(said)}`);
    }
    expect('state', await tab.evaluate(state), 'running');
    await tab.close();
  });

  await check('any key ends goldbob; the browser keeps Tab', async () => {
    const tab = await open(`${base}?effect=goldbob&seed=5`);
    await tab.until(`${beat} >= 10`);
    await tab.press('Tab', 'Tab', 9);
    await sleep(300);
    expect('after Tab', await tab.evaluate(state), 'running');
    await tab.press('KeyA', 'a', 65);
    await tab.until(`${state} === "ended"`);
    expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), '0');
    await tab.close();
  });

  await check('flat ends on Esc only, then shows the credits', async () => {
    const tab = await open(`${base}?effect=flat&seed=3`);
    await tab.until(`${beat} >= 10`);
    await tab.press('Space', ' ', 32);
    await tab.press('Enter', 'Enter', 13);
    await sleep(300);
    expect('after Space and Enter', await tab.evaluate(state), 'running');
    // Held for a while, as a finger does: port 60h keeps only the last byte, so a press and
    // release within one frame would go unseen.
    await tab.hold('Escape', 'Escape', 27, 0, () => sleep(100));
    await tab.until(`${state} === "ended"`);
    expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), '0');
    if (!(await tab.evaluate(panel)).includes('-= coded by M0RiLX.J4X.vukl =-')) throw new Error('no credits');
    await tab.close();
  });

  await check('Ctrl+C is Ctrl-Break', async () => {
    const tab = await open(`${base}?effect=shadebob&seed=2`);
    await tab.until(`${beat} >= 10`);
    await tab.hold('ControlLeft', 'Control', 17, 2, () => tab.press('KeyC', 'c', 67, 2));
    await tab.until(`${state} === "ended"`);
    expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), '255');
    if (!(await tab.evaluate(panel)).includes('^C')) throw new Error('no ^C in the text panel');
    await tab.close();
  });

  await check('Num Lock and Caps Lock reach the program as themselves', async () => {
    // The key events as the program takes them from the page (its module's nextKey).
    const keysRead = `window.keysRead = [];
      let factory;
      Object.defineProperty(window, 'qel_zoom', {configurable: true, set: (f) => { factory = f; },
        get: () => factory && ((options) => {
          const next = options.qel.nextKey.bind(options.qel);
          options.qel.nextKey = () => { const key = next(); if (key) window.keysRead.push(key); return key; };
          return factory(options);
        })});`;
    const tab = await open(`${base}?effect=zoom&seed=8`, keysRead);
    await tab.until(`${beat} >= 10`);
    // Input.dispatchKeyEvent has no lock keys: the events as the browser makes them with a lock on.
    await tab.evaluate(`for (const [code, key, lock] of [['Numpad8', '8', 'modifierNumLock'], ['KeyA', 'A', 'modifierCapsLock']]) {
                          for (const type of ['keydown', 'keyup']) document.dispatchEvent(new KeyboardEvent(type, {code, key, [lock]: true}));
                        }`);
    await tab.until('window.keysRead.length >= 4');
    // Down 1, Caps Lock 16, Num Lock 32, as displays/web/web_display.cpp reads them: Numpad8
    // under Num Lock is the keystroke 4838h there, the digit.
    expect('the keys read', JSON.stringify(await tab.evaluate('window.keysRead')),
           JSON.stringify([{code: 'Numpad8', flags: 33}, {code: 'Numpad8', flags: 32},
                           {code: 'KeyA', flags: 17}, {code: 'KeyA', flags: 16}]));
    expect('state', await tab.evaluate(state), 'running');
    await tab.close();
  });

  await check('paused, the program waits without running; resumed, it goes on', async () => {
    const tab = await open(`${base}?effect=zoom&seed=4`);
    await tab.until(`${beat} >= 10`);
    await tab.evaluate('document.getElementById("pause").click()');
    await tab.until(`${state} === "paused"`);  // at the next keyboard test
    const held = await tab.evaluate(beat);
    await sleep(700);
    expect('the frame after 700 ms paused', await tab.evaluate(beat), held);
    expect('state', await tab.evaluate(state), 'paused');
    await tab.evaluate('document.getElementById("pause").click()');
    await tab.until(`${beat} > ${held} + 5`);
    await tab.close();
  });

  await check('Pause holds goldbob; step and speed work held; the key that resumes is swallowed', async () => {
    const tab = await open(`${base}?effect=goldbob&seed=5`);
    await tab.until(`${beat} >= 10`);
    await tab.press('Pause', 'Pause', 19);
    await tab.until(`${state} === "paused"`);
    const held = await tab.evaluate(beat);
    await sleep(300);
    expect('the frame held', await tab.evaluate(beat), held);
    await tab.press('Period', '.', 190);
    await tab.until(`${beat} === ${held + 1} && ${state} === "paused"`);
    await tab.press('BracketLeft', '[', 219);
    await tab.until('document.body.dataset.speed === "-1"');
    expect('status', await tab.evaluate('document.getElementById("status").textContent'),
           `goldbob paused at frame ${held + 1} · ½×`);
    expect('title', await tab.evaluate('document.title'), `qel · goldbob · paused at ${held + 1} · ½×`);
    await tab.press('KeyA', 'a', 65);
    await tab.until(`${state} === "running" && ${beat} > ${held + 5}`);
    await tab.press('KeyA', 'a', 65);
    await tab.until(`${state} === "ended"`);
    expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), '0');
    await tab.close();
  });

  await check('stepping back from a seek holds at the test before, run again', async () => {
    const lines = [];
    for (const c of cases) {
      const [effect, seed, ends, , shown] = c.split(' ');
      const at = Number(shown), back = at - 1;
      const tab = await open(`${base}?effect=${effect}&seed=${seed}&keys=${ends}&at=${at}&hash=${back}`);
      await tab.until(`${state} === "paused" && ${beat} === ${at}`);
      await tab.press('BracketLeft', '[', 219);  // the speed outlasts the step back
      await tab.until('document.body.dataset.speed === "-1"');
      await tab.press('Comma', ',', 188);
      await tab.until(`${state} === "paused" && ${beat} === ${back}`);
      const item = await tab.until(`(() => { const li = document.querySelector('#frames li[data-beat="${back}"]'); ` +
                                   'return li && [li.dataset.frame, li.dataset.canvas, li.dataset.palette].join(" "); })()');
      lines.push(`${effect} ${back} ${item}\n`);
      expect('the speed after stepping back', await tab.evaluate('document.body.dataset.speed'), '-1');
      expect('address of the held run', await tab.evaluate('document.getElementById("link").search'),
             `?effect=${effect}&seed=${seed}&keys=${ends.replace('@', '%40')}&hash=${back}&at=${back}`);
      await tab.close();
    }
    writeFileSync(`${work}/stepback.txt`, lines.join(''));
  });

  await check('the readout names the pixel or the DAC entry under the mouse', async () => {
    // Pixels at the corners, the middle and elsewhere; entries by column and row of the panel.
    // Each point a little inside its pixel or entry's far edge, where rounding shows.
    const pixels = [[0, 0], [319, 199], [160, 100], [57, 133], [318, 1]];
    const entries = [[3, 1], [14, 9], [0, 15], [15, 0]];
    const lines = [];
    for (const c of cases) {
      const [effect, seed, ends, , shown] = c.split(' ');
      const tab = await open(`${base}?effect=${effect}&seed=${seed}&keys=${ends}&at=${shown}`);
      await tab.until(`${state} === "paused" && ${beat} === ${shown}`);
      const hover = async (id, columns, rows, [column, row]) => {
        const box = await tab.evaluate(`(() => { const e = document.getElementById("${id}"), r = e.getBoundingClientRect();
                                          return [r.left + e.clientLeft, r.top + e.clientTop, e.clientWidth, e.clientHeight]; })()`);
        const x = box[0] + (column + 0.9) * box[2] / columns, y = box[1] + (row + 0.9) * box[3] / rows;
        await send('Input.dispatchMouseEvent', {type: 'mouseMoved', x, y}, tab.session);
        return tab.until('document.getElementById("readout").value');
      };
      for (const point of pixels) lines.push(`${effect} ${shown} pixel ${point.join(' ')} ${await hover('vga', 320, 200, point)}\n`);
      for (const entry of entries) lines.push(`${effect} ${shown} entry ${entry.join(' ')} ${await hover('palette', 16, 16, entry)}\n`);
      await tab.close();
    }
    writeFileSync(`${work}/readout.txt`, lines.join(''));
  });

  await check('a long seek says how far it is on the way, and Esc then does not end it', async () => {
    const tab = await open(`${base}?effect=zoom&seed=9&at=200000`);
    await tab.until('document.body.dataset.seekProgress !== undefined', 60000);
    await tab.press('Escape', 'Escape', 27);  // the replay is the run as it was: no key reaches it
    await tab.until(`${state} === "paused" && ${beat} === 200000`, 60000);
    const shown = await tab.evaluate('document.body.dataset.seekProgress');
    if (!(Number(shown) >= 0 && Number(shown) < 100)) throw new Error(`no progress was shown (${shown})`);
    expect('status', await tab.evaluate('document.getElementById("status").textContent'), 'zoom paused at frame 200000');
    await tab.close();
  });

  await check('a seek past the end of the run shows the frame it ended at', async () => {
    const tab = await open(`${base}?effect=goldbob&seed=5&keys=key@300&at=1000`);
    await tab.until(`${state} === "ended"`);
    expect('exit code', await tab.evaluate('document.body.dataset.exitCode'), '0');
    expect('the frame on the canvas', await tab.evaluate(beat), 300);
    await tab.close();
  });

  await check('in a hidden tab the program waits, and goes on when it shows again', async () => {
    const tab = await open(`${base}?effect=goldbob&seed=6`);
    await tab.until(`${beat} >= 10`);
    const seen = (hidden) => `Object.defineProperty(document, "hidden", {configurable: true, get: () => ${hidden}});
                              document.dispatchEvent(new Event("visibilitychange"))`;
    await tab.evaluate(seen(true));
    await sleep(100);
    const held = await tab.evaluate(beat);
    await sleep(500);
    expect('the frame after 500 ms hidden', await tab.evaluate(beat), held);
    await tab.evaluate(seen(false));
    await tab.until(`${beat} > ${held} + 5`);
    await tab.close();
  });

  await check('run again, and another effect, start afresh', async () => {
    const tab = await open(`${base}?effect=goldbob&seed=5&keys=key@30`);
    await tab.until(`${state} === "ended"`);
    await tab.evaluate('document.getElementById("ending-again").click()');
    await tab.until(`${state} === "running" && ${beat} >= 1`);
    await tab.until(`${state} === "ended"`);
    await tab.evaluate('document.querySelector("a[data-effect=zoom]").click()');
    await tab.until(`${state} === "running" && ${beat} >= 40`);
    expect('title', await tab.evaluate('document.title'), 'qel · zoom');
    expect('address', await tab.evaluate('location.search'), '?effect=zoom');
    await tab.close();
  });
}

// The first frame's time after the page's load (from the navigation's start), cold each time.
async function measure() {
  for (const effect of ['shadebob', 'goldbob', 'flat', 'zoom']) {
    const times = [];
    for (let i = 0; i < 5; ++i) {
      const tab = await open(`${base}?effect=${effect}&seed=1`);
      times.push(Number(await tab.until('document.body.dataset.firstFrameMs')));
      await tab.close();
    }
    times.sort((a, b) => a - b);
    // The page's main thread while the effect runs at its pace.
    const tab = await open(`${base}?effect=${effect}&seed=1`);
    await tab.until(`${beat} >= 10`);
    const [busy, b0, t0] = [await tab.busy(), await tab.evaluate(beat), Date.now()];
    await sleep(2000);
    const seconds = (Date.now() - t0) / 1000;
    const load = (await tab.busy() - busy) / seconds;
    const rate = (await tab.evaluate(beat) - b0) / seconds;
    await tab.close();
    console.log(`${effect.padEnd(8)} first frame ${times[2].toFixed(0)} ms after the load began (median of 5; ${times[0].toFixed(0)} to ${times[4].toFixed(0)}); ` +
                `${rate.toFixed(1)} frames a second, the page's main thread busy ${(100 * load).toFixed(0)}% of the time`);
    // A seek to 10,000: the program run again from its start, unpaced, and held there.
    const seeks = [];
    for (let i = 0; i < 3; ++i) {
      const seek = await open(`${base}?effect=${effect}&seed=1&at=10000`);
      await seek.until(`${state} === "paused" && ${beat} === 10000`, 120000);
      seeks.push(Number(await seek.evaluate('document.body.dataset.heldMs')));
      await seek.close();
    }
    seeks.sort((a, b) => a - b);
    console.log(`${effect.padEnd(8)} held at 10,000 ${seeks[1].toFixed(0)} ms after the load began (median of 3)`);
  }
}

// What the page saves and shows besides the program's picture. Each file or canvas it saves is
// a line of share.txt: KIND FILE EFFECT SEED ..., which web_share_check.py compares with the
// captures of the same runs (web_test.sh's cases).
async function share() {
  const listed = [];
  const list = (...fields) => listed.push(fields.join(' '));
  const osdText = 'document.getElementById("osd").hidden ? "" : document.getElementById("osd").textContent';

  // A recording from a frame held at to one held at, in each format: every frame and its time.
  for (const format of ['gif', 'png']) {
    await check(`a ${format} recording of flat from at=100 to a hold at 240`, async () => {
      const tab = await open(`${base}?effect=flat&seed=3&keys=pause@240&at=100&format=${format}`);
      const saved = await tab.downloads();
      await tab.until(`${state} === "paused" && ${beat} === 100`);
      await tab.evaluate('document.getElementById("record").click()');
      await tab.until('document.body.dataset.recording === "yes"');
      await tab.press('Space', ' ', 32);  // resumes, and flat never sees it
      await tab.until(`${state} === "paused" && ${beat} === 240`);
      // Held and recording: both on the picture and in the title, and in no frame.
      const said = await tab.evaluate(osdText);
      for (const want of ['paused at 240', '● REC 0:02']) {
        if (!said.includes(want)) throw new Error(`the OSD says ${JSON.stringify(said)}, not ${want}`);
      }
      expect('title', await tab.evaluate('document.title'), 'qel · flat · paused at 240 · ● REC 0:02');
      await tab.press('F12', 'F12', 123, 8);  // Shift+F12 stops it
      const file = await saved(`flat-seed3-frames100-240.${format}`);
      expect('recording after', await tab.evaluate('document.body.dataset.recording'), 'no');
      list('recording', file, 'flat', 100, 240, 640, 480);
      await tab.close();
    });
  }

  await check('Ctrl+F12 saves the last 2 s shown of zoom, at 320x240', async () => {
    const tab = await open(`${base}?effect=zoom&seed=9&keys=pause@300&last=2&size=320x240&format=png`);
    const saved = await tab.downloads();
    await tab.until('document.getElementById("save-last").textContent === "Save last 2 s"');
    await tab.until(`${state} === "paused" && ${beat} === 300`, 120000);
    await tab.press('F12', 'F12', 123, 2);
    list('recording', await saved('zoom-seed9-frames161-300.png'), 'zoom', 161, 300, 320, 240);
    await tab.close();
  });

  // A screenshot at each size, the held frame as F12 saves it; with the x-ray on the canvas.
  for (const [size, w, h] of [['', 640, 480], ['&size=320x200', 320, 200]]) {
    await check(`Screenshot saves zoom's frame 40 at ${w}x${h}`, async () => {
      const tab = await open(`${base}?effect=zoom&seed=9&pause=40${size}`);
      const saved = await tab.downloads();
      await tab.until(`${state} === "paused" && ${beat} === 40`);
      await tab.press('KeyX', 'x', 88);
      await tab.until('document.getElementById("vga").dataset.view.startsWith("xray")');
      await tab.evaluate('document.getElementById("screenshot").click()');
      list('shot', await saved('zoom-seed9-frame40.png'), 'zoom', 40, w, h);
      expect('still held', await tab.evaluate(state), 'paused');
      await tab.close();
    });
  }

  await check('the x-ray of a colour chosen on the picture and on the palette, and the changes', async () => {
    const tab = await open(`${base}?effect=shadebob&seed=7&keys=key@240&at=150`);
    await tab.until(`${state} === "paused" && ${beat} === 150`);
    const view = 'document.getElementById("vga").dataset.view';
    // On the picture: the colour of the pixel under the mouse, at (100, 60) on the square's trail.
    await tab.click(...await tab.cell('vga', 100, 60, 320, 200));
    const chosen = (await tab.until(`${view}.startsWith("xray") && ${view}`)).split(' ')[1];
    list('xray', await tab.canvasFile('xray-picture.png'), 'shadebob', 150, chosen, 100, 60);
    // On the palette: entry 6 (of the trail's ramp).
    await tab.click(...await tab.cell('palette', 6, 0, 16, 16));
    await tab.until(`${view} === "xray 6"`);
    list('xray', await tab.canvasFile('xray-palette.png'), 'shadebob', 150, 6);
    if (!(await tab.evaluate(osdText)).includes('x-ray of colour 6')) throw new Error('no x-ray on the OSD');
    // The changes since 149, which the seek ran past, then since 150, which was shown.
    await tab.press('KeyD', 'd', 68);
    await tab.until(`${view} === "difference 149"`);
    list('difference', await tab.canvasFile('changes-150.png'), 'shadebob', 150);
    await tab.press('Period', '.', 190);
    await tab.until(`${beat} === 151 && ${state} === "paused" && ${view} === "difference 150"`);
    list('difference', await tab.canvasFile('changes-151.png'), 'shadebob', 151);
    // Resumed, the picture is the program's again.
    await tab.press('KeyD', 'd', 68);
    await tab.until(`${view} === ""`);
    list('plain', await tab.canvasFile('plain-151.png'), 'shadebob', 151);
    await tab.close();
  });

  // Ctrl+S and Ctrl+NumLock hold as Pause does; the key that resumes is swallowed (any key
  // would end goldbob), and the hold key again resumes too.
  for (const [code, key, keyCode] of [['KeyS', 's', 83], ['NumLock', 'NumLock', 144]]) {
    await check(`Ctrl+${key} holds goldbob; the next key resumes it and is swallowed`, async () => {
      const tab = await open(`${base}?effect=goldbob&seed=5`);
      await tab.until(`${beat} >= 10`);
      const ctrl = () => tab.hold('ControlLeft', 'Control', 17, 2, () => tab.press(code, key, keyCode, 2));
      await ctrl();
      await tab.until(`${state} === "paused"`);
      const held = await tab.evaluate(beat);
      await sleep(300);
      expect('the frame held', await tab.evaluate(beat), held);
      await tab.press('KeyA', 'a', 65);
      await tab.until(`${state} === "running" && ${beat} > ${held + 5}`);
      await ctrl();
      await tab.until(`${state} === "paused"`);
      await ctrl();
      await tab.until(`${state} === "running" && ${beat} > ${held + 10}`);
      await tab.press('KeyA', 'a', 65);
      await tab.until(`${state} === "ended"`);
      await tab.close();
    });
  }

  await check('at 1280x900 the canvas stays 960x720 with flat\'s text showing, and the title ends', async () => {
    const tab = await open('about:blank');
    await tab.size(1280, 900);
    await tab.evaluate(`location.href = ${JSON.stringify(`${base}?effect=flat&seed=3`)}`);
    const rect = 'document.getElementById("vga").dataset.rect.split(",").slice(2).join("x")';
    const panelShown = '!document.getElementById("text").hidden';
    await tab.until(`${beat} >= 1 && ${panelShown}`);
    expect('the canvas with the progress line', await tab.evaluate(rect), '960x720');
    // At the start, the keys that hold and record, on the picture.
    const said = await tab.evaluate(osdText);
    for (const want of ['Ctrl+S', 'Shift+F12 records', 'Ctrl+F12']) {
      if (!said.includes(want)) throw new Error(`the OSD at the start says ${JSON.stringify(said)}`);
    }
    await tab.press('Pause', 'Pause', 19);
    await tab.until(`${state} === "paused"`);
    await tab.press('BracketRight', ']', 221);
    await tab.until('document.body.dataset.speed === "1"');
    await tab.hold('Escape', 'Escape', 27, 0, () => sleep(100));  // resumes, swallowed
    await tab.until(`${state} === "running"`);
    await tab.hold('Escape', 'Escape', 27, 0, () => sleep(100));
    await tab.until(`${state} === "ended" && ${panelShown}`);
    expect('the canvas with the credits', await tab.evaluate(rect), '960x720');
    expect('title after the end', await tab.evaluate('document.title'), 'qel · flat · ended');
    await tab.close();
  });

  await check('osd=0: nothing on the picture, held or not', async () => {
    const tab = await open(`${base}?effect=zoom&seed=9&osd=0&pause=20`);
    await tab.until(`${state} === "paused"`);
    expect('the OSD', await tab.evaluate(osdText), '');
    expect('the title', await tab.evaluate('document.title'), 'qel · zoom · paused at 20');
    await tab.close();
  });

  writeFileSync(`${work}/share.txt`, listed.map((l) => `${l}\n`).join(''));
}

// A seek to N from a cold load: the time to the hold (from the navigation's start), and the
// module's load (the time its program starts, there), each the median of 3, a line an effect.
async function seekTimes(n) {
  for (const effect of ['shadebob', 'goldbob', 'flat', 'zoom']) {
    const held = [], loaded = [];
    for (let i = 0; i < 3; ++i) {
      const tab = await open(`${base}?effect=${effect}&seed=1&at=${n}`);
      await tab.until(`${state} === "paused" && ${beat} === ${n}`, 120000);
      held.push(Number(await tab.evaluate('document.body.dataset.heldMs')));
      loaded.push(Number(await tab.evaluate('document.body.dataset.startedMs')));
      await tab.close();
    }
    const median = (v) => v.sort((a, b) => a - b)[1];
    console.log(`${effect} ${median(held).toFixed(0)} ${median(loaded).toFixed(0)}`);
  }
}

const exited = new Promise((resolve) => chromium.on('exit', resolve));
try {
  await ({keys, share, measure, seek: () => seekTimes(Number(cases[0]))}[mode])();
} finally {
  await send('Browser.close').catch(() => chromium.kill());
  await exited;
}
if (failures.length > 0) process.exit(1);
