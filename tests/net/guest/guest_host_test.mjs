// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page with the real game: `rattledash --terminal --host` in a
// pseudo-terminal, a desktop player, a phone player and a spectator in
// headless Chromium. The host's keyboard starts a round of three; players 2
// and 3 move from the desktop's keys and the phone's touches, the
// spectator's keys send nothing, each page shows the game's menu exactly as
// the native rasteriser draws it (rd_web_reference), and Exit ends every
// page with "the host ended the game".
//
//   node guest_host_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR
//   with rd_web_reference's images, RD_GAME the program; RD_GUEST_SCREENSHOTS
//   =DIR keeps screenshots; CI=true turns a browser that cannot start into
//   a failure instead of a skip)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { spawn } from 'node:child_process';
import { waitFor } from '../../web/page_session.mjs';
import { SKIP, check, failures, noticeSaying, openGuest, shot, startChromium, stats, waitForImage } from './guest_session.mjs';

// The game in a pseudo-terminal of 80 x 25 (script(1) makes it), its output
// kept to find the links in.
function startGame() {
  const command = `stty rows 25 cols 80; exec '${process.env.RD_GAME}' --terminal --host 127.0.0.1:0`;
  const game = spawn('script', ['-qfec', command, '/dev/null'], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, TERM: 'xterm' } });
  const state = { game, output: '', exited: null };
  game.stdout.on('data', (d) => { state.output += d.toString('latin1'); });
  game.on('exit', (code) => { state.exited = code; });
  state.type = (keys) => game.stdin.write(keys);
  state.link = (kind) => {
    const m = state.output.replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '').match(new RegExp(`http://127\\.0\\.0\\.1:\\d+/#${kind}=[0-9a-f]{32}`));
    return m && m[0];
  };
  return state;
}

// The page's copy of the screen: rows of text, and where a player's marker
// (the smiley, code 2, in colour p on grey) is.
const rowsOf = (page) => page.evaluate(() => {
  const s = window.rdGuest.screen;
  return Array.from({ length: 25 }, (_, r) => String.fromCharCode(...s.chars.subarray(r * 80, r * 80 + s.width)));
});
const markerOf = (page, p) => page.evaluate((player) => {
  const s = window.rdGuest.screen;
  if (s.width !== 40) return null;
  for (let i = 0; i < 25 * 80; ++i) {
    if (i % 80 < 40 && s.chars[i] === 2 && s.attrs[i] === (player | 0x70)) return `${Math.floor(i / 80) + 1},${(i % 80) + 1}`;
  }
  return null;
}, p);
const screenHas = async (page, text) => (await rowsOf(page)).some((r) => r.includes(text));

