// SPDX-License-Identifier: GPL-2.0-or-later
// Measures the web build in headless Chromium (scripts/measure-web runs it):
// the size of the page's code, the time from navigation to the first frame
// (median of several loads), the CPU of Chromium's processes while the
// question and the menu wait for a key, and the pace of a round.
//
// CPU comes from /proc/PID/stat (user + system time) of every process of
// the browser, grouped by Chromium's process type; the page is the
// renderer.
import fs from 'node:fs';
import path from 'node:path';
import {
  keyboardRound, launchChromium, openGame, pageStats, source, startServer, waitFor, waitForImage,
} from './page_session.mjs';

const references = process.env.RD_REFERENCE_DIR;
const loads = Number(process.env.RD_LOADS || 10);
const idleSeconds = Number(process.env.RD_IDLE_SECONDS || 8);
// The menu replays its intro ten seconds after it comes up: measured before that.
const menuSeconds = Number(process.env.RD_MENU_SECONDS || 5);
const roundSeconds = Number(process.env.RD_ROUND_SECONDS || 20);
// The round's mice: 450 as offered, or up to 900 in steps of ten.
const mice = Number(process.env.RD_MICE || 450);
// RD_VIEWPORTS="1920x1080 3840x2160@2": the round measured at each of these
// viewports (CSS pixels, @ the device pixel ratio) in turn, in the same
// browser, after the other figures; RD_ROUNDS_ONLY=1 leaves those out.
const viewports = (process.env.RD_VIEWPORTS || '').split(/[\s,]+/).filter(Boolean).map((v) => {
  const m = v.match(/^(\d+)x(\d+)(?:@([\d.]+))?$/);
  if (!m) throw new Error(`RD_VIEWPORTS: "${v}" is no WIDTHxHEIGHT[@RATIO]`);
  return { name: v, width: Number(m[1]), height: Number(m[2]), deviceScaleFactor: Number(m[3] || 1) };
});
const roundsOnly = !!process.env.RD_ROUNDS_ONLY;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100;  // USER_HZ of /proc/PID/stat

function descendants(root) {
  const parent = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(entry), Number(fields[1]));
    } catch { /* gone */ }
  }
  const all = [root];
  for (let i = 0; i < all.length; ++i) for (const [pid, ppid] of parent) if (ppid === all[i]) all.push(pid);
  return all;
}

function cpuByType(root) {
  const byType = {};
  for (const pid of descendants(root)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ticks = Number(fields[11]) + Number(fields[12]);
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const m = cmd.match(/--type=([a-z-]+)/);
      const type = m ? m[1] : (pid === root ? 'browser' : 'other');
      byType[type] = (byType[type] || 0) + ticks;
    } catch { /* gone */ }
  }
  return byType;
}

async function cpuOver(browser, seconds, page) {
  const root = browser.process().pid;
  const before = await pageStats(page);
  const a = cpuByType(root);
  const t0 = performance.now();
  await pause(seconds * 1000);
  const b = cpuByType(root);
  const wall = (performance.now() - t0) / 1000;
  const share = {};
  let total = 0;
  for (const type of Object.keys(b)) {
    const used = (b[type] - (a[type] || 0)) / ticksPerSecond;
    share[type] = (100 * used) / wall;
    total += used;
  }
  share.all = (100 * total) / wall;
  const after = await pageStats(page);
  share.sleepsPerSecond = (after.sleeps - before.sleeps) / wall;
  share.framesPerSecond = (after.frames - before.frames) / wall;
  share.drawMsPerFrame = (after.drawMs - before.drawMs) / Math.max(1, after.frames - before.frames);
  return share;
}

const percent = (share) => Object.entries(share).filter(([k]) => !k.endsWith('PerSecond') && !k.endsWith('PerFrame'))
  .map(([k, v]) => `${k} ${v.toFixed(2)} %`).join(', ') + ` of a core (the game slept ${share.sleepsPerSecond.toFixed(1)} and drew ${share.framesPerSecond.toFixed(1)} times a second)`;

async function main() {
  const web = path.join(source, 'build/web');
  const size = (f) => fs.statSync(path.join(web, f)).size;
  const files = ['rattledash.wasm', 'rattledash.js', 'rattledash-synth.wasm', 'synth_worklet.js', 'index.html'];
  console.log(`sizes:        ${files.map((f) => `${f} ${(size(f) / 1024).toFixed(1)} KiB`).join(', ')}`);
  const code = files.slice(0, 4).reduce((sum, f) => sum + size(f), 0);
  console.log(`              .wasm + .js ${(code / 1024).toFixed(1)} KiB (budget 600 KiB)`);

  const { server, url } = await startServer();
  const browser = await launchChromium();
  try {
    const problems = [];
    if (!roundsOnly) await everything(browser, url, problems);
    for (const viewport of viewports) await roundAt(browser, url, problems, viewport);
    if (problems.length) console.log(`problems:     ${problems.join('; ')}`);
  } finally {
    await browser.close();
    server.stopping = true;
    server.kill('SIGTERM');
  }
}

