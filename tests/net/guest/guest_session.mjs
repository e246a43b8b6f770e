// SPDX-License-Identifier: GPL-2.0-or-later
// What the guest page's browser tests share: the checks, a page opened at
// a link with its problems collected and a test game controller, and the
// page's 720 x 400 image compared with a reference image.
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, waitFor } from '../../web/page_session.mjs';

const references = process.env.RD_REFERENCE_DIR;
export const failures = [];
export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
  return ok;
}
export const SKIP = 77;

// Chromium, or null (the test skips) where it cannot start, which fails
// the test instead when CI=true.
export async function startChromium() {
  try {
    return await launchChromium();
  } catch (e) {
    const why = `Chromium cannot start here: ${e.message.split('\n')[0]}`;
    if (process.env.CI === 'true') throw new Error(why);
    console.log(`SKIP ${why}`);
    return null;
  }
}

// RD_GUEST_SCREENSHOTS=DIR keeps screenshots of the pages.
export async function shot(page, name) {
  const dir = process.env.RD_GUEST_SCREENSHOTS;
  if (dir) await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

const b64 = (name) => fs.readFileSync(path.join(references, name)).toString('base64');

// A page opened at the link, with every page error, console error, failed
// or outside request collected. Each page is another person's (a browser
// context of its own: the page keeps its seat in the browser's storage),
// unless it is given a page of that person's context to open it in (`from`).
export async function openGuest(browser, url, problems, viewport = { width: 1024, height: 768 }, from = null) {
  const page = from || await (await browser.createBrowserContext()).newPage();
  await page.setViewport(viewport);
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  const origin = new URL(url).origin;
  page.on('request', (r) => { if (!r.url().startsWith(origin + '/') && !r.url().startsWith('data:')) problems.push(`outside request: ${r.url()}`); });
  await page.evaluateOnNewDocument(() => {
    const pad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.__rdPad = pad;
    navigator.getGamepads = () => (pad.plugged ? [pad, null, null, null] : [null, null, null, null]);
  });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

export const stats = (page) => page.evaluate(() => ({ ...window.rdGuest.stats }));
export const noticeText = (page) => page.evaluate(() => (document.getElementById('notice').classList.contains('shown')
  ? document.getElementById('notice').innerText : ''));

// Pixels of the page's 720 x 400 image that differ from a reference image.
export async function mismatch(page, name) {
  return page.evaluate((expectedB64) => {
    const e = Uint8Array.from(atob(expectedB64), (c) => c.charCodeAt(0));
    const d = window.rdGuest.source.getContext('2d').getImageData(0, 0, 720, 400).data;
    let count = 0;
    let first = null;
    for (let i = 0, j = 0; i < 720 * 400; ++i, j += 3) {
      if (d[i * 4] !== e[j] || d[i * 4 + 1] !== e[j + 1] || d[i * 4 + 2] !== e[j + 2]) {
        if (!first) first = { x: i % 720, y: Math.floor(i / 720) };
        ++count;
      }
    }
    return { count, first };
  }, b64(`${name}.rgb`));
}
export async function waitForImage(page, name, timeoutMs = 5000) {
  return waitFor(`the ${name} image`, async () => {
    const m = await mismatch(page, name);
    return m.count === 0 ? m : null;
  }, timeoutMs, 50).catch(() => mismatch(page, name));
}


// Waits for the notice to say `wanted`; the notice then.
export async function noticeSaying(page, wanted, timeoutMs = 3000) {
  return waitFor(`the notice "${wanted}"`, async () => { const t = await noticeText(page); return t.includes(wanted) ? t : null; }, timeoutMs)
    .catch(() => noticeText(page));
}

export const screenNames = () => fs.readFileSync(path.join(references, 'screens.txt'), 'utf8').trim().split('\n');