async function main() {
  const host = startGame();
  let browser;
  try {
    await waitFor('the lobby\'s links', () => (host.link('p') && host.link('s')) || host.exited !== null, 10000);
    if (host.exited !== null) throw new Error(`the game ended (${host.exited}): ${host.output.slice(-300)}`);
    browser = await startChromium();
    if (!browser) return SKIP;
    const problems = [];
    const phoneView = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    // Every control the page sends, counted where it leaves.
    const countSends = (page) => page.evaluateOnNewDocument(() => {
      window.__controlsSent = 0;
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (bytes) {
        if (bytes instanceof Uint8Array && bytes[0] === 2) ++window.__controlsSent;
        return send.call(this, bytes);
      };
    });
    const seated = (page) => waitFor('a seat', async () => { const s = await stats(page); return s.state === 'playing' ? s : null; }, 5000);

    const desk = await openGuest(browser, host.link('p'), problems);
    const d = await seated(desk);
    const phone = await openGuest(browser, host.link('p'), problems, phoneView);
    const p = await seated(phone);
    const viewer = await browser.newPage();
    await countSends(viewer);
    await viewer.goto(host.link('s'));
    const v = await seated(viewer);
    check(d.seat === 2 && p.seat === 3 && v.role === 'spectator', `the desktop takes seat ${d.seat}, the phone seat ${p.seat}, the spectator link watches`);

    // The host's keyboard: past the lobby and the language to the menu.
    await desk.bringToFront();
    await waitFor('the lobby on the page', () => screenHas(desk, 'Press any key to start'), 5000);
    host.type(' ');
    await waitFor('the language question', () => screenHas(desk, '1 = English'), 10000);
    host.type('1');
    for (const [name, page] of [['desktop', desk], ['phone', phone], ['spectator', viewer]]) {
      await page.bringToFront();
      const m = await waitForImage(page, 'menu', 40000);
      check(m.count === 0, `the ${name}'s page shows the game's menu as the native rasteriser draws it (${m.count} pixels differ)`);
    }

    // A round of three: Start, 3 players, the mice, the stage, READY.
    host.type('\r');
    await waitFor('"How many players?"', () => screenHas(desk, 'How many players?'), 10000);
    // The count starts at 2; the right arrow makes it 3.
    host.type('\x1b[C');
    await waitFor('3 players', async () => (await rowsOf(desk))[1].trim() === '3', 5000);
    host.type('\r');
    await waitFor('"How many mice?"', () => screenHas(desk, 'How many mice?'), 5000);
    host.type('\r');
    await waitFor('the stage select', () => screenHas(desk, 'STAGE'), 5000);
    host.type('\r');
    await waitFor('READY', async () => (await screenHas(desk, 'R  E  A  D  Y')) || screenHas(desk, 'PRESS ANY KEY'), 10000, 30);
    host.type(' ');
    await waitFor('GO!!', () => screenHas(desk, 'GO!!'), 10000, 30);
    await waitFor('the round under way', async () => !(await screenHas(desk, 'GO!!')), 5000);

    // Player 2 from the desktop's arrow keys, held (the host repeats them):
    // whichever way is open moves the marker.
    const moves = async (page, player, hold) => {
      const before = await markerOf(page, player);
      for (const way of ['left', 'right', 'up', 'down']) {
        await hold(way, true);
        const moved = await waitFor(`player ${player} going ${way}`, async () => {
          const now = await markerOf(page, player);
          return now && now !== before ? now : null;
        }, 1500).catch(() => null);
        await hold(way, false);
        if (moved) return `${before} to ${moved} (${way})`;
      }
      return null;
    };
    await desk.bringToFront();
    const keys = { left: 'ArrowLeft', right: 'ArrowRight', up: 'ArrowUp', down: 'ArrowDown' };
    const deskMove = await moves(desk, 2, (way, down) => (down ? desk.keyboard.down(keys[way]) : desk.keyboard.up(keys[way])));
    check(deskMove !== null, `player 2 moves from the desktop's keys (${deskMove})`);

    // Player 3 from the phone's d-pad.
    await phone.bringToFront();
    const pad = await phone.evaluate(() => { const b = document.getElementById('dpad').getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });
    const spots = { left: [0.1, 0.5], right: [0.9, 0.5], up: [0.5, 0.1], down: [0.5, 0.9] };
    const cdp = await phone.target().createCDPSession();
    const phoneMove = await moves(phone, 3, (way, down) => cdp.send('Input.dispatchTouchEvent', down
      ? { type: 'touchStart', touchPoints: [{ id: 1, x: pad.x + pad.w * spots[way][0], y: pad.y + pad.h * spots[way][1] }] }
      : { type: 'touchEnd', touchPoints: [] }));
    check(phoneMove !== null, `player 3 moves from the phone's touch d-pad (${phoneMove})`);
    await shot(phone, 'game-phone-round');

    // The spectator's keys go nowhere.
    await viewer.bringToFront();
    for (const key of ['ArrowLeft', 'ArrowUp', 'Space', 'Enter']) await viewer.keyboard.press(key);
    const sent = await viewer.evaluate(() => window.__controlsSent);
    check(sent === 0, `the spectator's keys send no controls (${sent})`);
    await shot(viewer, 'game-spectator-round');

    // The host quits the round and leaves through Exit: every page hears it.
    host.type('\x1b');
    await waitFor('the quit question', () => screenHas(viewer, 'QUIT GAME?'), 5000, 30);
    host.type('y');
    await waitFor('the menu again', () => screenHas(viewer, 'Exit'), 40000);
    host.type('\x1b[B\x1b[B\x1b[B\r');
    const ends = await Promise.all([desk, phone, viewer].map((page) => noticeSaying(page, 'The host ended the game', 15000)));
    check(ends.every((t) => t.includes('The host ended the game')), `Exit ends every page with the host's end (${ends.map((t) => `"${t.split('\n')[0]}"`).join(', ')})`);
    await waitFor('the game to end', () => host.exited !== null, 10000).catch(() => null);
    check(host.exited === 0, `the game ends well (${host.exited})`);
    check(problems.length === 0, `no page error, console error or outside request${problems.length ? `: ${problems.join('; ')}` : ''}`);
  } finally {
    if (browser) await browser.close();
    if (host.exited === null) host.game.kill('SIGTERM');
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.stack || e.message}`);
  process.exit(1);
});
