// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the web build in Debian's headless Chromium as a player would: the
// page served by scripts/serve-web on the loopback, real key events, the
// canvas read back pixel by pixel. The question and the menu are compared
// with the native rasteriser's images of the same screens (rd_web_reference);
// other screens are read off the canvas with the font the rasteriser draws.
//
//   node page_test.mjs  (environment: RD_SOURCE_DIR, RD_REFERENCE_DIR;
//   RD_WEB_SCREENSHOTS=DIR keeps screenshots; CI=true turns a browser that
//   cannot start into a failure instead of a skip)
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import fs from 'node:fs';
import path from 'node:path';
import {
  check, exitWith, gameGoesOn, hostMs as gameMs, keyboardRound, openGame, pageStats, references, runBrowserTest, screenHas, setPadButton,
  shots, source, waitFor, waitForImage,
} from './page_session.mjs';

// The budget: the page's code, .wasm and .js, under 600 KiB.
const web = path.join(source, 'build/web');
const size = (f) => fs.statSync(path.join(web, f)).size;
const total = size('rattledash.wasm') + size('rattledash.js') + size('rattledash-synth.wasm') + size('synth_worklet.js');
check(total < 600 * 1024, `the page's code is ${(total / 1024).toFixed(1)} KiB (.wasm + .js, with the synth), under 600 KiB`);

