// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page in headless Chromium on the guest's side of a faulty link
// (tests/net_faults/browser_guest_test.cpp runs it, Chromium in the guest's
// network namespace): it opens the players' link, takes a seat, presses
// Down ten times, each once the host's screen counts the last one ("KEYS
// n"), and once the host rests ("REST") prints the page's copy of the
// screen for the test to compare with the host's.
//
//   node browser_guest.mjs LINK   (environment: RD_CHROMIUM, the Chromium
//   to start; CI=true turns a browser that cannot start into a failure)
//
// Prints "seat N", "presses N", the screen as "width W", "palette HEX" and
// "row R CHARS ATTRS" (hexadecimal), then "done". Exit status 0 done, 1
// failed, 77 skipped (Chromium cannot start here).
import { waitFor } from '../web/page_session.mjs';
import { SKIP, openGuest, startChromium, stats } from '../net/guest/guest_session.mjs';

const link = process.argv[2];
const presses = 10;
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

const rowsOf = (page) => page.evaluate(() => {
  const s = window.rdGuest.screen;
  return Array.from({ length: 25 }, (_, r) => String.fromCharCode(...s.chars.subarray(r * 80, r * 80 + s.width)));
});
const keysCounted = async (page) => {
  const m = (await rowsOf(page))[1].match(/^KEYS (\d{3})/);
  return m ? Number(m[1]) : -1;
};

async function main() {
  const browser = await startChromium();
  if (!browser) return SKIP;
  try {
    const problems = [];
    const page = await openGuest(browser, link, problems);
    const seated = await waitFor('a seat', async () => { const s = await stats(page); return s.state === 'playing' ? s : null; }, 30000);
    console.log(`seat ${seated.seat}`);
    await waitFor('the host\'s ticks', async () => (await rowsOf(page))[0].startsWith('TICK '), 30000);
    for (let i = 0; i < presses; ++i) {
      const before = await keysCounted(page);
      await page.keyboard.press('ArrowDown');
      await waitFor(`press ${i + 1} on the host's screen`, async () => (await keysCounted(page)) > before, 15000, 20);
    }
    console.log(`presses ${presses}`);
    await waitFor('the host\'s rest', async () => (await rowsOf(page))[1].includes('REST'), 30000);
    const screen = await page.evaluate(() => {
      const s = window.rdGuest.screen;
      return { width: s.width, palette: Array.from(s.palette), chars: Array.from(s.chars), attrs: Array.from(s.attrs) };
    });
    console.log(`width ${screen.width}`);
    console.log(`palette ${hex(screen.palette)}`);
    for (let r = 0; r < 25; ++r) {
      const cells = (a) => hex(a.slice(r * 80, r * 80 + screen.width));
      console.log(`row ${r + 1} ${cells(screen.chars)} ${cells(screen.attrs)}`);
    }
    if (problems.length) {
      console.log(`FAIL ${problems.join('; ')}`);
      return 1;
    }
    console.log('done');
    return 0;
  } finally {
    await browser.close();
  }
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.stack || e.message}`);
  process.exit(1);
});
