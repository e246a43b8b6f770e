// SPDX-License-Identifier: GPL-2.0-or-later
// Replays in the page, in headless Chromium: the golden replays recorded in
// a terminal play in the page to every checkpoint (named in the address,
// chosen with the file picker, dropped on the page), at 16x; a session played in the page is
// saved with "Save replay" and that file replays to every checkpoint in the
// native program and in the page again.
//
//   node page_replay_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR,
//   RD_NATIVE_GAME the native rattledash)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  check, exitWith, failures, gameGoesOn, openGame, references, runBrowserTest, screenHas, shots, source, waitFor, waitForImage,
} from './page_session.mjs';

const nativeGame = process.env.RD_NATIVE_GAME;
const golden = (name) => path.join(source, 'tests/replays', name);
const expectedLines = (name) => fs.readFileSync(golden(`${name}.txt`), 'utf8').trimEnd().split('\n');

// Right four times: 16x (each key is also the gesture that lets the page
// sound), once the game runs (a key earlier finds no game to take it).
async function fastest(page) {
  await waitFor('the first frame', () => page.evaluate(() => window.rattledashStats.frames > 0), 15000, 50);
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('ArrowRight');
    await gameGoesOn(page, 50, 5000);  // the replay takes a key a tick
  }
}

async function replayEnded(page, timeoutMs) {
  return waitFor('the replay\'s end', () => page.evaluate(() => window.rattledashReplay.ended), timeoutMs, 200);
}

async function expectGolden(page, name, how) {
  await fastest(page);
  const ended = await replayEnded(page, 90000).catch(() => null);
  const lines = expectedLines(name);
  check(ended && ended.ok && ended.line === lines[lines.length - 1],
    `${name}.rdr (from the terminal) ${how} plays to "${lines[lines.length - 1]}"${ended ? `; the page says "${ended.line}"` : ''}`);
  const rounds = await page.evaluate(() => window.rattledashReplay.lines);
  check(JSON.stringify(rounds) === JSON.stringify(lines.slice(0, -1)), `${name}.rdr ${how}: the rounds' lines are the headless ones (${rounds.join(' | ')})`);
  const status = await page.$eval('#replay-status', (e) => e.textContent);
  check(status.endsWith(lines[lines.length - 1]), `${name}.rdr ${how}: the page shows how it went`);
}

async function main() {
  if (!nativeGame) throw new Error('RD_NATIVE_GAME is not set');
  const underTest = path.join(source, 'build/web/replays-under-test');
  fs.mkdirSync(underTest, { recursive: true });
  for (const name of ['four_players_cat.rdr', 'spanish_options.rdr']) fs.copyFileSync(golden(name), path.join(underTest, name));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'rd-page-replay-'));
  try {
    return await runBrowserTest(async (browser, url) => {
      const problems = [];

      // Named in the address, relative to the page.
      const named = await openGame(browser, `${url}index.html?mute#replay=replays-under-test/four_players_cat.rdr`, references, problems);
      await expectGolden(named, 'four_players_cat', 'named in the address');
      await named.close();
      const spanish = await openGame(browser, `${url}index.html?mute#replay=replays-under-test/spanish_options.rdr`, references, problems);
      await expectGolden(spanish, 'spanish_options', 'named in the address');
      await spanish.close();

      // Chosen with the file picker: the page starts again with it.
      const picked = await openGame(browser, `${url}index.html?mute`, references, problems);
      const input = await picked.$('#replay-file');
      const reloaded = picked.waitForNavigation({ waitUntil: 'load' });
      await input.uploadFile(golden('sigterm.rdr'));
      await reloaded;
      await expectGolden(picked, 'sigterm', 'chosen with the file picker');
      await picked.close();

      // Dropped on the page.
      const dropped = await openGame(browser, `${url}index.html?mute`, references, problems);
      await waitFor('the first frame', () => dropped.evaluate(() => window.rattledashStats.frames > 0), 15000, 50);
      const afterDrop = dropped.waitForNavigation({ waitUntil: 'load' });
      await dropped.evaluate((b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const data = new DataTransfer();
        data.items.add(new File([bytes], 'round_quit.rdr'));
        window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, fs.readFileSync(golden('round_quit.rdr')).toString('base64'));
      await afterDrop;
      await expectGolden(dropped, 'round_quit', 'dropped on the page');
      if (shots) await dropped.screenshot({ path: path.join(shots, 'replay-ended.png') });
      await dropped.close();

      // A session in the page, saved: the language, the menu, Exit.
      const played = await openGame(browser, `${url}index.html?mute`, references, problems);
      await waitFor('the language question', () => screenHas(played, 'Please select language.'), 10000);
      await played.keyboard.press('1');
      const menu = await waitForImage(played, 'menu', 40000);
      check(menu.count === 0, 'the page\'s own session reaches the menu');
      await played.keyboard.press('ArrowUp');
      await gameGoesOn(played, 150, 5000);  // the menu takes a key a step
      await played.keyboard.press('Enter');
      await waitFor('the goodbye', () => screenHas(played, 'Thanks for playing!'), 15000);
      await waitFor('the game\'s end', () => played.evaluate(() => window.rattledashStats.ended), 5000);
      const cdp = await played.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await played.click('#save-replay');
      const saved = await waitFor('the saved replay', () => {
        const files = fs.readdirSync(downloads).filter((f) => f.endsWith('.rdr'));
        return files.length === 1 ? path.join(downloads, files[0]) : null;
      }, 10000).catch(() => null);
      check(saved && /^rattledash-\d{4}-\d\d-\d\d-\d{4}\.rdr$/.test(path.basename(saved)), `"Save replay" saves the session as ${saved ? path.basename(saved) : 'nothing'}`);
      await played.close();
      if (saved) {
        let out = '';
        let status = 0;
        try {
          out = execFileSync(nativeGame, ['--replay', saved, '--headless'], { encoding: 'utf8' });
        } catch (e) {
          out = String(e.stdout || '');
          status = e.status;
        }
        const last = out.trimEnd().split('\n').pop();
        check(status === 0 && /^(\d+) of \1 checkpoints matched; the session ended with Exit$/.test(last),
          `the page's recording replays in the native program: "${last}" (status ${status})`);
        const again = await openGame(browser, `${url}index.html?mute`, references, problems);
        const picker = await again.$('#replay-file');
        const back = again.waitForNavigation({ waitUntil: 'load' });
        await picker.uploadFile(saved);
        await back;
        await fastest(again);
        const ended = await replayEnded(again, 60000).catch(() => null);
        check(ended && ended.ok && ended.line === last, `and in the page again: "${ended ? ended.line : 'nothing'}"`);
        await again.close();
      }
      check(problems.length === 0, `no page error in the console${problems.length ? ': ' + problems.join('; ') : ''}`);
      console.log(failures.length === 0 ? 'page replays: all passed' : `page replays: ${failures.length} failed`);
    });
  } finally {
    fs.rmSync(underTest, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  }
}

exitWith(main());
