// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser test and the page's measurements share: the page served
// by scripts/serve-web on the loopback, Debian's Chromium started headless
// with a profile of its own, and helpers run inside the page that compare
// the canvas with a reference image and read its text with the font.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const source = process.env.RD_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const chromium = process.env.RD_CHROMIUM || '/usr/bin/chromium';

// What every browser test shares: its environment, its exit status for a
// skip, and its checks, each reported as it comes.
export const SKIP = 77;
export const references = process.env.RD_REFERENCE_DIR;
export const inCI = process.env.CI === 'true';
export const shots = process.env.RD_WEB_SCREENSHOTS || '';
export const failures = [];
export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
  return ok;
}

// Runs a browser test: the page served, Chromium started, test(browser,
// url) and its checks; the exit status (a skip where Chromium cannot start,
// never in CI). Browser and server are gone when it returns.
export async function runBrowserTest(test) {
  const started = Date.now();
  if (!references) throw new Error('RD_REFERENCE_DIR is not set');
  const { server, url } = await startServer();
  let browser;
  try {
    try {
      browser = await launchChromium();
    } catch (e) {
      const why = `Chromium cannot start here: ${e.message.split('\n')[0]}`;
      if (inCI) throw new Error(why);
      console.log(`SKIP ${why}`);
      return SKIP;
    }
    await test(browser, url);
    console.log(`     ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    if (browser) await browser.close();
    server.stopping = true;
    server.kill('SIGTERM');
  }
  return failures.length ? 1 : 0;
}
// The script's exit: its status, or a failure for what it threw.
export function exitWith(run) {
  run.then((code) => process.exit(code), (e) => {
    console.log(`FAIL ${e.stack || e.message}`);
    process.exit(1);
  });
}

export async function waitFor(what, condition, timeoutMs, stepMs = 100) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > until) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

export function startServer() {
  const server = spawn(path.join(source, 'scripts/serve-web'), ['0'], { cwd: source, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    let errors = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve({ server, url: m[0] });
    });
    server.stderr.on('data', (d) => { errors += d; });
    // Once the page is served, an end of the server is the reason for
    // whatever the page fails to load next: say it where the failure shows.
    server.on('exit', (code, signal) => {
      const why = `serve-web ended (${signal ?? code}): ${errors.trim()}`;
      if (!out.match(/http:\/\/127\.0\.0\.1:\d+\//)) reject(new Error(why));
      else if (!server.stopping) console.error(`# ${why}`);
    });
  });
}

