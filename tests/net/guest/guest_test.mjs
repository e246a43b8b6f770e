// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the guest page of remote play in Debian's headless Chromium against
// a stand-in host (stand_in_host.mjs) that speaks the game stream: screens
// sent as the host sends them and the page's picture compared with the
// native rasteriser's image of each (rd_guest_reference), keys, game
// controllers and touches read back as the seat's controls, tones timed,
// a phone in portrait and landscape, a spectator, and every way a game can
// end for a guest.
//
//   node guest_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR;
//   RD_GUEST_SCREENSHOTS=DIR keeps screenshots; CI=true turns a browser
//   that cannot start into a failure instead of a skip)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { source, waitFor } from '../../web/page_session.mjs';
import { message, startStandInHost } from './stand_in_host.mjs';
import { SKIP, check, failures, noticeSaying, noticeText, openGuest, shot, startChromium, stats, waitForImage } from './guest_session.mjs';

const references = process.env.RD_REFERENCE_DIR;
const PLAYER = '00112233445566778899aabbccddeeff';
const SPECTATOR = 'ffeeddccbbaa99887766554433221100';
const RESUME = '0123456789abcdef0123456789abcdef';
const started = Date.now();
const hostNow = () => Date.now() - started;  // the stand-in host's game clock, in ms
const seatsOf = (...states) => states.map(([state, name = '']) => ({ state, name }));

// The host's side of a join: the hello, then welcome, seats and a screen.
async function join(host, count, { role = 'player', seat = 2, reason = 0, screen = 'codes-80' } = {}) {
  const guest = await host.guest(count);
  const hello = await guest.next('the hello', (m) => m.type === 'hello');
  guest.send(message.welcome(role, seat, reason, role === 'player' ? Buffer.from(RESUME, 'hex') : null, hostNow()));
  guest.send(message.seats(seatsOf([1], [role === 'player' && seat === 2 ? 2 : 0], [0], [0]), role === 'player' ? 0 : 1));
  guest.sendScreen(fs.readFileSync(path.join(references, `${screen}.msg`)), hostNow());
  return { guest, hello };
}

