import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import { launchChromium, openGame, screenHas, startServer, waitFor, waitForImage } from './page_session.mjs';
const refs = '/work/wt/webcpu/build/scratch/refs';
function cpu(root) {
  const parent = new Map();
  for (const e of fs.readdirSync('/proc')) { if (!/^\d+$/.test(e)) continue; try { const s = fs.readFileSync(`/proc/${e}/stat`, 'utf8'); const f = s.slice(s.lastIndexOf(')') + 2).split(' '); parent.set(+e, +f[1]); } catch {} }
  const all = [root]; for (let i = 0; i < all.length; ++i) for (const [p, pp] of parent) if (pp === all[i]) all.push(p);
  const by = {};
  for (const pid of all) { try { const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); const m = cmd.match(/--type=([a-z-]+)/); const t = m ? m[1] : (pid === root ? 'browser' : 'other');
    by[t] = (by[t] || 0) + (+f[11]) + (+f[12]); } catch {} }
  return by;
}
async function over(browser, page, s, label) {
  const a = cpu(browser.process().pid); const t0 = performance.now(); const f0 = await page.evaluate(() => window.rattledashStats.frames);
  await new Promise((r) => setTimeout(r, s * 1000));
  const b = cpu(browser.process().pid); const wall = (performance.now() - t0) / 1000; const f1 = await page.evaluate(() => window.rattledashStats.frames);
  console.log(label.padEnd(10), ['renderer', 'gpu-process', 'browser', 'utility'].map((k) => `${k} ${((b[k] - (a[k] || 0)) / wall).toFixed(2)}`).join(', '), `fps ${((f1 - f0) / wall).toFixed(1)}`);
}
const { server, url } = await startServer();
const browser = await launchChromium();
browser.on('targetcreated', async (t) => { const p = await t.page(); if (p) await p.evaluateOnNewDocument(() => { const C = window.AudioContext; window.__ctxs = []; window.AudioContext = function (o) { const c = new C(o); window.__ctxs.push(c); return c; }; }); });
const problems = [];
const page = await openGame(browser, url + (process.env.Q || '?mute'), refs, problems, { before: true });
await waitForImage(page, 'question', 10000);
await new Promise((r) => setTimeout(r, 1000));
await over(browser, page, 6, 'question');
if (process.env.PROFQ) {
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await new Promise((r) => setTimeout(r, 6000));
  const { profile } = await cdp.send('Profiler.stop');
  const self = new Map(); const byId = new Map(profile.nodes.map((n) => [n.id, n])); const counts = new Map();
  for (const s of profile.samples) counts.set(s, (counts.get(s) || 0) + 1);
  let total = 0;
  for (const [id, c] of counts) { const n = byId.get(id); const k = n.callFrame.functionName + ' ' + (n.callFrame.url.split('/').pop()) + ':' + n.callFrame.lineNumber; self.set(k, (self.get(k) || 0) + c); total += c; }
  for (const [k, c] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log((100 * c / total).toFixed(2).padStart(6), k);
  process.exit(0);
}
await page.keyboard.press('1');
await waitForImage(page, 'menu', 40000);
if (!(process.env.Q || '?mute').includes('mute')) await waitFor('rest', async () => (await page.evaluate(() => window.rattledashStats.audioState())) === 'suspended', 8000, 50);
await over(browser, page, 5, 'menu');
if (process.env.PROFM) {
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await new Promise((r) => setTimeout(r, 5000));
  const { profile } = await cdp.send('Profiler.stop');
  const self = new Map(); const byId = new Map(profile.nodes.map((n) => [n.id, n])); const counts = new Map();
  for (const s of profile.samples) counts.set(s, (counts.get(s) || 0) + 1);
  let total = 0;
  for (const [id, c] of counts) { const n = byId.get(id); const k = n.callFrame.functionName + ' ' + (n.callFrame.url.split('/').pop()) + ':' + n.callFrame.lineNumber; self.set(k, (self.get(k) || 0) + c); total += c; }
  for (const [k, c] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 8)) console.log((100 * c / total).toFixed(2).padStart(6), k);
  const st = await page.evaluate(() => window.rattledashStats.audioState()); console.log('audio', st);
  process.exit(0);
}
if (process.env.CLOSE) {
  await page.evaluate(() => window.__ctxs.forEach((c) => c.close()));
  await new Promise((r) => setTimeout(r, 1000));
  await over(browser, page, 5, 'menuclosed');
  process.exit(0);
}
await page.keyboard.press('Enter');
await waitFor('p', () => screenHas(page, 'How many players?'), 10000);
await page.keyboard.press('Enter');
await waitFor('m', () => screenHas(page, 'How many mice?'), 5000);
for (let m = 450; m < 900; m += 10) await page.keyboard.press('ArrowUp');
await waitFor('900', () => screenHas(page, ' 900 '), 5000);
await page.keyboard.press('Enter');
await waitFor('s', () => screenHas(page, 'STAGE SELECT'), 5000);
await page.keyboard.press('Enter');
await waitFor('READY', async () => (await screenHas(page, 'R  E  A  D  Y')) || screenHas(page, 'PRESS ANY KEY'), 8000, 30);
await page.keyboard.press('Space');
await waitFor('GO!!', () => screenHas(page, 'GO!!'), 10000, 30);
await over(browser, page, Number(process.env.SECS || 10), 'round');
if (process.env.TIMEBLIT) {
  const r = await page.evaluate(() => new Promise((resolve) => {
    const orig = Module.page.blit.bind(Module.page); let total = 0, n = 0, rects = 0, area = 0;
    Module.page.blit = (heap, ptr, rs) => { const t = performance.now(); orig(heap, ptr, rs); total += performance.now() - t; ++n; rects += rs.length / 4; for (let i = 0; i < rs.length; i += 4) area += rs[i + 2] * rs[i + 3]; };
    setTimeout(() => resolve({ ms: total / n, n, rects: rects / n, area: area / n / 288000 }), 4000);
  }));
  console.log('blit', JSON.stringify(r));
}
if (process.env.BENCH) {
  const r = await page.evaluate(() => new Promise((resolve) => {
    const orig = Module.page.blit.bind(Module.page); const frames = []; let heap, ptr;
    Module.page.blit = (h, p, rs) => { heap = h; ptr = p; frames.push(Int32Array.from(rs)); orig(h, p, rs);
      if (frames.length === 150) {
        Module.page.blit = orig;
        const times = [];
        for (let k = 0; k < 5; ++k) { const t = performance.now(); for (const f of frames) orig(heap, ptr, f); times.push(performance.now() - t); }
        let area = 0, n = 0; for (const f of frames) for (let i = 0; i < f.length; i += 4) { area += f[i + 2] * f[i + 3]; ++n; }
        resolve({ msPerFrame: Math.min(...times) / 150, runs: n / 150, area: area / 150 / 288000 });
      } };
  }));
  console.log('bench', JSON.stringify(r));
}
if (process.env.PROF) {
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await new Promise((r) => setTimeout(r, 6000));
  const { profile } = await cdp.send('Profiler.stop');
  const self = new Map();
  const dt = profile.timeDeltas; const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const counts = new Map();
  for (const s of profile.samples) counts.set(s, (counts.get(s) || 0) + 1);
  let total = 0;
  for (const [id, c] of counts) { const n = byId.get(id); const k = n.callFrame.functionName + ' ' + (n.callFrame.url.split('/').pop()) + ':' + n.callFrame.lineNumber; self.set(k, (self.get(k) || 0) + c); total += c; }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  for (const [k, c] of top) console.log((100 * c / total).toFixed(1).padStart(6), k);
}
if (process.env.NOBLIT) {
  await page.evaluate(() => { Module.page.blit = () => { ++window.rattledashStats.frames; }; });
  await over(browser, page, Number(process.env.SECS || 10), 'noblit');
}
if (problems.length) console.log(problems);
await browser.close(); server.kill();