// In the page (page.evaluate(pageHelpers, font, references)): window.__rdTest.
export function pageHelpers(fontBase64, refs) {
  const font = Uint8Array.from(atob(fontBase64), (c) => c.charCodeAt(0));
  const glyphs = new Map();
  const order = [];
  for (let c = 32; c < 127; ++c) order.push(c);
  for (let c = 0; c < 256; ++c) if (c < 32 || c >= 127) order.push(c);
  for (const code of order) {
    const key = Array.from(font.subarray(code * 16, code * 16 + 16)).join(',');
    if (!glyphs.has(key)) glyphs.set(key, code);
  }
  const expected = {};
  for (const [name, b64] of Object.entries(refs)) expected[name] = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  // The game's 720 x 400 image as it drew it (the canvas on the page holds
  // it scaled).
  const pixels = () => window.rattledashPixels();
  window.__rdTest = {
    // Pixels that differ from the reference image, and the first of them.
    mismatch(name) {
      const d = pixels();
      const e = expected[name];
      let count = 0;
      let first = null;
      for (let i = 0, j = 0; i < 720 * 400; ++i, j += 3) {
        if (d[i * 4] !== e[j] || d[i * 4 + 1] !== e[j + 1] || d[i * 4 + 2] !== e[j + 2]) {
          if (first === null) first = { x: i % 720, y: Math.floor(i / 720) };
          ++count;
        }
      }
      return { count, first };
    },
    // The 25 rows of text at 80 or 40 columns, ASCII where the glyph is
    // ASCII, "?" for other glyphs.
    rows(cols) {
      const d = pixels();
      const cellWidth = 720 / cols;
      const step = cellWidth / 9;
      const colour = (x, y) => { const i = (y * 720 + x) * 4; return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
      const out = [];
      for (let r = 0; r < 25; ++r) {
        let line = '';
        for (let c = 0; c < cols; ++c) {
          const x0 = c * cellWidth;
          const y0 = r * 16;
          const ground = colour(x0, y0);
          const bits = [];
          const inverse = [];
          for (let y = 0; y < 16; ++y) {
            let b = 0;
            for (let gx = 0; gx < 8; ++gx) b = (b << 1) | (colour(x0 + gx * step, y0 + y) !== ground ? 1 : 0);
            bits.push(b);
            inverse.push(b ^ 0xff);
          }
          let code = glyphs.get(bits.join(','));
          if (code === undefined) code = glyphs.get(inverse.join(','));
          line += code === undefined ? '#' : code >= 32 && code < 127 ? String.fromCharCode(code) : code === 0 || code === 255 ? ' ' : '?';
        }
        out.push(line);
      }
      return out;
    },
    text() { return this.rows(80).concat(this.rows(40)).join('\n'); },
    reference(name) { return expected[name]; },
    // The image as it stands, kept as a reference under this name.
    keep(name) {
      const d = pixels();
      const rgb = new Uint8Array(720 * 400 * 3);
      for (let i = 0, j = 0; i < 720 * 400; ++i, j += 3) {
        rgb[j] = d[i * 4];
        rgb[j + 1] = d[i * 4 + 1];
        rgb[j + 2] = d[i * 4 + 2];
      }
      expected[name] = rgb;
    },
    // The glyph's code in a cell of the 40-column screen (row, col from 1),
    // whatever its colours; -1 for a picture that is no glyph.
    codeAt(row, col) {
      const d = pixels();
      const x0 = (col - 1) * 18, y0 = (row - 1) * 16;
      const colour = (x, y) => { const i = (y * 720 + x) * 4; return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
      const ground = colour(x0 + 17, y0);  // the ninth column of a glyph that is no line is its background
      const bits = [];
      const inverse = [];
      for (let y = 0; y < 16; ++y) {
        let b = 0;
        for (let gx = 0; gx < 8; ++gx) b = (b << 1) | (colour(x0 + gx * 2, y0 + y) !== ground ? 1 : 0);
        bits.push(b);
        inverse.push(b ^ 0xff);
      }
      const code = glyphs.get(bits.join(','));
      return code !== undefined ? code : (glyphs.get(inverse.join(',')) ?? -1);
    },
    // The cells of the 40-column screen that show exactly the colours fg
    // and bg (0xRRGGBB), both of them: their rows and columns, from 1.
    cellsIn(fg, bg) {
      const d = pixels();
      const cells = [];
      for (let r = 0; r < 25; ++r) {
        for (let c = 0; c < 40; ++c) {
          let f = 0, b = 0, other = 0;
          for (let y = r * 16; y < r * 16 + 16; ++y) {
            for (let x = c * 18; x < c * 18 + 18; ++x) {
              const i = (y * 720 + x) * 4;
              const v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
              if (v === fg) ++f; else if (v === bg) ++b; else ++other;
            }
          }
          if (f > 0 && b > 0 && other === 0) cells.push(`${r + 1},${c + 1}`);
        }
      }
      return cells;
    },
    signature() {
      const d = pixels();
      let h = 0;
      for (let i = 0; i < d.length; i += 4) h = (h * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) | 0;
      return h;
    },
  };
}


// Chromium, headless, with an empty profile of its own (removed by close()).
// No GPU: the page draws with its 2D canvas, and WebGL (which the page
// takes only where told to with ?webgl, for its tests) runs on SwiftShader.
export async function launchChromium() {
  if (!fs.existsSync(chromium)) throw new Error(`${chromium} is not installed`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rattledash-chromium-'));
  const args = ['--headless', '--disable-gpu', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--remote-debugging-pipe', '--window-size=1024,768'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  try {
    const browser = await puppeteer.launch({ executablePath: chromium, args, ignoreDefaultArgs: true, pipe: true, timeout: 30000 });
    const close = browser.close.bind(browser);
    browser.close = async () => { await close().catch(() => {}); fs.rmSync(profile, { recursive: true, force: true }); };
    return browser;
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
}

// The page at url with the helpers loaded; problems collects every page
// error, console error, failed or outside request. withoutWorklet: the page
// as a browser without AudioWorklet sees it. viewport: puppeteer's, with
// touch and the device's pixel ratio. skewableClock: the page's clock runs
// window.__rdSkew milliseconds ahead, for the test to move it on.
export async function openGame(browser, url, references, problems,
  { withoutWorklet = false, viewport = { width: 1024, height: 768 }, skewableClock = false, reducedMotion = false } = {}) {
  const page = await browser.newPage();
  if (reducedMotion) await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  if (withoutWorklet) await page.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  if (skewableClock) {
    await page.evaluateOnNewDocument(() => {
      const real = performance.now.bind(performance);
      window.__rdSkew = 0;
      performance.now = () => real() + window.__rdSkew;
    });
  }
  await page.setViewport(viewport);
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} for ${r.url()}`); });
  // A game controller the test holds: window.__rdPad.buttons[i].pressed
  // and .axes, in the browser's standard mapping, shown as controller 1.
  await page.evaluateOnNewDocument(() => {
    const pad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.__rdPad = pad;
    pad.reads = 0;
    navigator.getGamepads = () => {
      ++pad.reads;
      return pad.plugged ? [pad, null, null, null] : [null, null, null, null];
    };
  });
  const origin = new URL(url).origin;
  page.on('request', (r) => { if (!r.url().startsWith(origin + '/') && !r.url().startsWith('data:')) problems.push(`outside request: ${r.url()}`); });
  await page.goto(url, { waitUntil: 'load' });
  const readB64 = (name) => fs.readFileSync(path.join(references, name)).toString('base64');
  await page.evaluate(pageHelpers, readB64('font.bin'), { question: readB64('question.rgb'), menu: readB64('menu.rgb') });
  return page;
}

// Waits until the canvas equals a reference image; the last mismatch.
export async function waitForImage(page, name, timeoutMs) {
  return waitFor(`the ${name} image`, async () => {
    const m = await page.evaluate((n) => window.__rdTest.mismatch(n), name);
    return m.count === 0 ? m : null;
  }, timeoutMs, 50).catch(() => page.evaluate((n) => window.__rdTest.mismatch(n), name));
}

// The game's clock: its time in milliseconds, and a wait until it has gone
// on by ms (the game's time stands still only while the page is hidden or
// stopped, so it goes on whenever the game runs).
export const hostMs = (page) => page.evaluate(() => window.rattledashStats.hostMs());
export async function gameGoesOn(page, ms, timeoutMs) {
  const from = await hostMs(page);
  return waitFor(`${ms / 1000} s of the game's time`, async () => {
    const t = await hostMs(page);
    return t - from >= ms ? t - from : null;
  }, timeoutMs, 20);
}
// The stand-in controller (openGame's window.__rdPad): a button held or let
// go, once the page has read the controller so (it reads it when the game
// reads its keys).
export async function setPadButton(page, button, pressed) {
  const reads = await page.evaluate((b, p) => { window.__rdPad.buttons[b].pressed = p; return window.__rdPad.reads; }, button, pressed);
  await waitFor(`the page reading button ${button} ${pressed ? 'held' : 'let go'}`,
    () => page.evaluate((n) => window.__rdPad.reads > n, reads), 5000, 10);
}
export async function pressPadButton(page, button) {
  await setPadButton(page, button, true);
  await setPadButton(page, button, false);
}

// From the menu to a round under way with the keyboard: 2 players, the
// mice asked for (450 to 900 in steps of ten), stage 1. start: the menu's
// first step (Enter on "Play").
export async function keyboardRound(page, mice = 450, start = () => page.keyboard.press('Enter')) {
  const has = (...w) => screenHas(page, ...w);
  await start();
  await waitFor('"How many players?"', () => has('How many players?'), 10000);
  await page.keyboard.press('Enter');
  await waitFor('"How many mice?"', () => has('How many mice?'), 5000);
  for (let m = 450; m < mice; m += 10) await page.keyboard.press('ArrowUp');
  await waitFor(`${mice} mice`, () => has(` ${mice} `), 5000);
  await page.keyboard.press('Enter');
  await waitFor('the stage select', () => has('STAGE SELECT'), 5000);
  await page.keyboard.press('Enter');
  await waitFor('READY', async () => (await has('R  E  A  D  Y')) || has('PRESS ANY KEY'), 8000, 30);
  await page.keyboard.press('Space');
  await waitFor('GO!!', () => has('GO!!'), 10000, 30);
}

export const screenText = (page) => page.evaluate(() => window.__rdTest.text());
export async function screenHas(page, ...wanted) {
  const t = await screenText(page);
  return wanted.every((w) => t.includes(w));
}
export const pageStats = (page) => page.evaluate(() => ({ ...window.rattledashStats }));
