// SPDX-License-Identifier: GPL-2.0-or-later
// The host's speaker on this device: the tones as the guest session has
// timed them (session.js: on this page's clock, a small delay after the
// host's times, so a tune keeps its rhythm whatever the network does to
// single messages) sound on a square wave through Web Audio.

const AMPLITUDE = 0.25;          // the game's own synth's peak, about -12 dBFS
const REST_AFTER_MS = 2000;      // an output without tones rests (it keeps the audio thread busy)

export class TonePlayer {
  constructor() {
    this.ctx = null;
    this.scheduledUntil = 0;   // page time the last scheduled tone ends
    this.stats = { played: 0, log: [] };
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

  // Tones timed by the session ({ start, end, hz, host }, page times), in order.
  add(tones) {
    for (const tone of tones) {
      this.pending.push(tone);
      this.scheduledUntil = Math.max(this.scheduledUntil, tone.end);
      ++this.stats.played;
    }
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