async function main() {
  if (!references) throw new Error('RD_REFERENCE_DIR is not set');
  const guestDir = path.join(source, 'src/net/guest');
  const host = await startStandInHost(guestDir, path.join(references, 'vga-font.bin'), hostNow);
  let browser;
  try {
    browser = await startChromium();
    if (!browser) return SKIP;
    const problems = [];
    let connections = 0;

    // ---- A player at a desktop: the screens, pixel for pixel ----
    const page = await openGuest(browser, `${host.url}#p=${PLAYER}`, problems);
    const { guest, hello } = await join(host, connections++);
    check(hello.version === 2 && hello.token === PLAYER && hello.resume === '0'.repeat(32) && hello.length === 35 + hello.name.length,
      `the page says hello with the link's token and no resume token (${hello.token}, ${hello.resume})`);
    const screens = fs.readFileSync(path.join(references, 'screens.txt'), 'utf8').trim().split('\n');
    for (const name of screens) {
      if (name !== screens[0]) guest.sendScreen(fs.readFileSync(path.join(references, `${name}.msg`)), hostNow());
      const m = await waitForImage(page, name);
      check(m.count === 0, `${name}: the page's image equals the native rasteriser's (${m.count} pixels differ${m.first ? ` from ${m.first.x},${m.first.y}` : ''})`);
      if (name === 'english-80' || name === 'round-diff') await shot(page, `desktop-${name}`);
    }
    // ---- The players in colours everyone tells apart: this page's choice ----
    // (the last screen shows the four players of a round)
    await page.click('#colours');
    const distinct = await waitForImage(page, 'players-40-distinct');
    const remembered = await page.evaluate(() => localStorage.getItem('rattledash.colours'));
    check(distinct.count === 0 && remembered === 'on',
      `the colours switch shows the players as the native rasteriser's distinct colours do (${distinct.count} pixels differ), remembered (${remembered})`);
    const s0 = await stats(page);
    check(s0.badMessages === 0 && s0.screens === screens.length, `every screen message was taken (${s0.screens} of ${screens.length}, ${s0.badMessages} refused)`);
    // The border: palette register 0's colour around the image.
    const border = await page.$eval('#stage', (e) => getComputedStyle(e).backgroundColor);
    check(border === 'rgb(0, 0, 0)', `the border shows the screen's border colour (${border})`);

    // The picture fills the largest 4:3 rectangle, whole multiples first.
    const fit = await page.evaluate(() => {
      const c = document.getElementById('screen').getBoundingClientRect();
      const s = document.getElementById('stage').getBoundingClientRect();
      return { w: c.width, h: c.height, stageW: s.width, stageH: s.height, pw: document.getElementById('screen').width };
    });
    const fitsWidth = Math.abs(fit.w - fit.stageW * 720 / 736) < 2;
    const fitsHeight = Math.abs(fit.h - fit.stageH * 400 / 416) < 2;
    check(Math.abs(fit.w / fit.h - 4 / 3) < 0.01 && (fitsWidth || fitsHeight),
      `the screen is the largest 4:3 rectangle that fits with its border (${fit.w.toFixed(0)} x ${fit.h.toFixed(0)} of ${fit.stageW.toFixed(0)} x ${fit.stageH.toFixed(0)})`);

    // ---- Keys: through the game's key table, each press and release once ----
    const table = fs.readFileSync(path.join(references, 'keys.txt'), 'utf8').trim().split('\n').map((l) => l.split(' '));
    const keyCheck = await page.evaluate(async (rows) => {
      const { KEY_CODES, DEFAULT_KEY_MAP } = await import('./controls.js');
      const ks = (h) => (h === '-' ? '' : String.fromCharCode(...h.match(/../g).map((x) => parseInt(x, 16))));
      const wrong = [];
      let player = 0;
      for (const r of rows) {
        if (r[0] === 'code') {
          const mine = KEY_CODES[r[1]];
          if (!mine || mine[0] !== ks(r[2]) || mine[1] !== ks(r[3])) wrong.push(r[1]);
        } else {
          const mine = DEFAULT_KEY_MAP[player++];
          r.slice(1).forEach((h, i) => { if (!mine || mine[i] !== ks(h)) wrong.push(`player ${player} control ${i + 1}`); });
        }
      }
      return wrong;
    }, table);
    check(keyCheck.length === 0, `the page's key codes and key map are the game's key table and default keys${keyCheck.length ? `: ${keyCheck.join(', ')} differ` : ''}`);

    const presses = [
      ['ArrowUp', 1], ['ArrowRight', 2], ['ArrowDown', 3], ['ArrowLeft', 4], ['Enter', 5],
      ['KeyW', 1], ['KeyD', 2], ['KeyX', 3], ['KeyS', 3], ['KeyA', 4], ['Tab', 5],
      ['Numpad8', 1], ['Numpad6', 2], ['Numpad2', 3], ['Numpad4', 4], ['NumpadAdd', 5],
      ['KeyU', 1], ['KeyK', 2], ['KeyM', 3], ['KeyH', 4], ['Space', 5],
    ];
    const wrongKeys = [];
    for (const [key, control] of presses) {
      const from = guest.received.length;
      await page.keyboard.down(key);
      await page.keyboard.up(key);
      await guest.next(`the release of ${key}`, (m) => m.type === 'control' && !m.pressed, 3000, from).catch(() => null);
      const got = JSON.stringify(guest.controls(from));
      if (got !== JSON.stringify([[control, true], [control, false]])) wrongKeys.push(`${key} sent ${got}`);
    }
    check(wrongKeys.length === 0, `the four default key sets and W A S D each send their control, pressed then released${wrongKeys.length ? `: ${wrongKeys.join('; ')}` : ''}`);

    // Two keys on one control, a held key's repeats, keys of no control.
    let from = guest.received.length;
    await page.keyboard.down('ArrowUp');
    await page.keyboard.down('KeyW');
    await page.keyboard.down('ArrowUp', { autoRepeat: true });
    await page.keyboard.press('KeyQ');
    await page.keyboard.press('Escape');
    await page.keyboard.up('ArrowUp');
    await page.keyboard.up('KeyW');
    await guest.next('the release of up', (m) => m.type === 'control' && !m.pressed, 3000, from).catch(() => null);
    check(JSON.stringify(guest.controls(from)) === '[[1,true],[1,false]]',
      `two keys on up, a repeat and keys of no control send up once, released when both are let go (${JSON.stringify(guest.controls(from))})`);
    const kept = await page.evaluate(() => ({ focus: document.activeElement && document.activeElement.tagName, scroll: window.scrollY }));
    check(kept.scroll === 0 && kept.focus !== 'BUTTON', `Tab, Space and the arrows leave the page where it is (focus on ${kept.focus})`);

    // A held key is let go when the page loses the focus.
    from = guest.received.length;
    await page.keyboard.down('ArrowLeft');
    await guest.next('left pressed', (m) => m.type === 'control', 3000, from);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await guest.next('left released', (m) => m.type === 'control' && !m.pressed, 3000, from).catch(() => null);
    await page.keyboard.up('ArrowLeft');
    check(JSON.stringify(guest.controls(from)) === '[[4,true],[4,false]]', `a key held while the page loses the focus is released (${JSON.stringify(guest.controls(from))})`);

    // ---- A game controller: d-pad, stick and the south button ----
    const pad = async (fn) => { await page.evaluate(fn); };
    from = guest.received.length;
    await pad(() => { window.__rdPad.plugged = true; window.dispatchEvent(new Event('gamepadconnected')); });
    // Back is the page's: the colours switch, and no control of the seat.
    await pad(() => { window.__rdPad.buttons[8].pressed = true; });
    const backOff = await waitForImage(page, 'players-40');
    await pad(() => { window.__rdPad.buttons[8].pressed = false; });
    check(backOff.count === 0 && !(await stats(page)).colours, `a controller's Back switches the colours back (${backOff.count} pixels differ)`);
    await pad(() => { window.__rdPad.buttons[15].pressed = true; });
    await guest.next('right from the d-pad', (m) => m.type === 'control' && m.pressed, 3000, from);
    await pad(() => { window.__rdPad.buttons[15].pressed = false; window.__rdPad.axes[1] = -0.9; });
    await guest.next('up from the stick', (m) => m.type === 'control' && m.control === 1 && m.pressed, 3000, from);
    await pad(() => { window.__rdPad.axes[1] = -0.2; });
    await guest.next('up let go', (m) => m.type === 'control' && m.control === 1 && !m.pressed, 3000, from);
    await pad(() => { window.__rdPad.buttons[0].pressed = true; });
    await guest.next('the action from A', (m) => m.type === 'control' && m.control === 5 && m.pressed, 3000, from);
    await pad(() => { window.__rdPad.buttons[0].pressed = false; });
    await guest.next('the action let go', (m) => m.type === 'control' && m.control === 5 && !m.pressed, 3000, from).catch(() => null);
    check(JSON.stringify(guest.controls(from)) === '[[2,true],[2,false],[1,true],[1,false],[5,true],[5,false]]',
      `a controller's d-pad, stick (dead zone as the game's) and A send their controls (${JSON.stringify(guest.controls(from))})`);
    await pad(() => { window.__rdPad.plugged = false; });

    // ---- Pings, and the tones in order and time ----
    guest.send(message.ping(7, hostNow()));
    const pong = await guest.next('the pong', (m) => m.type === 'pong' && m.sequence === 7).catch(() => null);
    check(pong && pong.sequence === 7, 'a ping is answered with its sequence');
    await waitFor('the sound to start', () => page.evaluate(() => window.rdGuest.tones.delayMs > 0), 2000);
    const t0 = hostNow() + 200;
    const tune = [0, 1, 2, 3, 4, 5].map((i) => ({ start: t0 + i * 60, end: t0 + i * 60 + 50, hz: 440 + i * 110 }));
    guest.send(message.tones(tune.slice(0, 3)));
    guest.send(message.tones(tune.slice(3)));
    // A tone long gone (a guest that was stopped) is dropped, not played late.
    guest.send(message.tones([{ start: hostNow() - 1000, end: hostNow() - 950, hz: 300 }]));
    const log = await waitFor('the tune to be scheduled', async () => {
      const t = await page.evaluate(() => ({ ...window.rdGuest.tones, log: window.rdGuest.tones.log.slice() }));
      return t.log.length >= 6 && t.dropped >= 1 ? t : null;
    }, 3000).catch(() => page.evaluate(() => window.rdGuest.tones));
    const sounding = await page.evaluate(() => window.rdGuest.audioState());
    check(sounding === 'running', `the tune plays through a running Web Audio output (${sounding})`);
    const lags = log.log.slice(0, 6).map((t, i) => t.page - tune[i].start);
    const spread = Math.max(...lags) - Math.min(...lags);
    const inOrder = log.log.slice(0, 6).every((t, i) => t.hz === tune[i].hz);
    check(inOrder && spread < 1 && log.dropped === 1 && log.delayMs >= 55 && log.delayMs <= 80,
      `the tones play in order with the host's spacing (spread ${spread.toFixed(2)} ms), ${log.delayMs.toFixed(0)} ms behind, the stale one dropped (${log.dropped})`);

    // ---- The connection breaks: the page comes back with its resume token ----
    guest.drop();
    const lostText = await noticeSaying(page, 'Waiting for the host');
    check(lostText.includes('Waiting for the host') && lostText.includes('trying again'),
      `a broken connection says so on the page ("${lostText.replace(/\n/g, ' ')}")`);
    await shot(page, 'desktop-waiting');
    const back = await host.guest(connections++);
    const again = await back.next('the second hello', (m) => m.type === 'hello');
    check(again.token === PLAYER && again.resume === RESUME, `the page comes back with its resume token (${again.resume})`);
    back.send(message.welcome('player', 2, 2, Buffer.from(RESUME, 'hex'), hostNow()));
    back.sendScreen(fs.readFileSync(path.join(references, 'english-80.msg')), hostNow());
    await waitFor('the notice to go', async () => (await noticeText(page)) === '', 3000);
    const barText = await page.$eval('#bar', (e) => e.textContent);
    check(barText.includes('Player 2') && barText.includes('back in your seat'), `back in the seat, the page says so ("${barText}")`);

    // A host that falls silent (no ping for 3 s) is left and joined again.
    back.silent = true;
    const third = await host.guest(connections++, 6000);
    const waited = Date.now() - back.lastSent;
    third.silent = true;
    await third.next('the third hello', (m) => m.type === 'hello');
    check(waited >= 3000 && waited < 5000, `a host silent for 3 s is joined again (after ${(waited / 1000).toFixed(1)} s)`);

    third.send(message.welcome('player', 2, 2, Buffer.from(RESUME, 'hex'), hostNow()));

    // ---- The tab is closed and the link opened again: the browser kept the seat ----
    // (beside the colours switch's choice, kept in localStorage too)
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k !== 'rattledash.colours')
      .map((k) => [k, localStorage.getItem(k)]));
    const digest = crypto.createHash('sha256').update(Buffer.from(PLAYER, 'hex')).digest('hex');
    check(stored.length === 1 && stored[0][0] === `rattledash-seat-${digest}` && stored[0][1].includes(RESUME) && !stored.flat().join().includes(PLAYER),
      `the seat's token is kept under the player token's SHA-256, never the token (${JSON.stringify(stored)})`);
    const person = page.browserContext();
    await page.close();
    const reopened = await openGuest(browser, `${host.url}#p=${PLAYER}`, problems, undefined, await person.newPage());
    const fourth = await host.guest(connections++);
    const rejoined = await fourth.next('the hello of the tab opened again', (m) => m.type === 'hello');
    check(rejoined.resume === RESUME, `a tab opened again says hello with the seat's token (${rejoined.resume})`);
    fourth.send(message.welcome('player', 2, 2, Buffer.from(RESUME, 'hex'), hostNow()));
    fourth.sendScreen(fs.readFileSync(path.join(references, 'english-80.msg')), hostNow());
    await waitFor('the seat', async () => (await stats(reopened)).state === 'playing', 3000);
    const backBar = await reopened.$eval('#bar', (e) => e.textContent);
    check(backBar.includes('Player 2') && backBar.includes('back in your seat'), `the tab opened again is back in its seat ("${backBar}")`);

    // The host ends the game: the page says so, forgets the seat and sends nothing more.
    fourth.send(message.end(1, 3, 'the host ended the game'));
    fourth.close(1001);
    const endText = await noticeSaying(reopened, 'The host ended the game');
    check(endText.includes('The host ended the game') && endText.includes('(status 3)'), `the host's end shows on the page ("${endText.replace(/\n/g, ' ')}")`);
    await reopened.keyboard.press('ArrowUp');
    const after = await reopened.evaluate(() => Object.keys(localStorage).filter((k) => k !== 'rattledash.colours').length);
    check((await stats(reopened)).state === 'ended' && fourth.controls().length === 0 && after === 0,
      `after the end the page sends nothing and keeps no seat (${after} kept)`);
    await shot(reopened, 'desktop-ended');
    await reopened.close();

    // ---- A phone: touch, 390 x 844, portrait then landscape ----
    const phoneProblems = [];
    const phone = await openGuest(browser, `${host.url}#p=${PLAYER}`, phoneProblems,
      { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const { guest: thumb } = await join(host, connections++, { seat: 3, screen: 'lines-40' });
    await waitForImage(phone, 'lines-40');
    thumb.sendScreen(fs.readFileSync(path.join(references, 'round-diff.msg')), hostNow());
    const phoneImage = await waitForImage(phone, 'round-diff');
    check(phoneImage.count === 0, `on the phone the image equals the native one too (${phoneImage.count} pixels differ)`);
    const boxes = () => phone.evaluate(() => {
      const r = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
      return { screen: r('screen'), dpad: r('dpad'), action: r('action'), vw: innerWidth, vh: innerHeight, touch: document.body.classList.contains('with-pad'),
               device: document.getElementById('screen').width };
    });
    const apart = (a, b) => a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
    const inside = (a, v) => a.x >= 0 && a.y >= 0 && a.x + a.w <= v.vw + 0.5 && a.y + a.h <= v.vh + 0.5;
    let p = await boxes();
    check(p.touch && p.dpad.y >= p.screen.y + p.screen.h && p.action.y >= p.screen.y + p.screen.h && apart(p.dpad, p.action) &&
          inside(p.dpad, p) && inside(p.action, p) && p.screen.w > 370,
      `portrait: the screen across the width (${p.screen.w.toFixed(0)} px, ${p.device} device pixels), the d-pad and the action button under it`);
    await shot(phone, 'phone-portrait');

    // Two fingers at once: one on the d-pad's up, then sliding right, one on the action.
    const cdp = await phone.target().createCDPSession();
    const at = (box, fx, fy) => ({ x: box.x + box.w * fx, y: box.y + box.h * fy });
    const touches = async (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([id, q]) => ({ id, x: q.x, y: q.y })) });
    from = thumb.received.length;
    await touches('touchStart', [[1, at(p.dpad, 0.5, 0.15)]]);
    await touches('touchStart', [[1, at(p.dpad, 0.5, 0.15)], [2, at(p.action, 0.5, 0.5)]]);
    await thumb.next('the action from the second finger', (m) => m.type === 'control' && m.control === 5, 3000, from);
    const held = await phone.evaluate(() => [...document.querySelectorAll('#dpad .held, #action.held')].length);
    await touches('touchMove', [[1, at(p.dpad, 0.9, 0.5)], [2, at(p.action, 0.5, 0.5)]]);
    await touches('touchEnd', [[1, at(p.dpad, 0.9, 0.5)]]);
    await touches('touchEnd', []);
    await thumb.next('the action let go', (m) => m.type === 'control' && m.control === 5 && !m.pressed, 3000, from).catch(() => null);
    const fingers = JSON.stringify(thumb.controls(from));
    check(fingers === '[[1,true],[5,true],[1,false],[2,true],[2,false],[5,false]]' && held === 2,
      `two fingers: up, the action with it, sliding to right, then both let go (${fingers}; ${held} parts lit)`);
    const still = await phone.evaluate(() => ({ scroll: window.scrollY, zoom: window.visualViewport ? window.visualViewport.scale : 1,
                                               selected: String(window.getSelection()) }));
    check(still.scroll === 0 && still.zoom === 1 && still.selected === '', `touches neither scroll, zoom nor select (${JSON.stringify(still)})`);
    const menu = await phone.evaluate(() => { const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true }); return document.getElementById('screen').dispatchEvent(e); });
    check(menu === false, 'a long press opens no context menu');

    await phone.setViewport({ width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true });
    p = await waitFor('the landscape layout', async () => { const b = await boxes(); return b.vw === 844 && b.screen.x > b.dpad.x ? b : null; }, 3000);
    check(p.dpad.x + p.dpad.w <= p.screen.x && p.action.x >= p.screen.x + p.screen.w && inside(p.dpad, p) && inside(p.action, p) && p.screen.h > 300,
      `landscape: the d-pad left of the screen, the action button right of it (screen ${p.screen.w.toFixed(0)} x ${p.screen.h.toFixed(0)})`);
    await shot(phone, 'phone-landscape');
    check(phoneProblems.length === 0, `no page error on the phone${phoneProblems.length ? `: ${phoneProblems.join('; ')}` : ''}`);
    await phone.close();

    // ---- A spectator: the screen, no controls ----
    const viewer = await openGuest(browser, `${host.url}#s=${SPECTATOR}`, problems,
      { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const { guest: watcher, hello: watching } = await join(host, connections++, { role: 'spectator', seat: 0, screen: 'english-80' });
    check(watching.token === SPECTATOR, 'the spectator link says hello with its own token');
    const seen = await waitForImage(viewer, 'english-80');
    await viewer.keyboard.press('ArrowUp');
    await viewer.touchscreen.tap(200, 700);
    const sv = await viewer.evaluate(() => ({ touch: document.body.classList.contains('with-pad'), bar: document.getElementById('bar').textContent }));
    // The page answers a ping after whatever its key and touch sent before.
    watcher.send(message.ping(99, hostNow()));
    await watcher.next('the spectator\'s pong', (m) => m.type === 'pong' && m.sequence === 99);
    check(seen.count === 0 && !sv.touch && sv.bar.includes('Watching') && watcher.controls().length === 0,
      `the spectator sees the screen, has no touch pad and sends no controls ("${sv.bar}")`);
    await viewer.close();

    // ---- Links and refusals ----
    const refusals = [
      ['the game is full', `#p=${PLAYER}`, 3, 'The game is full'],
      ['a wrong token', `#p=${'1'.repeat(32)}`, 2, 'Wrong link'],
      ['the seat taken over', `#p=${PLAYER}`, 4, 'The seat was taken over'],
    ];
    for (const [what, hash, reason, shown] of refusals) {
      const tab = await openGuest(browser, `${host.url}${hash}`, problems);
      const g = await host.guest(connections++);
      await g.next('a hello', (m) => m.type === 'hello');
      g.send(message.end(reason, 0, 'text from the host'));
      g.close(4000 + reason);
      const text = await noticeSaying(tab, shown);
      check(text.includes(shown) && !text.includes('status'), `${what}: the page says "${text.split('\n')[0]}"`);
      await tab.close();
    }
    for (const hash of ['', '#p=123', `#x=${PLAYER}`, `#p=${PLAYER}z`]) {
      const before = host.guests.length;
      const tab = await openGuest(browser, `${host.url}${hash}`, problems);
      const text = await noticeSaying(tab, 'This link is not complete');
      check(text.includes('This link is not complete') && host.guests.length === before, `the link "${hash || '(no fragment)'}" is refused before connecting`);
      await tab.close();
    }
    // A browser set to Spanish gets the page's own words in Spanish.
    const spanish = await browser.newPage();
    await spanish.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'es-ES' }));
    await spanish.goto(`${host.url}#p=12`);
    const enlace = await noticeSaying(spanish, 'Este enlace no está completo');
    check(enlace.includes('Este enlace no está completo'), `in Spanish: "${enlace.split('\n')[0]}"`);
    await spanish.close();
    check(problems.length === 0, `no page error, console error or outside request${problems.length ? `: ${problems.join('; ')}` : ''}`);
    const odd = host.requests.filter((u) => !/^\/(|index\.html|[a-z]+\.js|vga-font\.bin)$/.test(u) && u !== '/ws');
    check(odd.length === 0, `the page asks the host only for its own files and the font${odd.length ? `: ${odd.join(', ')}` : ''}`);
    console.log(`     ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    if (browser) await browser.close();
    await host.close();
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.stack || e.message}`);
  process.exit(1);
});
