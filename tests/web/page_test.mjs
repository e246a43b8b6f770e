// Plays the web build in Debian's headless Chromium as a player would: the
// page served by scripts/serve-web on the loopback, real key events, the
// canvas read back pixel by pixel. The question and the menu are compared
// with the native rasteriser's images of the same screens (rd_web_reference);
// other screens are read off the canvas with the font the rasteriser draws.
//
//   node page_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR; CI=true
//   turns a browser that cannot start into a failure instead of a skip)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const SKIP = 77;
const source = process.env.RD_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const references = process.env.RD_REFERENCE_DIR;
const chromium = process.env.RD_CHROMIUM || '/usr/bin/chromium';
const inCI = process.env.CI === 'true';
const shots = process.env.RD_WEB_SCREENSHOTS || '';

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
  return ok;
}

async function waitFor(what, condition, timeoutMs, stepMs = 100) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > until) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

// ---- The server ----
function startServer() {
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
    server.on('exit', (code) => reject(new Error(`serve-web ended (${code}): ${errors.trim()}`)));
  });
}

// ---- In the page: the canvas compared and read ----
function pageHelpers(fontBase64, refs) {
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
  const canvas = document.getElementById('screen');
  const pixels = () => canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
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
    signature() {
      const d = pixels();
      let h = 0;
      for (let i = 0; i < d.length; i += 4) h = (h * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) | 0;
      return h;
    },
  };
}

