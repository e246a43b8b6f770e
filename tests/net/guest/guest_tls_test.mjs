// SPDX-License-Identifier: GPL-2.0-or-later
// The guest page over https and wss: the real guests' server
// (rd_guest_live_host) with a certificate made for the test, Chromium told
// to take it. The page loads from the https link, opens its stream with
// wss on the same port, shows the host's screen equal to the native
// rasteriser's image, sends a key that reaches the game as seat 2's, and
// shows the host's end.
//
//   node guest_tls_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR,
//   RD_LIVE_HOST; CI=true turns a browser that cannot start into a failure)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor } from '../../web/page_session.mjs';
import { SKIP, check, failures, noticeSaying, openGuest, screenNames, startChromium, stats, waitForImage } from './guest_session.mjs';

async function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rd-guest-tls-'));
  const cert = path.join(folder, 'host.pem');
  const key = path.join(folder, 'host.key');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=rattledash-test', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const host = spawn(process.env.RD_LIVE_HOST, ['--tls-cert', cert, '--tls-key', key], { stdio: ['pipe', 'pipe', 'inherit'] });
  const links = {};
  const controls = [];
  let exited = false;
  let out = '';
  host.stdout.on('data', (d) => {
    out += d;
    for (let eol; (eol = out.indexOf('\n')) >= 0; out = out.slice(eol + 1)) {
      const words = out.slice(0, eol).split(' ');
      if (words[0] === 'player' || words[0] === 'spectator') links[words[0]] = words[1];
      else if (words[0] === 'control') controls.push([Number(words[1]), Number(words[2]), words[3]]);
    }
  });
  host.on('exit', () => { exited = true; });
  let browser;
  try {
    await waitFor('the host\'s links', () => links.player, 10000);
    check(links.player.startsWith('https://127.0.0.1:'), `the player link is https (${links.player.split('#')[0]})`);
    browser = await startChromium();
    if (!browser) return SKIP;
    // The test's certificate is nobody's: this browser is told to take it.
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Security.setIgnoreCertificateErrors', { ignore: true });
    const problems = [];
    const page = await openGuest(browser, links.player, problems);
    const seat = await waitFor('a seat', async () => { const s = await stats(page); return s.state === 'playing' ? s : null; }, 5000)
      .catch(() => null);
    check(seat && seat.role === 'player' && seat.seat === 2, `the page joins seat 2 over wss (${seat && seat.role} ${seat && seat.seat})`);
    const name = screenNames()[1];
    host.stdin.write(`screen ${name}\n`);
    const m = await waitForImage(page, name);
    check(m.count === 0, `${name} over wss: the page's image equals the native rasteriser's (${m.count} pixels differ)`);
    await page.keyboard.press('ArrowDown');
    const took = await waitFor('the key in the game', () => (controls.length >= 2 ? controls.slice() : null), 5000).catch(() => controls.slice());
    check(JSON.stringify(took) === JSON.stringify([[2, 3, 'pressed'], [2, 3, 'released']]),
      `the page's key reaches the game as seat 2's (${JSON.stringify(took)})`);
    host.stdin.write('stop 0\n');
    const end = await noticeSaying(page, 'The host ended the game');
    check(end.includes('The host ended the game'), `the host's end shows ("${end.split('\n')[0]}")`);
    check(problems.length === 0, `no page error, console error or outside request${problems.length ? `: ${problems.join('; ')}` : ''}`);
  } finally {
    if (browser) await browser.close();
    if (!exited) {
      host.stdin.end();
      host.kill('SIGTERM');
    }
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`FAIL ${e.stack || e.message}`);
  process.exit(1);
});