exitWith(runBrowserTest(async (browser, url) => {
  const problems = [];
  const page = await openGame(browser, url, references, problems);
  const has = (...wanted) => screenHas(page, ...wanted);
  const stats = () => pageStats(page);
  const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`) }); };

  // The opening lines and the question, exactly as the native image.
  await waitFor('the language question', () => has('GLYPHORA RATTLEDASH 1.0', 'Please select language.',
    'Por favor, seleccione idioma.', '1 = English', '2 = Espa'), 10000);
  check(true, 'the title lines and the language question are on the canvas');
  const timing = await page.evaluate(() => ({
    firstFrame: window.rattledashStats.firstFrameMs,
    load: performance.getEntriesByType('navigation')[0].loadEventEnd,
  }));
  console.log(`     first frame ${timing.firstFrame.toFixed(0)} ms after navigation start (load event ${timing.load.toFixed(0)} ms)`);
  // How soon the first frame comes is a figure for scripts/measure-web,
  // not a check: a busy machine makes it late without anything being wrong.
  check(timing.firstFrame > 0, 'the page says when its first frame came');
  const question = await waitForImage(page, 'question', 5000);
  check(question.count === 0, `the question's canvas equals the native rasteriser's image (${question.count} pixels differ${question.first ? ` from ${question.first.x},${question.first.y}` : ''})`);
  const notice = await page.$eval('#start', (e) => getComputedStyle(e).display !== 'none' && e.textContent);
  check(notice && notice.includes('Click or press a key to start') && notice.includes('Haga clic o pulse una tecla para empezar'),
    'the page says how to start, in English and Spanish');
  await shot('question');

  // Keys the browser would act on are the game's: Tab, F1, Backspace and
  // the arrows keep the focus and the page where they are.
  for (const key of ['Tab', 'F1', 'Backspace', 'ArrowDown', 'PageDown', 'Space']) await page.keyboard.press(key);
  const kept = await page.evaluate(() => ({ focus: document.activeElement && document.activeElement.id, scroll: window.scrollY }));
  check(kept.focus === 'screen' && kept.scroll === 0, 'Tab, F1, Backspace, the arrows and Space leave the focus on the canvas and the page unscrolled');

  // "1": the splash, then the menu, as the native image.
  await page.keyboard.press('1');
  // The splash's tune goes through the synth on the audio thread.
  const sound = await waitFor('the splash\'s tune', async () => {
    await page.evaluate(() => window.rattledashStats.countAudio());
    const s = await stats();
    return s.soundingBlocks > 0 ? s : null;
  }, 15000, 250).catch(() => stats());
  check(sound.soundingBlocks > 0, `the splash's tune sounds through the ${sound.audio} (${sound.soundingBlocks} of ${sound.audioBlocks} blocks with sound, ${sound.audioResyncs} clock resyncs)`);
  const menu = await waitForImage(page, 'menu', 40000);
  check(menu.count === 0, `"1" leads through the splash to the menu, equal to the native image (${menu.count} pixels differ)`);
  const hidden = await page.$eval('#start', (e) => getComputedStyle(e).visibility === 'hidden');
  check(hidden, 'the start notice is gone after the first key');
  const resting = await waitFor('the output to rest', async () =>
    (await page.evaluate(() => window.rattledashStats.audioState())) === 'suspended', 8000).catch(() => false);
  check(resting, 'the sound output rests while the menu waits in silence');

  await shot('menu');

  // A game controller outside a round: its d-pad is the arrow keys, its
  // south button Enter.
  const padButton = (button, pressed) => setPadButton(page, button, pressed);
  await page.evaluate(() => { window.__rdPad.plugged = true; window.dispatchEvent(new Event('gamepadconnected')); });
  await padButton(13, true);
  await padButton(13, false);
  const moved = await waitFor('the cursor on Options', async () => {
    const m = await page.evaluate(() => window.__rdTest.mismatch('menu'));
    return m.count > 0 ? m : null;
  }, 3000).catch(() => null);
  await padButton(12, true);
  await padButton(12, false);
  const back = await waitForImage(page, 'menu', 3000);
  check(moved && back.count === 0, 'the controller\'s d-pad moves the menu\'s cursor down and back up');

  // A round set up through its prompts, the first step with the controller's A.
  await keyboardRound(page, 450, async () => {
    await padButton(0, true);
    await padButton(0, false);
  });
  await waitFor('the round under way', async () => !(await has('GO!!')), 5000);
  check(true, 'a round is set up through its prompts (2 players, 450 mice, stage 1)');
  const before = await page.evaluate(() => window.__rdTest.signature());
  const moving = await waitFor('the mice moving', async () =>
    (await page.evaluate(() => window.__rdTest.signature())) !== before, 5000).catch(() => false);
  check(moving, 'the mice move');
  await shot('round');

  // The pace: quiet ticks (no note played) over 20 s of the round.
  const s0 = await stats();
  await gameGoesOn(page, 20000, 60000);
  const s1 = await stats();
  const ticks = s1.quietTicks - s0.quietTicks;
  const rate = ticks / ((s1.quietMs - s0.quietMs) / 1000);
  const ideal = 1193182 / 2048 / 18;
  const off = (rate / ideal - 1) * 100;
  console.log(`     tick rate ${rate.toFixed(4)} ticks/s over ${ticks} quiet ticks in 20 s (ideal ${ideal.toFixed(4)}, ${off >= 0 ? '+' : ''}${off.toFixed(3)} %); ${s1.waits - s0.waits} waits`);
  // The figure to aim for is 0.5 % (docs/performance.md); the test only
  // catches a broken pace, so that a loaded machine does not fail it.
  check(ticks > 300 && Math.abs(off) < 5, 'the round keeps the pace of 32.37 ticks a second');

  // A hidden page stops the game's time; back in view the round goes on
  // where it was. (The page hears of it as a browser tells it: document.hidden
  // and a visibilitychange.)
  const hostMs = () => gameMs(page);
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const v0 = await hostMs();
  await setHidden(true);
  // Hidden, the game looks at the page about once a second.
  const slept = (await stats()).sleeps;
  await waitFor('two sleeps while hidden', async () => (await stats()).sleeps >= slept + 2, 10000);
  const v1 = await hostMs();
  const stoppedAudio = await page.evaluate(() => window.rattledashStats.audioState());
  await setHidden(false);
  const goesOn = await waitFor('the game going on in view', async () => (await hostMs()) - v1 > 700, 10000).then(() => true, () => false);
  const v2 = await hostMs();
  console.log(`     hidden for two sleeps: ${((v1 - v0) / 1000).toFixed(2)} s of game time, sound ${stoppedAudio}; back in view: ${((v2 - v1) / 1000).toFixed(2)} s`);
  check(v1 - v0 < 100 && goesOn && stoppedAudio !== 'running', 'a hidden page holds the game and its sound, and goes on once it is in view again');

  // A page the browser does not run for a while (a throttled or frozen
  // tab, here a busy main thread) goes on where it stopped: the game's
  // time leaves the stop out and nothing races to catch up.
  // The game's time after the stop is measured against the wall time
  // that passed: catching up would give it back the whole stop.
  const h0 = await hostMs();
  const w0 = await stats();
  const wall0 = Date.now();
  await page.evaluate(() => { const end = performance.now() + 3000; while (performance.now() < end) { /* busy */ } });
  // The page leaves the stop out when the timer that the stop held back
  // fires, which may come after the first look at its time: wait until
  // the round has gone on with the stop left out (a page that catches up
  // never gets there, and fails below).
  await waitFor('the round going on after the stop, the stop left out', async () => {
    const gone = (await hostMs()) - h0;
    return gone > 500 && gone < Date.now() - wall0 - 2000;
  }, 10000).catch(() => {});
  const h1 = await hostMs();
  const w1 = await stats();
  const wallSeconds = (Date.now() - wall0) / 1000;
  const gameSeconds = (h1 - h0) / 1000;
  console.log(`     ${wallSeconds.toFixed(2)} s with the page stopped for 3 s: ${gameSeconds.toFixed(2)} s of game time, ${w1.waits - w0.waits} waits`);
  check(gameSeconds > 0.5 && gameSeconds < wallSeconds - 2 && (w1.waits - w0.waits) / ideal < gameSeconds + 1,
    'a page stopped for 3 s resumes its round where it was, without catching up');

  // Esc, "Y": back to the menu; Exit: the goodbye, and the page offers another game.
  await page.keyboard.press('Escape');
  await waitFor('the quit question', () => has('QUIT GAME? [Y/N]'), 5000, 30);
  await page.keyboard.press('y');
  // The menu at rest again (it flushes the keys typed while it builds up).
  const again = await waitForImage(page, 'menu', 40000);
  check(again.count === 0, '"Y" leaves the round for the menu');
  for (let i = 0; i < 3; ++i) {
    await page.keyboard.press('ArrowDown');
    await gameGoesOn(page, 150, 5000);  // the menu takes a key a step
  }
  await page.keyboard.press('Enter');
  await waitFor('the goodbye', () => has('Thanks for playing!'), 15000);
  const line = await waitFor('the play-again line', () => page.$eval('#again', (e) => getComputedStyle(e).display !== 'none' && e.textContent), 5000);
  check(line.includes('Play again') && line.includes('Jugar otra vez'), 'Exit leaves the goodbye on the canvas and a line to play again under it');
  await shot('goodbye');
  const ended = await stats();
  check(ended.ended && !ended.failure, 'the game ended without an error');
  const scrolled = await page.evaluate(() => window.scrollY);
  check(scrolled === 0, 'the page never scrolled');
  check(problems.length === 0, `no page error in the console${problems.length ? ': ' + problems.join('; ') : ''}`);

  // Without AudioWorklet the same synth plays behind a ScriptProcessorNode.
  const fallbackProblems = [];
  const old = await openGame(browser, url, references, fallbackProblems, { withoutWorklet: true });
  await waitFor('the question without AudioWorklet', () => screenHas(old, 'Please select language.'), 10000);
  await old.keyboard.press('1');
  const fallback = await waitFor('the splash\'s tune without AudioWorklet', async () => {
    await old.evaluate(() => window.rattledashStats.countAudio());
    const s = await pageStats(old);
    return s.soundingBlocks > 0 ? s : null;
  }, 15000, 250).catch(() => pageStats(old));
  check(fallback.audio === 'ScriptProcessorNode' && fallback.soundingBlocks > 0 && fallbackProblems.length === 0,
    `without AudioWorklet the tune sounds through the ${fallback.audio} (${fallback.soundingBlocks} of ${fallback.audioBlocks} blocks with sound)${fallbackProblems.length ? ': ' + fallbackProblems.join('; ') : ''}`);
  await old.close();

  // A fatal error shows on the page, not only in the console.
  const broken = await openGame(browser, url, references, []);
  await waitFor('the question on a second page', () => screenHas(broken, 'Please select language.'), 10000);
  await broken.addScriptTag({ content: "setTimeout(() => { throw new Error('the test breaks the page'); });" });
  const shown = await waitFor('the error on the page', () => broken.$eval('#failure',
    (e) => getComputedStyle(e).display !== 'none' && e.textContent), 5000).catch(() => '');
  const offered = await broken.$eval('#again', (e) => getComputedStyle(e).display !== 'none');
  check(shown.includes('the test breaks the page') && offered, `a fatal error shows its message on the page ("${shown}") and offers to play again`);
  await broken.close();
}));