// A round's pace and CPU, as the page shows it in this viewport.
async function roundAt(browser, url, problems, viewport) {
  const { name, ...vp } = viewport;
  // RD_PAGE_QUERY: more of the page's address (webgl, 2d).
  const q = [process.env.RD_MUTE ? 'mute' : '', process.env.RD_PAGE_QUERY || ''].filter(Boolean).join('&');
  const page = await openGame(browser, url + (q ? '?' + q : ''), references, problems, { viewport: vp });
  await waitForImage(page, 'question', 10000);
  await page.keyboard.press('1');
  await waitForImage(page, 'menu', 40000);
  await keyboardRound(page, mice);
  const view = await page.evaluate(() => window.rattledashStats.layout());
  const cpu = await cpuOver(browser, roundSeconds, page);
  const drawing = await page.evaluate(() => window.rattledashStats.drawing);
  console.log(`round at ${name}: ${roundCpu(cpu)}; the picture ${Math.round(view.image.w * view.dpr)} x ${Math.round(view.image.h * view.dpr)} device pixels, ` +
    `drawn by ${drawing === 'webgl2' ? 'WebGL2' : 'the 2D canvas'}${view.store ? ` at ${view.store.w} x ${view.store.h}` : ''}`);
  await page.close();
}

// renderer + GPU process, the figure the page's aims are given in.
const roundCpu = (share) => `renderer + gpu-process ${((share.renderer || 0) + (share['gpu-process'] || 0)).toFixed(2)} % ` +
  `(${(share.renderer || 0).toFixed(2)} + ${(share['gpu-process'] || 0).toFixed(2)}), all ${share.all.toFixed(2)} % of a core, drew ${share.framesPerSecond.toFixed(1)} times a second, ${share.drawMsPerFrame.toFixed(2)} ms each in the page's script`;

// The sizes, the first frame, the waiting screens and a round at 1024 x 768.
async function everything(browser, url, problems) {
  {
    const page = await openGame(browser, url, references, problems);
    const first = [];
    for (let i = 0; i < loads; ++i) {
      if (i > 0) await page.reload({ waitUntil: 'load' });
      const t = await waitFor('the first frame', () => page.evaluate(() => window.rattledashStats.firstFrameMs), 5000, 10);
      const load = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
      first.push({ t, load });
    }
    first.sort((x, y) => x.t - y.t);
    const median = first[Math.floor(first.length / 2)];
    console.log(`first frame:  median ${median.t.toFixed(0)} ms after navigation start (load event at ${median.load.toFixed(0)} ms), ` +
      `range ${first[0].t.toFixed(0)}..${first[first.length - 1].t.toFixed(0)} ms over ${loads} loads`);

    // A fresh page for the game to measure.
    await page.close();
    const again = await openGame(browser, url + (process.env.RD_MUTE ? '?mute' : ''), references, problems);
    await waitForImage(again, 'question', 10000);
    await pause(1000);
    console.log(`question:     ${percent(await cpuOver(browser, idleSeconds, again))} over ${idleSeconds} s (no sound yet)`);

    await again.keyboard.press('1');
    const menu = await waitForImage(again, 'menu', 40000);
    if (menu.count !== 0) throw new Error('the menu did not come');
    // The output rests two seconds after the last note of the menu's intro.
    if (!process.env.RD_MUTE) {
      await waitFor('the output to rest', async () =>
        (await again.evaluate(() => window.rattledashStats.audioState())) === 'suspended', 8000, 50);
    }
    console.log(`menu:         ${percent(await cpuOver(browser, menuSeconds, again))} over ${menuSeconds} s (sound ${process.env.RD_MUTE ? "off" : "on, the output resting"})`);

    await keyboardRound(again, mice);
    const s0 = await pageStats(again);
    const cpu = await cpuOver(browser, roundSeconds, again);
    const s1 = await pageStats(again);
    const ticks = s1.quietTicks - s0.quietTicks;
    const rate = ticks / ((s1.quietMs - s0.quietMs) / 1000);
    const ideal = 1193182 / 2048 / 18;
    const off = (rate / ideal - 1) * 100;
    console.log(`round:        ${rate.toFixed(4)} ticks/s over ${ticks} quiet ticks (ideal ${ideal.toFixed(4)}, ${off >= 0 ? '+' : ''}${off.toFixed(3)} %), ` +
      `${s1.waits - s0.waits} waits in ${roundSeconds} s; 2 players, ${mice} mice`);
    console.log(`              ${percent(cpu)}`);
    await again.close();
  }
}

main().catch((e) => {
  console.error(`measure-web: ${e.message}`);
  process.exit(1);
});
