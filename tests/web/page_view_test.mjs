// SPDX-License-Identifier: GPL-2.0-or-later
// The page as players meet it, in Debian's headless Chromium: the picture
// at the largest size each window and phone allows and sharp at it, a page
// that keeps its colour through the menu's flashes, errors that say what to
// do, the browser's own keys, a tab hidden and shown again, and whole
// evenings played by touch alone and by a game controller alone.
//
//   node page_view_test.mjs [screens] [evenings]  (both when none is named;
//   environment: RD_SOURCE_DIR, RD_REFERENCE_DIR; RD_WEB_SCREENSHOTS=DIR
//   keeps screenshots)
//
// screens: the picture at six sizes, the page's colour, the keys, a hidden
// tab, the error pages; evenings: calm, by touch, by a controller.
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import fs from 'node:fs';
import path from 'node:path';
import {
  check, exitWith, gameGoesOn, hostMs, keyboardRound, openGame, pageStats, pressPadButton, references, runBrowserTest,
  screenHas, screenText, shots, source, waitFor, waitForImage,
} from './page_session.mjs';

const VIEWPORTS = [
  { name: 'desktop 1920 x 1080', width: 1920, height: 1080 },
  { name: 'desktop 1280 x 720', width: 1280, height: 720 },
  { name: 'desktop 800 x 600', width: 800, height: 600 },
  { name: 'phone upright 390 x 844', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  { name: 'phone on its side 844 x 390', width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true },
  { name: 'tablet 1024 x 768', width: 1024, height: 768, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true },
  // A 4K screen at 200 %: the 2D canvas holds the image at whole multiples
  // and the compositor scales the rest.
  { name: 'desktop 1920 x 1080 at ratio 2', width: 1920, height: 1080, deviceScaleFactor: 2, held: true },
];

// In the page: the screenshot (a PNG) against the reference image scaled
// as the page scales it, a whole-number nearest step and then a smooth one.
// A pixel whose smooth step reads only one pixel of the image must show
// that pixel; one on an edge between pixels must lie between their colours.
async function compareShown(page, png, referenceName) {
  return page.evaluate(async (b64, name) => {
    const view = window.rattledashStats.layout();
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const dpr = view.dpr;
    const x0 = Math.round(view.image.x * dpr), y0 = Math.round(view.image.y * dpr);
    const w = Math.round(view.image.w * dpr), h = Math.round(view.image.h * dpr);
    const shown = g.getImageData(x0, y0, w, h).data;
    const ref = window.__rdTest.reference(name);
    const sx = view.stepX, sy = view.stepY;
    const at = (col, row) => (Math.min(399, Math.max(0, row)) * 720 + Math.min(719, Math.max(0, col))) * 3;
    const sources = (X, size, step, n) => {
      const u = (X + 0.5) * (n * step) / size - 0.5;
      const i0 = Math.max(0, Math.floor(u)), i1 = Math.min(n * step - 1, Math.floor(u) + 1);
      return [Math.floor(i0 / step), Math.floor(i1 / step)];
    };
    let pure = 0, edge = 0, wrong = 0, first = null;
    const used = new Uint8Array(720);
    for (let Y = 0; Y < h; ++Y) {
      const [r0, r1] = sources(Y, h, sy, 400);
      for (let X = 0; X < w; ++X) {
        const [c0, c1] = sources(X, w, sx, 720);
        const i = (Y * w + X) * 4;
        const ps = [at(c0, r0), at(c1, r0), at(c0, r1), at(c1, r1)];
        let ok = true, same = true;
        for (let ch = 0; ch < 3; ++ch) {
          const vs = ps.map((p) => ref[p + ch]);
          const lo = Math.min(...vs), hi = Math.max(...vs);
          if (lo !== hi) same = false;
          if (shown[i + ch] < lo - 3 || shown[i + ch] > hi + 3) ok = false;
        }
        if (same) { ++pure; if (ok) used[c0] = 1; } else ++edge;
        if (!ok) { ++wrong; if (!first) first = { x: X, y: Y, got: [shown[i], shown[i + 1], shown[i + 2]] }; }
      }
    }
    // A column of the image that no pixel shows alone is a column dropped
    // (where the picture is at least as wide as the image).
    let dropped = 0;
    if (w >= 720) for (let col = 0; col < 720; ++col) if (!used[col]) ++dropped;
    return { w, h, pure, edge, wrong, first, dropped, view };
  }, png.toString('base64'), referenceName);
}

// A screenshot compared so (compareShown), once the compositor shows what
// was drawn (a frame or so after it is drawn): the last one taken.
async function shownAs(page, referenceName) {
  let png, m;
  await waitFor('the picture shown as drawn', async () => {
    png = await page.screenshot();
    m = await compareShown(page, png, referenceName);
    return m.wrong === 0;
  }, 5000, 50).catch(() => {});
  return { png, m };
}

// In the page: watches, at every frame, the page's colours, the picture's
// border and the colour of the image's top left pixel (palette colour 0 on
// the menu), and counts the changes of the picture's colours.
function watchColours() {
  const seen = { page: new Set(), border: new Set(), changes: [] };
  window.__rdSeen = seen;
  let last = '';
  const look = (t) => {
    seen.page.add(getComputedStyle(document.body).backgroundColor);
    seen.page.add(getComputedStyle(document.documentElement).backgroundColor);
    const border = getComputedStyle(document.getElementById('picture')).backgroundColor;
    seen.border.add(border);
    const colour = border + ' ' + window.rattledashPixels().slice(0, 3).join(',');
    if (colour !== last) seen.changes.push(performance.now());
    last = colour;
    requestAnimationFrame(look);
  };
  look();
  window.mostChangesInASecond = () => {
    const c = seen.changes.slice(1);  // the first look is no change
    let most = 0;
    for (let i = 0; i < c.length; ++i) {
      let n = 0;
      for (let j = i; j < c.length && c[j] < c[i] + 1000; ++j) ++n;
      most = Math.max(most, n);
    }
    return most;
  };
}

// Cells of the 40-column screen drawn in colour rgb on the round's grey.
const cellsIn = (page, rgb) => page.evaluate((colour) => window.__rdTest.cellsIn(colour, 0xaaaaaa), rgb);

async function fingers(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p, i) => ({ x: p.x, y: p.y, id: p.id ?? i })) });
}
// The middle of a touch control: which pad (0 first) and which button.
async function buttonAt(page, pad, name) {
  return page.evaluate((p, n) => {
    const pads = document.querySelectorAll('#pads .pad');
    const b = pads[p] && pads[p].querySelector(`button[data-name="${n}"]`);
    if (!b || b.hidden) return null;
    const r = b.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, pad: p, name: n };
  }, pad, name);
}
// Fingers down on the buttons together, then up, each step once the page
// has had its pointer events (and handed them to the game).
async function press(page, cdp, buttons) {
  const seen = () => page.evaluate(() => {
    if (!window.__rdPointers) {
      window.__rdPointers = { pointerdown: 0, pointerup: 0 };
      for (const type of ['pointerdown', 'pointerup']) window.addEventListener(type, () => { ++window.__rdPointers[type]; }, true);
    }
    return { ...window.__rdPointers };
  });
  const before = await seen();
  await fingers(cdp, 'touchStart', buttons);
  await waitFor('the fingers down', async () => (await seen()).pointerdown >= before.pointerdown + buttons.length, 5000, 10);
  await fingers(cdp, 'touchEnd', []);
  await waitFor('the fingers up', async () => (await seen()).pointerup >= before.pointerup + buttons.length, 5000, 10);
}
async function tap(page, cdp, pad, name) {
  const at = await buttonAt(page, pad, name);
  if (!at) throw new Error(`no touch button ${name} on pad ${pad + 1}`);
  await press(page, cdp, [at]);
}