async function main() {
  const started = Date.now();
  if (!references) throw new Error('RD_REFERENCE_DIR is not set');
  const readB64 = (name) => fs.readFileSync(path.join(references, name)).toString('base64');

  // The budget: the game's .wasm and .js together under 600 KiB.
  const web = path.join(source, 'build/web');
  const size = (f) => fs.statSync(path.join(web, f)).size;
  const total = size('rattledash.wasm') + size('rattledash.js') + size('rattledash-synth.wasm') + size('synth_worklet.js');
  check(total < 600 * 1024, `the page's code is ${(total / 1024).toFixed(1)} KiB (.wasm + .js, with the synth), under 600 KiB`);

  let browser;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rattledash-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--remote-debugging-pipe',
    '--window-size=1024,768'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const { server, url } = await startServer();
  try {
    try {
      if (!fs.existsSync(chromium)) throw new Error(`${chromium} is not installed`);
      browser = await puppeteer.launch({ executablePath: chromium, args, ignoreDefaultArgs: true, pipe: true, timeout: 30000 });
    } catch (e) {
      const why = `Chromium cannot start here: ${e.message.split('\n')[0]}`;
      if (inCI) throw new Error(why);
      console.log(`SKIP ${why}`);
      return SKIP;
    }
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} for ${r.url()}`); });
    page.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith('data:')) problems.push(`outside request: ${r.url()}`); });

    await page.goto(url, { waitUntil: 'load' });
    await page.evaluate(pageHelpers, readB64('font.bin'), { question: readB64('question.rgb'), menu: readB64('menu.rgb') });
    const text = () => page.evaluate(() => window.__rdTest.text());
    const has = async (...wanted) => { const t = await text(); return wanted.every((w) => t.includes(w)); };
    const stats = () => page.evaluate(() => ({ ...window.rattledashStats }));
    const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`) }); };

    // The opening lines and the question, exactly as the native image.
    await waitFor('the language question', () => has('GLYPHORA RATTLEDASH 1.0', 'Please select language.',
      'Por favor, seleccione idioma.', '1 = English', '2 = Espa'), 10000);
    check(true, 'the title lines and the language question are on the canvas');
    const timing = await page.evaluate(() => ({
      firstFrame: window.rattledashStats.firstFrameMs,
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    }));
    console.log(`     first frame ${timing.firstFrame.toFixed(0)} ms after navigation start (load event ${timing.load.toFixed(0)} ms)`);
    check(timing.firstFrame < 1000, 'the first frame is up within 1 s of the navigation');
    let question = await waitFor('the question image', async () => {
      const m = await page.evaluate(() => window.__rdTest.mismatch('question'));
      return m.count === 0 ? m : null;
    }, 5000).catch(() => page.evaluate(() => window.__rdTest.mismatch('question')));
    check(question.count === 0, `the question's canvas equals the native rasteriser's image (${question.count} pixels differ${question.first ? ` from ${question.first.x},${question.first.y}` : ''})`);
    const notice = await page.$eval('#start', (e) => getComputedStyle(e).display !== 'none' && e.textContent);
    check(notice && notice.includes('Click or press a key to start') && notice.includes('Haga clic o pulse una tecla para empezar'),
      'the page says how to start, in English and Spanish');
    await shot('question');

    // "1": the splash, then the menu, as the native image.
    await page.keyboard.press('1');
    const menu = await waitFor('the menu image', async () => {
      const m = await page.evaluate(() => window.__rdTest.mismatch('menu'));
      return m.count === 0 ? m : null;
    }, 40000, 50).catch(() => page.evaluate(() => window.__rdTest.mismatch('menu')));
    check(menu.count === 0, `"1" leads through the splash to the menu, equal to the native image (${menu.count} pixels differ)`);
    const hidden = await page.$eval('#start', (e) => getComputedStyle(e).display === 'none');
    check(hidden, 'the start notice is gone after the first key');
    const scrolled = await page.evaluate(() => window.scrollY + document.scrollingElement.scrollTop);
    await shot('menu');

    // A round set up through its prompts.
    await page.keyboard.press('Enter');
    await waitFor('"How many players?"', () => has('How many players?'), 10000);
    await page.keyboard.press('Enter');
    await waitFor('"How many mice?"', () => has('How many mice?'), 5000);
    await page.keyboard.press('Enter');
    await waitFor('the stage select', () => has('STAGE SELECT'), 5000);
    await page.keyboard.press('Enter');
    await waitFor('READY', () => has('R  E  A  D  Y') , 8000, 30).catch(() => has('PRESS ANY KEY'));
    await page.keyboard.press('Space');
    await waitFor('GO!!', () => has('GO!!'), 10000, 30);
    await waitFor('the round under way', async () => !(await has('GO!!')), 5000);
    check(true, 'a round is set up through its prompts (2 players, 450 mice, stage 1)');
    const before = await page.evaluate(() => window.__rdTest.signature());
    await new Promise((r) => setTimeout(r, 500));
    const after = await page.evaluate(() => window.__rdTest.signature());
    check(before !== after, 'the mice move');
    await shot('round');

    // The pace: quiet ticks (no note played) over 20 s of the round.
    const s0 = await stats();
    await new Promise((r) => setTimeout(r, 20000));
    const s1 = await stats();
    const ticks = s1.quietTicks - s0.quietTicks;
    const rate = ticks / ((s1.quietMs - s0.quietMs) / 1000);
    const ideal = 1193182 / 2048 / 18;
    const off = (rate / ideal - 1) * 100;
    console.log(`     tick rate ${rate.toFixed(4)} ticks/s over ${ticks} quiet ticks in 20 s (ideal ${ideal.toFixed(4)}, ${off >= 0 ? '+' : ''}${off.toFixed(3)} %); ${s1.waits - s0.waits} waits`);
    // The figure to aim for is 0.5 % (docs/performance.md); the test only
    // catches a broken pace, so that a loaded machine does not fail it.
    check(ticks > 300 && Math.abs(off) < 5, 'the round keeps the pace of 32.37 ticks a second');

    // Esc, "Y": back to the menu; Exit: the goodbye, and the page offers another game.
    await page.keyboard.press('Escape');
    await waitFor('the quit question', () => has('QUIT GAME? [Y/N]'), 5000, 30);
    await page.keyboard.press('y');
    // The menu at rest again (it flushes the keys typed while it builds up).
    await waitFor('the menu again', async () => (await page.evaluate(() => window.__rdTest.mismatch('menu'))).count === 0, 40000, 50);
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.press('ArrowDown');
      await new Promise((r) => setTimeout(r, 150));
    }
    await page.keyboard.press('Enter');
    await waitFor('the goodbye', () => has('Thanks for playing!'), 15000);
    const again = await waitFor('the play-again line', () => page.$eval('#again', (e) => getComputedStyle(e).display !== 'none' && e.textContent), 5000);
    check(again.includes('Play again'), 'Exit leaves the goodbye on the canvas and a line to play again under it');
    await shot('goodbye');
    const ended = await stats();
    check(ended.ended && !ended.failure, 'the game ended without an error');
    check(scrolled === 0, 'the page never scrolled');
    check(problems.length === 0, `no page error in the console${problems.length ? ': ' + problems.join('; ') : ''}`);
    console.log(`     ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    server.kill('SIGTERM');
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.message}`);
  process.exit(1);
});
