// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the guest page against the real guests' server (rd_guest_live_host,
// the server the game runs with --host, fed by the test): the page served
// from the program with the host's own headers, every screen through the
// host's own differences equal to the native rasteriser's image, two
// players (a desktop's keys, a phone's touches) in seats 2 and 3 reaching
// the game as their seats' controls, a spectator whose keys reach nothing,
// the tones in order, and the host's end on every page.
//
//   node guest_live_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR,
//   RD_LIVE_HOST; RD_GUEST_SCREENSHOTS=DIR keeps screenshots; CI=true turns a
//   browser that cannot start into a failure instead of a skip)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { spawn } from 'node:child_process';
import { waitFor } from '../../web/page_session.mjs';
import { SKIP, check, failures, noticeSaying, openGuest, screenNames, shot, startChromium, stats, waitForImage } from './guest_session.mjs';


// The live host: its links, the controls the game took, commands to it.
function startLiveHost() {
  const host = spawn(process.env.RD_LIVE_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const state = { process: host, links: {}, controls: [], stopped: false, exited: false };
  let out = '';
  host.stdout.on('data', (d) => {
    out += d;
    for (let eol; (eol = out.indexOf('\n')) >= 0; out = out.slice(eol + 1)) {
      const words = out.slice(0, eol).split(' ');
      if (words[0] === 'player' || words[0] === 'spectator') state.links[words[0]] = words[1];
      else if (words[0] === 'control') state.controls.push([Number(words[1]), Number(words[2]), words[3]]);
      else if (words[0] === 'stopped') state.stopped = true;
    }
  });
  host.on('exit', () => { state.exited = true; });
  state.command = (line) => host.stdin.write(`${line}\n`);
  return state;
}

async function main() {
  const host = startLiveHost();
  let browser;
  try {
    await waitFor('the host\'s links', () => host.links.player && host.links.spectator, 10000);
    browser = await startChromium();
    if (!browser) return SKIP;
    const problems = [];
    const seatOf = async (page) => (await waitFor('a seat', async () => { const s = await stats(page); return s.state === 'playing' ? s : null; }, 5000));

    // A player at a desktop: seat 2, every screen through the host's differences.
    const desk = await openGuest(browser, host.links.player, problems);
    const d = await seatOf(desk);
    check(d.role === 'player' && d.seat === 2, `the first player link takes seat 2 (${d.role} ${d.seat})`);
    const screens = screenNames();
    for (const name of screens.slice(1).concat(screens[0])) {
      host.command(`screen ${name}`);
      const m = await waitForImage(desk, name);
      check(m.count === 0, `${name} from the host: the page's image equals the native rasteriser's (${m.count} pixels differ${m.first ? ` from ${m.first.x},${m.first.y}` : ''})`);
    }

    // A phone: seat 3, touches.
    const phone = await openGuest(browser, host.links.player, problems,
      { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const p = await seatOf(phone);
    check(p.role === 'player' && p.seat === 3, `the second player link takes seat 3 (${p.role} ${p.seat})`);
    host.command('screen round-diff');
    await waitForImage(phone, 'round-diff');
    const seats = await waitFor('both seats shown', async () => {
      const s = await stats(phone);
      return s.seats && s.seats[1].state === 2 && s.seats[2].state === 2 ? s.seats : null;
    }, 3000).catch(() => null);
    check(seats && seats[0].state === 1 && seats[3].state === 0, `the seats show the host, two guests and a free seat (${JSON.stringify(seats)})`);

    // The spectator link.
    const viewer = await openGuest(browser, host.links.spectator, problems);
    const v = await seatOf(viewer);
    check(v.role === 'spectator' && v.seat === 0, `the spectator link watches (${v.role})`);

    // Keys on the desktop, touches on the phone, keys on the spectator.
    // (Input reaches only the tab in front, as in a browser.)
    const tookFrom = host.controls.length;
    await desk.bringToFront();
    await desk.keyboard.down('ArrowRight');
    await desk.keyboard.up('ArrowRight');
    await desk.keyboard.press('Space');
    const pad = await phone.evaluate(() => { const b = document.getElementById('dpad').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height * 0.1 }; });
    await phone.bringToFront();
    await phone.touchscreen.tap(pad.x, pad.y);
    await viewer.bringToFront();
    await viewer.keyboard.press('ArrowUp');
    const wanted = [[2, 2, 'pressed'], [2, 2, 'released'], [2, 5, 'pressed'], [2, 5, 'released'], [3, 1, 'pressed'], [3, 1, 'released']];
    const took = await waitFor('the controls in the game', () => (host.controls.length - tookFrom >= wanted.length ? host.controls.slice(tookFrom) : null), 5000)
      .catch(() => host.controls.slice(tookFrom));
    check(JSON.stringify(took) === JSON.stringify(wanted),
      `seat 2's keys and seat 3's touch reach the game as their controls, the spectator's key nothing (${JSON.stringify(took)})`);
    await shot(phone, 'live-phone');
    await shot(desk, 'live-desktop');

    // A tune from the host, in order and with its spacing.
    await desk.bringToFront();
    host.command('tune 5');
    const log = await waitFor('the tune', async () => {
      const t = await desk.evaluate(() => window.rdGuest.tones.log.slice());
      return t.length >= 5 ? t : null;
    }, 3000).catch(() => []);
    const gaps = log.slice(1).map((t, i) => (t.page - log[i].page) - (t.host - log[i].host));
    check(log.length === 5 && log.every((t, i) => Math.abs(t.hz - (440 + 110 * i)) < 0.01) && gaps.every((g) => Math.abs(g) < 1),
      `the host's tune plays in order with its spacing (${log.length} tones, spacing off by ${gaps.map((g) => g.toFixed(2)).join(', ')} ms)`);

    // The host ends the game: every page says so.
    host.command('stop 0');
    const ends = await Promise.all([desk, phone, viewer].map((page) => noticeSaying(page, 'The host ended the game')));
    check(ends.every((t) => t.includes('The host ended the game') && !t.includes('status')),
      `the host's end shows on all three pages (${ends.map((t) => `"${t.split('\n')[0]}"`).join(', ')})`);
    await shot(phone, 'live-phone-ended');
    check(problems.length === 0, `no page error, console error or outside request${problems.length ? `: ${problems.join('; ')}` : ''}`);
  } finally {
    if (browser) await browser.close();
    if (!host.exited) {
      host.process.stdin.end();
      host.process.kill('SIGTERM');
    }
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.stack || e.message}`);
  process.exit(1);
});