// The touch controls' labels that reach out of their buttons.
const labelsOutside = (page) => page.evaluate(() => [...document.querySelectorAll('#pads .pad button')].filter((b) => b.textContent)
  .map((b) => {
    const text = document.createRange();
    text.selectNodeContents(b);
    const t = text.getBoundingClientRect(), r = b.getBoundingClientRect();
    const border = parseFloat(getComputedStyle(b).borderLeftWidth);
    const inside = t.left >= r.left + border - 0.5 && t.right <= r.right - border + 0.5 &&
      t.top >= r.top + border - 0.5 && t.bottom <= r.bottom - border + 0.5;
    return inside ? null : `"${b.textContent}" ${t.width.toFixed(0)} x ${t.height.toFixed(0)} in ${b.clientWidth} x ${b.clientHeight}`;
  }).filter(Boolean));

// The splash drawn over the question for some frames, each where it
// changed, then the drawing held: the picture then shown against the image
// as it stood at the last frame drawn.
async function heldSplash(page, frames) {
  await page.keyboard.press('1');
  await page.evaluate((n) => new Promise((resolve) => {
    const blit = Module.page.blit.bind(Module.page);
    let seen = 0;
    Module.page.blit = (...args) => {
      blit(...args);
      if (++seen < n) return;
      Module.page.blit = () => {};
      window.__rdTest.keep('held');
      resolve();
    };
  }), frames);
  return (await shownAs(page, 'held')).m;
}
const describe = (m) => `${m.w} x ${m.h} device pixels (steps ${m.view.stepX} x ${m.view.stepY}, the canvas ${m.view.store.w} x ${m.view.store.h}): ` +
  `${m.pure} pixels exact, ${m.edge} on edges, ${m.wrong} wrong${m.first ? ` (first at ${m.first.x},${m.first.y}: ${m.first.got})` : ''}, ${m.dropped} columns dropped`;

