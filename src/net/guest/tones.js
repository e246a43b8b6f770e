// SPDX-License-Identifier: GPL-2.0-or-later
// The host's speaker on this device: its tones arrive with the host's
// times and play on a square wave a small delay after them, so a tune
// keeps its rhythm whatever the network does to single messages.
//
// The host's clock is mapped onto this page's by the smallest
// `arrival - hostTime` seen lately (the fastest a message came through);
// a tone plays at `start + offset + delay`. The delay starts at 60 ms,
// grows at once by what a late tone missed, and shrinks slowly while every
// tone comes with room to spare, but only between tunes, so the notes of
// one tune keep their spacing. A tone whose end has already passed is
// dropped; one whose start has passed plays from now to its end.

const START_DELAY_MS = 60;
const MIN_DELAY_MS = 30;
const MAX_DELAY_MS = 300;
const GROW_EXTRA_MS = 15;      // more than the tone missed, so that the next one is in time
const SPARE_MS = 20;           // room a tone may arrive with before the delay shrinks
const SHRINK_MS_A_SECOND = 5;
const OFFSET_WINDOW_MS = 10000;  // how long a fast arrival counts for the offset
const AMPLITUDE = 0.25;          // the game's own synth's peak, about -12 dBFS
const REST_AFTER_MS = 2000;      // an output without tones rests (it keeps the audio thread busy)

export class HostClock {
  constructor() {
    this.samples = [];  // [arrival, arrival - hostTime], the smallest kept
  }
  // A message that left the host at hostTime arrived now.
  heard(hostTime, now = performance.now()) {
    const lag = now - hostTime;
    // A window's smallest lag: each sample drops those before it that were
    // no smaller, so the first is the smallest still in the window.
    while (this.samples.length && this.samples[this.samples.length - 1][1] >= lag) this.samples.pop();
    this.samples.push([now, lag]);
    while (now - this.samples[0][0] > OFFSET_WINDOW_MS) this.samples.shift();
  }
  known() { return this.samples.length > 0; }
  // This page's time (performance.now()) of a host time.
  local(hostTime) { return hostTime + this.samples[0][1]; }
  reset() { this.samples = []; }
}

export class TonePlayer {
  constructor(clock) {
    this.clock = clock;
    this.ctx = null;
    this.delayMs = START_DELAY_MS;
    this.scheduledUntil = 0;   // page time the last scheduled tone ends
    this.lastShrink = performance.now();
    this.spare = Infinity;     // the least room a tone came with since the last shrink
    this.stats = { played: 0, dropped: 0, clipped: 0, late: 0, delayMs: this.delayMs, log: [] };
    this.pending = [];
    this.restTimer = 0;
  }

  // The first touch, click or key (browsers start sound only then).
  start() {
    if (this.ctx) { this.wake(); return; }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      this.ctx = new Context({ latencyHint: 'interactive' });
    } catch (e) {
      console.warn('RATTLEDASH plays without sound:', e);
      return;
    }
    this.gain = this.ctx.createGain();
    this.gain.gain.value = 0;
    this.osc = this.ctx.createOscillator();
    this.osc.type = 'square';
    this.osc.connect(this.gain).connect(this.ctx.destination);
    this.osc.start();
    this.wake();
  }

  wake() {
    if (this.ctx && this.ctx.state === 'suspended') this.ctx.resume().then(() => this.flush(), () => {});
    else this.flush();
  }

  // The tones of one message, in order of start.
  add(tones) {
    if (!this.clock.known()) return;
    const now = performance.now();
    for (const tone of tones) {
      if (!(tone.end > tone.start) || !(tone.hz > 0)) continue;
      let start = this.clock.local(tone.start) + this.delayMs;
      let end = this.clock.local(tone.end) + this.delayMs;
      if (end <= now - MAX_DELAY_MS) {
        // Long gone (the page or the network stood still): no cause to wait longer for the next.
        ++this.stats.dropped;
        continue;
      }
      if (start < now) {
        // Late: the delay grows so that the tones after it come in time.
        ++this.stats.late;
        this.delayMs = Math.min(MAX_DELAY_MS, this.delayMs + (now - start) + GROW_EXTRA_MS);
        this.spare = Infinity;
        this.lastShrink = now;
        if (end <= now) { ++this.stats.dropped; continue; }
        ++this.stats.clipped;
        start = now;
      } else {
        this.spare = Math.min(this.spare, start - now);
      }
      // Never before the tone scheduled last (the delay may have grown).
      start = Math.max(start, this.scheduledUntil);
      if (end <= start) { ++this.stats.dropped; continue; }
      this.scheduledUntil = end;
      this.pending.push({ start, end, hz: tone.hz, host: tone.start });
      ++this.stats.played;
    }
    this.stats.delayMs = this.delayMs;
    this.flush();
  }

  // Hands the pending tones to the output; when it rests, wakes it first.
  flush() {
    if (!this.pending.length) return;
    if (!this.ctx) { this.pending = []; return; }
    if (this.ctx.state !== 'running') { this.ctx.resume().then(() => this.flush(), () => {}); return; }
    const now = performance.now();
    const ctxNow = this.ctx.currentTime;
    const at = (pageMs) => ctxNow + Math.max(0, pageMs - now) / 1000;
    for (const tone of this.pending) {
      const s = at(tone.start);
      const e = at(tone.end);
      this.osc.frequency.setValueAtTime(tone.hz, s);
      this.gain.gain.setValueAtTime(AMPLITUDE, s);
      this.gain.gain.setValueAtTime(0, e);
      if (this.stats.log.length < 1000) this.stats.log.push({ host: tone.host, page: tone.start, hz: tone.hz });
    }
    this.pending = [];
    clearTimeout(this.restTimer);
    this.restTimer = setTimeout(() => this.rest(), Math.max(0, this.scheduledUntil - now) + REST_AFTER_MS);
  }

  // Called now and then: between tunes the delay comes down slowly.
  tick(now = performance.now()) {
    const seconds = (now - this.lastShrink) / 1000;
    if (seconds < 1) return;
    if (now > this.scheduledUntil && this.spare !== Infinity && this.spare > SPARE_MS && this.delayMs > MIN_DELAY_MS) {
      this.delayMs = Math.max(MIN_DELAY_MS, this.delayMs - Math.min(this.spare - SPARE_MS, SHRINK_MS_A_SECOND * seconds));
      this.stats.delayMs = this.delayMs;
    }
    this.spare = Infinity;
    this.lastShrink = now;
  }

  rest() {
    if (this.ctx && this.ctx.state === 'running' && performance.now() >= this.scheduledUntil) this.ctx.suspend().catch(() => {});
  }

  // A new connection: nothing scheduled goes on sounding.
  reset() {
    this.pending = [];
    this.scheduledUntil = 0;
    if (this.ctx) {
      this.gain.gain.cancelScheduledValues(0);
      this.gain.gain.setValueAtTime(0, this.ctx.currentTime);
    }
  }

  close() {
    clearTimeout(this.restTimer);
    if (this.ctx && this.ctx.state !== 'closed') this.ctx.close().catch(() => {});
  }
}