// The picture at every size.
async function pictureAtEverySize(browser, url) {
  for (const viewport of VIEWPORTS) {
    const problems = [];
    const { name, held, ...vp } = viewport;
    const page = await openGame(browser, url, references, problems, { viewport: vp });
    const question = await waitForImage(page, 'question', 10000);
    if (!check(question.count === 0, `${name}: the language question is up`)) { await page.close(); continue; }
    const { png, m } = await shownAs(page, 'question');
    if (shots) fs.writeFileSync(path.join(shots, `view-${name.replace(/\W+/g, '-')}.png`), png);
    const room = await page.evaluate(() => window.rattledashStats.room());
    const f = m.view.frame;
    // The largest: the framed picture fills the room's width or its height.
    // (Within a few pixels: the picture keeps to whole pixels.)
    const fills = Math.abs(f.w - room.w) < 4 || Math.abs(f.h - room.h) < 4;
    const inside = f.x >= room.x - 0.5 && f.y >= room.y - 0.5 && f.x + f.w <= room.x + room.w + 0.5 && f.y + f.h <= room.y + room.h + 0.5;
    check(fills && inside, `${name}: the picture (${f.w.toFixed(0)} x ${f.h.toFixed(0)}) is the largest the room left by the controls (${room.w.toFixed(0)} x ${room.h.toFixed(0)}) allows`);
    const drawing = await page.evaluate(() => window.rattledashStats.drawing);
    check(m.wrong === 0 && m.dropped === 0 && drawing === '2d', `${name}: drawn by the 2D canvas (WebGL here is software), ` +
      `it equals the image scaled so: ${describe(m)}`);
    if (held) {
      const h = await heldSplash(page, 20);
      check(h.wrong === 0 && h.dropped === 0, `${name}: the splash drawn over it where it changed, shown as drawn: ${describe(h)}`);
    }
    const touchPads = await page.evaluate(() => document.querySelectorAll('#pads .pad').length);
    check(touchPads === (vp.hasTouch ? 2 : 0), `${name}: ${vp.hasTouch ? 'touch controls beside the picture' : 'no touch controls'}`);
    if (vp.hasTouch) {
      const outside = await labelsOutside(page);
      check(outside.length === 0, `${name}: every touch label fits its button${outside.length ? ': ' + outside.join('; ') : ''}`);
    }
    if (vp.hasTouch) {
      const overlap = await page.evaluate(() => {
        const f = document.getElementById('picture').getBoundingClientRect();
        return [...document.querySelectorAll('#pads .pad')].some((p) => {
          const r = p.getBoundingClientRect();
          return r.left < f.right - 0.5 && r.right > f.left + 0.5 && r.top < f.bottom - 0.5 && r.bottom > f.top + 0.5;
        });
      });
      check(!overlap, `${name}: the touch controls lie outside the picture`);
    }
    check(problems.length === 0, `${name}: no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
    await page.close();
  }
}

// The picture drawn with WebGL2, as a GPU draws it (here by SwiftShader,
// which the page takes only when told to with ?webgl): the same picture as
// the 2D canvas's, whole and where it changed.
async function pictureWithWebGl(browser, url) {
  for (const viewport of [VIEWPORTS[1], VIEWPORTS[3]]) {
    const problems = [];
    const { name, held, ...vp } = viewport;
    const page = await openGame(browser, url + '?webgl', references, problems, { viewport: vp });
    await waitForImage(page, 'question', 10000);
    const drawing = await page.evaluate(() => window.rattledashStats.drawing);
    const { m } = await shownAs(page, 'question');
    check(drawing === 'webgl2' && m.wrong === 0 && m.dropped === 0, `WebGL2, ${name}: the question shown as the image scaled so: ${describe(m)}`);
    const h = await heldSplash(page, 20);
    check(h.wrong === 0 && h.dropped === 0, `WebGL2, ${name}: the splash drawn over it where it changed, shown as drawn: ${describe(h)}`);
    check(problems.length === 0, `WebGL2, ${name}: no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
    await page.close();
  }
}

// The page keeps its colour; the browser keeps its keys.
async function coloursAndKeys(browser, url) {
  const problems = [];
  const page = await openGame(browser, url, references, problems, { viewport: { width: 1280, height: 720 } });
  await waitForImage(page, 'question', 10000);
  // Watches the page's colours at every frame and the keys' defaults.
  await page.evaluate(watchColours);
  await page.evaluate(() => {
    window.__rdKeys = [];
    window.addEventListener('keydown', (e) => window.__rdKeys.push({ code: e.code, prevented: e.defaultPrevented }));
  });
  const start = await page.$eval('#start', (e) => e.getBoundingClientRect().top);
  const frameBefore = await page.evaluate(() => window.rattledashStats.layout().frame);
  await page.keyboard.press('1');
  const menu = await waitForImage(page, 'menu', 40000);
  check(menu.count === 0, 'the menu comes up after the splash');
  const seen = await page.evaluate(() => ({ page: [...window.__rdSeen.page], border: [...window.__rdSeen.border] }));
  const flashes = await page.evaluate(() => mostChangesInASecond());
  check(seen.page.length === 1 && seen.border.length > 1 && flashes > 3,
    `through the splash and the menu's flashes the page kept one colour (${seen.page.join(', ')}) while the picture's border took ${seen.border.length} and the picture changed colour ${flashes} times in one second`);
  const frameAfter = await page.evaluate(() => window.rattledashStats.layout().frame);
  const startAfter = await page.$eval('#start', (e) => e.getBoundingClientRect().top);
  check(JSON.stringify(frameBefore) === JSON.stringify(frameAfter) && start === startAfter,
    'nothing moved when the start line went away');
  const icon = await page.$eval('#icon', (e) => e.href);
  check(icon.startsWith('data:image/png;base64,') && icon.length > 200, 'the tab shows the game\'s icon');
  // The menu, drawn over the splash run by run of the cells that changed,
  // shown as drawn; and again in a window made smaller (drawn whole anew).
  for (const size of [null, { width: 800, height: 600 }]) {
    if (size) await page.setViewport(size);
    const { m } = await shownAs(page, 'menu');
    check(m.wrong === 0 && m.dropped === 0, `the menu ${size ? 'in the window made 800 x 600' : 'after the splash'} is shown as drawn ` +
      `(${m.w} x ${m.h} device pixels, ${m.wrong} wrong${m.first ? ` (first at ${m.first.x},${m.first.y}: ${m.first.got})` : ''}, ${m.dropped} columns dropped)`);
  }
  await page.setViewport({ width: 1280, height: 720 });

  // Which keys the browser keeps: [keys held, pressed key, the game's?]
  const table = [
    [[], 'F5', false], [[], 'F6', false], [[], 'F11', false], [[], 'F12', false], [[], 'F1', false],
    [['Alt'], 'ArrowLeft', false], [['Alt'], 'F4', false], [['Control'], 'KeyR', false], [['Control'], 'Tab', false],
    [[], 'ArrowDown', true], [[], 'ArrowUp', true], [[], 'Tab', true], [[], 'Backspace', true], [[], 'Space', true],
    [[], 'Escape', true], [[], 'KeyQ', true],
  ];
  const wrongKeys = [];
  for (const [held, key, games] of table) {
    await page.evaluate(() => { window.__rdKeys = []; });
    for (const h of held) await page.keyboard.down(h);
    await page.keyboard.press(key);
    for (const h of held.reverse()) await page.keyboard.up(h);
    held.reverse();
    const got = await page.evaluate((k) => window.__rdKeys.find((e) => e.code === k), key);
    if (!got || got.prevented !== games) wrongKeys.push(`${[...held, key].join('+')} ${got ? (got.prevented ? 'kept from' : 'left to') : 'never reached'} the browser`);
  }
  check(wrongKeys.length === 0, `the browser keeps its keys (F1, F5, F6, F11, F12, Alt+Left, Alt+F4, Ctrl+R, Ctrl+Tab) and the game has its own${wrongKeys.length ? ': ' + wrongKeys.join('; ') : ''}`);
  // Alt+Enter is full screen, not Enter: the menu does not start a round.
  await waitForImage(page, 'menu', 5000);
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  const full = await waitFor('full screen', () => page.evaluate(() => !!document.fullscreenElement), 3000).catch(() => false);
  // The menu reads its keys at every tick: half a second of its time later
  // an Enter would have started a round.
  await gameGoesOn(page, 500, 10000);
  const stillMenu = await waitForImage(page, 'menu', 2000);
  check(full && stillMenu.count === 0, 'Alt+Enter goes to full screen and is no Enter for the game');
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  const left = await waitFor('a window again', () => page.evaluate(() => !document.fullscreenElement), 3000).catch(() => false);
  check(left, 'Alt+Enter again leaves full screen');

  // The players' colours: D in Options and the page's switch are one
  // choice, which the switch and row 21 both show, remembered.
  const coloursLine = (state) => `D key: colours that every player can tell apart: ${state}`;
  const switchShows = () => page.evaluate(() => ({ pressed: document.getElementById('colours').getAttribute('aria-pressed'),
    stored: localStorage.getItem('rattledash.colours') }));
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const off = await waitFor('the options', async () => (await screenHas(page, 'KEYBOARD  CONFIGURATION')) &&
    !(await screenHas(page, 'D key')), 10000).catch(() => false);
  await page.keyboard.press('KeyD');
  const byKey = await waitFor('D in Options', () => screenHas(page, coloursLine('ON')), 5000).catch(() => false);
  const shownByKey = await switchShows();
  await page.click('#colours');
  const bySwitch = await waitFor('the switch', () => screenHas(page, coloursLine('OFF')), 5000).catch(() => false);
  const shownBySwitch = await switchShows();
  check(off && byKey && shownByKey.pressed === 'true' && shownByKey.stored === 'on' && bySwitch &&
    shownBySwitch.pressed === 'false' && shownBySwitch.stored === 'off',
    `D in Options turns the page's colours switch on and the switch turns Options' line off (${JSON.stringify([shownByKey, shownBySwitch])})`);
  await page.keyboard.press('Escape');
  await waitForImage(page, 'menu', 10000);
  check(problems.length === 0, `no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.close();
}

// Calm: softened flashes, for a system that asks for less motion.
async function calmFlashes(browser, url) {
  const problems = [];
  const page = await openGame(browser, url, references, problems, { reducedMotion: true });
  const has = (...w) => screenHas(page, ...w);
  await waitForImage(page, 'question', 10000);
  const told = await page.evaluate(() => ({ warned: !document.getElementById('warning').hidden,
    calm: window.rattledashStats.calm(), pressed: document.getElementById('calm').getAttribute('aria-pressed') }));
  check(told.warned && told.calm && told.pressed === 'true', 'less motion asked: the page says the flashes are softened, before any flash, and the calm switch is on');
  await page.evaluate(watchColours);
  await page.keyboard.press('1');
  const menu = await waitForImage(page, 'menu', 40000);
  const flashes = await page.evaluate(() => mostChangesInASecond());
  check(menu.count === 0 && flashes >= 1 && flashes <= 3, `calm: through the splash and the menu the picture changed colour at most ${flashes} times in a second (3 allowed)`);
  // A round of 900 mice, calm.
  await keyboardRound(page, 900);
  await waitFor('the round under way', async () => !(await has('GO!!')), 5000);
  // Whole ticks only: the players stand still, and every frame the page
  // draws, looked at as it is drawn, shows both markers (or the cat over
  // one), never a mouse a tick has yet to cover; for 8 s of the game's time.
  const s0 = await pageStats(page);
  const looked = await page.evaluate(() => new Promise((resolve) => {
    const stats = window.rattledashStats;
    const blit = Module.page.blit.bind(Module.page);
    const end = stats.hostMs() + 8000;
    let looks = 0, missing = 0;
    setTimeout(() => resolve({ looks, missing: 'no end of' }), 60000);  // the game stopped drawing
    Module.page.blit = (...args) => {
      blit(...args);
      const codes = [window.__rdTest.codeAt(2, 2), window.__rdTest.codeAt(2, 21)];
      ++looks;
      if (!codes.every((c) => c === 2 || c === 'G'.charCodeAt(0))) ++missing;
      if (stats.hostMs() >= end) {
        Module.page.blit = blit;
        resolve({ looks, missing });
      }
    };
  }));
  check(looked.looks > 50 && looked.missing === 0,
    `calm: a 900-mouse round shows whole ticks only (${looked.missing} of ${looked.looks} frames missed a still marker)`);
  const s1 = await pageStats(page);
  const rate = (s1.quietTicks - s0.quietTicks) / ((s1.quietMs - s0.quietMs) / 1000);
  const ideal = 1193182 / 2048 / 18;
  check(Math.abs(rate / ideal - 1) < 0.05, `calm: the round keeps its pace (${rate.toFixed(3)} ticks a second over 8 s, ${ideal.toFixed(3)} ideal)`);
  // The choice is remembered.
  await page.click('#no-calm');
  await page.reload({ waitUntil: 'load' });
  const after = await page.evaluate(() => ({ warned: !document.getElementById('warning').hidden, calm: window.rattledashStats.calm() }));
  check(!after.warned && !after.calm, 'the flashes shown as they are: remembered, and not asked again');
  await page.evaluate(() => localStorage.clear());
  check(problems.length === 0, `calm: no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.close();
}

// A tab hidden and shown again.
async function hiddenTab(browser, url) {
  const problems = [];
  const page = await openGame(browser, url, references, problems, { skewableClock: true });
  await waitForImage(page, 'question', 10000);
  const sleeps = async () => (await pageStats(page)).sleeps;
  // Another tab in front hides this one, as a browser does it. Hidden, the
  // game looks at the page about once a second: three of its sleeps later,
  // its time has not moved.
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await waitFor('the page hidden', () => page.evaluate(() => document.hidden), 5000).catch(() => false);
  const t0 = await hostMs(page);
  const slept = await sleeps();
  await waitFor('three sleeps while hidden', async () => (await sleeps()) >= slept + 3, 15000);
  const t1 = await hostMs(page);
  await page.bringToFront();
  await waitFor('the page shown', () => page.evaluate(() => !document.hidden), 5000);
  await other.close();
  check(hidden && t1 - t0 < 50, `another tab in front hides the page and holds the game's time (${(t1 - t0).toFixed(0)} ms over three of its sleeps)`);
  // Long absences: the page's clock is moved on while it is hidden (as
  // far as the page can tell, an hour passes in a moment).
  for (const [label, seconds] of [['60 s', 60], ['10 min', 600], ['an hour', 3600]]) {
    const setHidden = (h) => page.evaluate((hide) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hide });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hide ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, h);
    await setHidden(true);
    // A sleep begins while the page is hidden (the one the fault was in).
    const before = await sleeps();
    await waitFor('a sleep begun while hidden', async () => (await sleeps()) > before, 5000, 20);
    await page.evaluate((s) => { window.__rdSkew += s * 1000; }, seconds);
    const held = await hostMs(page);
    await setHidden(false);
    // Sampled in the page at every frame from the moment it is shown until
    // the game has gone on by a second of its time: never back, and the
    // game's time goes with the page's clock from the start (a clock that
    // jumped back, or stood still for the time away, would not).
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const stats = window.rattledashStats;
      const start = stats.hostMs(), shownAt = performance.now();
      let back = false, last = start;
      const look = () => {
        const t = stats.hostMs();
        if (t < last) back = true;
        last = t;
        const page = performance.now() - shownAt;
        if (t - start >= 1000 || page > 30000) resolve({ back, start, gained: t - start, page });
        else requestAnimationFrame(look);
      };
      look();
    }));
    check(seen.start >= held && !seen.back && seen.gained >= 1000 && seen.page - seen.gained < 1000,
      `hidden for ${label}: shown again, the game goes on at once, never back (a second of game time in ${(seen.page / 1000).toFixed(2)} s of the page's)`);
  }
  check(problems.length === 0, `no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.close();
}

// Errors that say what to do: for each file of the page that is missing,
// refused, unanswered or broken, one line in both languages that names the
// server and says what to do. Without the game's own files nothing can
// start; without the sound's the game plays on in silence and says so.
async function errorPages(browser, url) {
  // A file's request answered so (or never answered).
  const serve = (file, answer) => async (page) => {
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      if (!r.url().endsWith('/' + file)) r.continue();
      else if (answer === 'none') r.abort('connectionrefused');
      else r.respond(answer);
    });
    await page.goto(url);
  };
  const missing = { status: 404, body: 'none' };
  const build = ['./scripts/build-web', 'recárguela'];
  // [what, how the page is opened, what its line says, whether the game plays on without sound]
  const cases = [
    ['opened from file://', async (page) => { await page.goto('file://' + path.join(source, 'build/web/index.html')); },
      ['Open this page through a web server: ./scripts/serve-web'], false],
    ['a browser without WebAssembly', async (page) => {
      await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
      await page.goto(url);
    }, ['This browser cannot run WebAssembly'], false],
    ['rattledash.wasm missing', serve('rattledash.wasm', missing), [`${url} has no rattledash.wasm (404`, `En ${url} falta rattledash.wasm (404`, ...build], false],
    ['rattledash.wasm refused', serve('rattledash.wasm', { status: 503, body: 'busy' }), [`${url} did not send rattledash.wasm (503`, `${url} no envió rattledash.wasm (503`, 'recargue la página'], false],
    ['rattledash.wasm unanswered', serve('rattledash.wasm', 'none'), [`No answer from ${url} for rattledash.wasm: start ./scripts/serve-web again`], false],
    ['rattledash.wasm broken', serve('rattledash.wasm', { status: 200, contentType: 'application/wasm', body: 'not a module' }),
      [`rattledash.wasm from ${url} is damaged (CompileError`, `rattledash.wasm de ${url} está dañado (CompileError`, ...build], false],
    ['rattledash.js missing', serve('rattledash.js', missing), [`${url} has no rattledash.js (404`, ...build], false],
    ['rattledash.js broken', serve('rattledash.js', { status: 200, contentType: 'text/javascript', body: 'var Module = function (' }),
      [`rattledash.js from ${url} is damaged (SyntaxError`, ...build], false],
    ['rattledash-synth.wasm missing', serve('rattledash-synth.wasm', missing), [`${url} has no rattledash-synth.wasm (404`, `En ${url} falta rattledash-synth.wasm (404`, ...build], true],
    ['rattledash-synth.wasm broken', serve('rattledash-synth.wasm', { status: 200, contentType: 'application/wasm', body: 'not a module' }),
      [`rattledash-synth.wasm from ${url} is damaged`, ...build], true],
    ['synth_worklet.js missing', serve('synth_worklet.js', missing), [`${url} has no synth_worklet.js (404`, ...build], true],
  ];
  for (const [label, open, wanted, playsOn] of cases) {
    const page = await browser.newPage();
    await open(page);
    let shown;
    if (!playsOn) {
      shown = await waitFor(`the error for ${label}`, () => page.$eval('#failure',
        (e) => getComputedStyle(e).display !== 'none' && e.textContent), 8000).catch(() => '');
      const again = await page.$eval('#again', (e) => getComputedStyle(e).display !== 'none');
      check(wanted.every((w) => shown.includes(w)) && !again, `${label}: "${shown}", and no "Play again"`);
    } else {
      // The sound loads with the first key.
      await waitFor('the first frame', () => page.evaluate(() => window.rattledashStats.frames > 0), 10000);
      await page.keyboard.press('1');
      shown = await waitFor(`the notice for ${label}`, () => page.$eval('#notice', (e) => !e.hidden && e.textContent), 8000).catch(() => '');
      const frames = await page.evaluate(() => window.rattledashStats.frames);
      const on = await waitFor('the splash going on', () => page.evaluate((n) => window.rattledashStats.frames > n + 10, frames), 10000)
        .then(() => true, () => false);
      const state = await page.evaluate(() => ({ failure: window.rattledashStats.failure, audio: window.rattledashStats.audioState() }));
      check(wanted.every((w) => shown.includes(w)) && shown.startsWith('No sound, the game plays on: ') && shown.includes(' · Sin sonido, el juego sigue: ') &&
        on && !state.failure && state.audio === 'none', `${label}: "${shown}", and the splash plays on in silence`);
    }
    if (shots) await page.screenshot({ path: path.join(shots, `error-${label.replace(/\W+/g, '-')}.png`) });
    await page.close();
  }
}

// The Options screen reached from the menu and left with Esc, its cat's
// and computer players' settings changed by `press` alone (touch or a
// controller): P and L bring the computer players' line up, G turns the
// cat off, + and - change its appetite.
async function optionsBy(page, label, press) {
  const text = () => screenText(page);
  await press('down');
  await press('enter');
  await waitFor('the Options screen', async () => (await text()).includes('KEYBOARD  CONFIGURATION'), 10000);
  const changed = [];
  for (const [key, shows] of [['p', /COMPUTER PLAYERS:\s+1\s+LEVEL: NORMAL/], ['l', /COMPUTER PLAYERS:\s+1\s+LEVEL: HARD/],
    ['g', /CAT:\s+OFF/], ['plus', /eats:\s+6\s/], ['minus', /eats:\s+5\s/]]) {
    await press(key);
    if (await waitFor(`the Options screen after ${key}`, async () => shows.test(await text()), 3000).catch(() => false)) changed.push(key);
  }
  check(changed.length === 5, `${label}: on the Options screen P, L, G, + and - change what they name (${changed.join(' ')})`);
  if (shots) await page.screenshot({ path: path.join(shots, `${label}-options.png`) });
  await press('esc');
  const menu = await waitForImage(page, 'menu', 10000);
  check(menu.count === 0, `${label}: Esc leaves the Options screen for the menu`);
}

// A whole evening by touch alone, on a phone.
async function touchEvening(browser, url) {
  const problems = [];
  const page = await openGame(browser, url, references, problems,
    { viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } });
  const cdp = await page.createCDPSession();
  const has = (...w) => screenHas(page, ...w);
  await waitForImage(page, 'question', 10000);
  await tap(page, cdp, 1, 'one');
  const menu = await waitForImage(page, 'menu', 40000);
  check(menu.count === 0, 'touch: "1" answers the language question; the menu comes up');
  const state = await page.evaluate(() => window.rattledashStats.audioState());
  check(state !== 'none', `touch: the first tap started the sound (${state})`);
  await tap(page, cdp, 0, 'enter');
  await waitFor('"How many players?"', () => has('How many players?'), 10000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('"How many mice?"', () => has('How many mice?'), 5000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('the stage select', () => has('STAGE SELECT'), 5000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('READY', async () => (await has('R  E  A  D  Y')) || has('PRESS ANY KEY'), 8000, 30);
  await tap(page, cdp, 1, 'enter');
  await waitFor('GO!!', () => has('GO!!'), 10000, 30);
  await waitFor('the round under way', async () => !(await has('GO!!')), 5000);
  const pads = await waitFor('two player pads', async () => {
    const n = await page.evaluate(() => document.querySelectorAll('#pads .pad').length);
    return n === 2 ? n : null;
  }, 3000).catch(() => 0);
  check(pads === 2, 'touch: in a two-player round each player has a pad');
  const outside = await labelsOutside(page);
  check(outside.length === 0, `touch: every label of the players' pads fits its button${outside.length ? ': ' + outside.join('; ') : ''}`);
  if (shots) await page.screenshot({ path: path.join(shots, 'touch-round.png') });
  // Both players at once: each lays an arrow under their marker (the
  // action) and steps off it, two fingers down together. Markers show
  // in the player's colour on grey, arrows (and the cat) in magenta.
  const BLUE = 0x0000aa, OLIVE = 0x555500, MAGENTA = 0xaa00aa;  // as the round shows them
  // (Read when no capture flashes a player's colour white.)
  const markers = async () => {
    const m = [await cellsIn(page, BLUE), await cellsIn(page, OLIVE)];
    return m[0].length === 1 && m[1].length === 1 ? [m[0][0], m[1][0]] : null;
  };
  const start = await waitFor('both markers', markers, 3000).catch(() => null);
  const both = async (n1, n2) => {
    const points = [];
    if (n1) points.push({ ...(await buttonAt(page, 0, n1)), id: 1 });
    if (n2) points.push({ ...(await buttonAt(page, 1, n2)), id: 2 });
    await press(page, cdp, points);
    // A few ticks of the round for the game to act.
    await gameGoesOn(page, 150, 5000);
  };
  await both('action', 'action');
  // Player 1 starts in the top left corner, player 2 in the top right;
  // a wall may stand beside either, so each tries the ways off it.
  let now = start;
  const off = (m) => m && start && m[0] !== start[0] && m[1] !== start[1];
  for (const [d1, d2] of [['right', 'left'], ['down', 'down'], ['right', 'left'], ['down', 'down']]) {
    if (!start) break;
    const at = (await waitFor('the markers', markers, 2000).catch(() => null)) || now;
    await both(at && at[0] !== start[0] ? null : d1, at && at[1] !== start[1] ? null : d2);
    now = await waitFor('both markers off their arrows', async () => {
      const m = await markers();
      return off(m) ? m : null;
    }, 2000).catch(() => now);
    if (off(now)) break;
  }
  const arrows = await cellsIn(page, MAGENTA);
  check(off(now) && arrows.includes(start[0]) && arrows.includes(start[1]),
    `touch: both pads at once, each player lays an arrow and steps off it (markers ${start} -> ${now}, arrows and the cat at ${arrows})`);
  await tap(page, cdp, 0, 'esc');
  await waitFor('the quit question', () => has('QUIT GAME? [Y/N]'), 5000, 30);
  const yes = await waitFor('Y on the pad', () => buttonAt(page, 0, 'y'), 2000).catch(() => null);
  check(!!yes, 'touch: Esc asks the quit question, and the pad offers Y and N');
  if (yes) await tap(page, cdp, 0, 'y');
  const again = await waitForImage(page, 'menu', 40000);
  check(again.count === 0, 'touch: Y leaves the round for the menu');
  const menuPad = { down: 0, enter: 0, minus: 0, plus: 0, esc: 1, p: 1, l: 1, g: 1 };
  const hiddenInMenu = await page.evaluate(() => ['p', 'l', 'g', 'plus', 'minus'].every((n) =>
    [...document.querySelectorAll(`#pads button[data-name="${n}"]`)].every((b) => b.hidden)));
  check(hiddenInMenu, 'touch: the Options screen\'s own buttons are not offered in the menu');
  await optionsBy(page, 'touch', (name) => tap(page, cdp, menuPad[name], name));
  const fit = await labelsOutside(page);
  check(fit.length === 0, `touch: every label of the menus' pads fits its button${fit.length ? ': ' + fit.join('; ') : ''}`);
  // Options left one computer player: a two-player round offers a pad to
  // the person's player 1 alone, never one that would steer the computer's.
  await tap(page, cdp, 0, 'enter');
  await waitFor('"How many players?"', () => has('How many players?'), 10000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('"How many mice?"', () => has('How many mice?'), 5000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('the stage select', () => has('STAGE SELECT'), 5000);
  await tap(page, cdp, 0, 'enter');
  await waitFor('READY', async () => (await has('R  E  A  D  Y')) || has('PRESS ANY KEY'), 8000, 30);
  await tap(page, cdp, 1, 'enter');
  await waitFor('GO!!', () => has('GO!!'), 10000, 30);
  const computerRound = await waitFor('one pad for the person', () => page.evaluate(() => {
    const shown = [...document.querySelectorAll('#pads .pad')];
    return shown.length === 1 && !!shown[0].querySelector('button[data-name="action"]') && shown[0].querySelector('button[data-name="action"]').textContent;
  }), 3000).catch(() => '');
  check(computerRound === '1', `touch: with the computer as player 2, the round offers player 1's pad alone (${computerRound || 'not so'})`);
  if (shots) await page.screenshot({ path: path.join(shots, 'touch-computer-round.png') });
  await tap(page, cdp, 0, 'esc');
  await waitFor('the quit question', () => has('QUIT GAME? [Y/N]'), 5000, 30);
  await tap(page, cdp, 0, 'y');
  await waitForImage(page, 'menu', 40000);
  for (let i = 0; i < 3; ++i) await tap(page, cdp, 0, 'down');
  await tap(page, cdp, 0, 'enter');
  const bye = await waitFor('the goodbye', () => has('Thanks for playing!'), 15000).catch(() => false);
  check(bye, 'touch: Exit says goodbye');
  const scrolled = await page.evaluate(() => ({ x: window.scrollX, y: window.scrollY, zoom: window.visualViewport.scale }));
  check(scrolled.x === 0 && scrolled.y === 0 && scrolled.zoom === 1, 'touch: the page never scrolled or zoomed');
  check(problems.length === 0, `touch: no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.close();
}

// A whole evening by a game controller alone.
async function controllerEvening(browser, url) {
  const problems = [];
  const page = await openGame(browser, url, references, problems);
  const has = (...w) => screenHas(page, ...w);
  const press = (button) => pressPadButton(page, button);
  const A = 0, BACK = 8, START = 9, UP = 12, DOWN = 13;
  await waitForImage(page, 'question', 10000);
  await page.evaluate(() => { window.__rdPad.plugged = true; window.dispatchEvent(new Event('gamepadconnected')); });
  await press(UP);
  const menu = await waitForImage(page, 'menu', 40000);
  check(menu.count === 0, 'controller: up on the d-pad answers "1"; the menu comes up');
  const state = await page.evaluate(() => window.rattledashStats.audioState());
  check(state !== 'none', `controller: its first press started the sound (${state})`);
  await press(A);
  await waitFor('"How many players?"', () => has('How many players?'), 10000);
  await press(A);
  await waitFor('"How many mice?"', () => has('How many mice?'), 5000);
  await press(A);
  await waitFor('the stage select', () => has('STAGE SELECT'), 5000);
  await press(A);
  await waitFor('READY', async () => (await has('R  E  A  D  Y')) || has('PRESS ANY KEY'), 8000, 30);
  await press(A);
  await waitFor('GO!!', () => has('GO!!'), 10000, 30);
  await waitFor('the round under way', async () => !(await has('GO!!')), 5000);
  // Back is the page's colours switch: player 2's marker turns from olive to lime and back.
  const marker = (rgb) => waitFor(`player 2's marker in ${rgb.toString(16)}`, async () => (await cellsIn(page, rgb)).length > 0, 5000)
    .catch(() => false);
  await press(BACK);
  const lime = await marker(0xaaff00);
  await press(BACK);
  const olive = await marker(0x555500);
  check(lime && olive, `controller: Back switches the players' colours (lime ${lime}, olive again ${olive})`);
  await press(START);
  const asked = await waitFor('the quit question', () => has('QUIT GAME? [Y/N]'), 5000, 30).catch(() => false);
  check(asked, 'controller: Start in a round asks the quit question');
  await press(A);
  const again = await waitForImage(page, 'menu', 40000);
  check(again.count === 0, 'controller: A answers yes and leaves the round for the menu');
  // On the Options screen: X and Y P and L, a trigger G, the shoulders - and +.
  const buttons = { down: DOWN, enter: A, esc: 1, p: 2, l: 3, minus: 4, plus: 5, g: 7 };
  await optionsBy(page, 'controller', (name) => press(buttons[name]));
  for (let i = 0; i < 3; ++i) await press(DOWN);
  await press(A);
  const bye = await waitFor('the goodbye', () => has('Thanks for playing!'), 15000).catch(() => false);
  check(bye, 'controller: Exit says goodbye');
  check(problems.length === 0, `controller: no page error${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.close();
}

const parts = {
  screens: [pictureAtEverySize, pictureWithWebGl, coloursAndKeys, hiddenTab, errorPages],
  evenings: [calmFlashes, touchEvening, controllerEvening],
};
exitWith(runBrowserTest(async (browser, url) => {
  for (const part of process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(parts)) {
    if (!parts[part]) throw new Error(`no part "${part}" (${Object.keys(parts).join(', ')})`);
    for (const section of parts[part]) await section(browser, url);
  }
}));
