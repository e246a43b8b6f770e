// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's sound: the game's square-wave synth (rattledash-synth.wasm,
// the same code as the native audio) run on the audio thread as an
// AudioWorklet, or on the page's thread behind a ScriptProcessorNode where
// there is no AudioWorklet. The page sends the speaker's tones in host time
// and, now and then, where the output's clock stands in host time; the
// synth's device clock renders a little behind the host, so a tone is heard
// complete and on time, never with a click.
'use strict';

const RD_PIT_HZ = 1193182;

class RattledashSynth {
  // bytes: the synth module; frames: samples per block.
  static async create(bytes, sampleRateHz, frames, marginSeconds) {
    const module = await WebAssembly.compile(bytes);
    // The module needs nothing from outside; whatever it imports (the C
    // library's exit and write) stays unused.
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] = imports[entry.module] || {};
      if (entry.kind === 'function') imports[entry.module][entry.name] = () => 0;
    }
    const instance = await WebAssembly.instantiate(module, imports);
    return new RattledashSynth(instance.exports, sampleRateHz, frames, marginSeconds);
  }

  constructor(exports, sampleRateHz, frames, marginSeconds) {
    this.x = exports;
    if (this.x._initialize) this.x._initialize();
    this.frames = frames;
    this.x.rd_synth_open(sampleRateHz, frames, marginSeconds);
    this.anchorCtx = 0;
    this.anchorHost = null;
    this.rendered = 0;
    this.sounding = 0;
  }

  message(m) {
    if (m.type === 'tone') this.x.rd_synth_tone(m.f, m.s, m.e);
    else if (m.type === 'anchor') { this.anchorCtx = m.ctx; this.anchorHost = m.host; }
    else if (m.type === 'rest') this.anchorHost = null;
  }

  // The host time of output time t (seconds on the audio context's clock).
  hostAt(t) { return this.anchorHost + (t - this.anchorCtx) * RD_PIT_HZ; }

  render(out, nowPit) {
    if (nowPit === null || out.length !== this.frames) { out.fill(0); return; }
    const ptr = this.x.rd_synth_render(nowPit);
    out.set(new Float32Array(this.x.memory.buffer, ptr, this.frames));
    ++this.rendered;
    for (let i = 0; i < out.length; ++i) if (out[i] !== 0) { ++this.sounding; break; }
  }

  // Blocks rendered and blocks with sound in them, since the last call.
  takeCounts() {
    const counts = { rendered: this.rendered, sounding: this.sounding, resyncs: this.x.rd_synth_resyncs() };
    this.rendered = 0;
    this.sounding = 0;
    return counts;
  }
}

if (typeof registerProcessor === 'function') {
  class RattledashSynthProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.synth = null;
      this.early = [];
      this.port.onmessage = (e) => this.receive(e.data);
    }

    receive(m) {
      if (m.type === 'open') {
        RattledashSynth.create(m.bytes, sampleRate, 128, m.marginSeconds).then((synth) => {
          this.synth = synth;
          for (const early of this.early) synth.message(early);
          this.early = [];
        }, (e) => this.port.postMessage({ type: 'failed', why: `${e.name}: ${e.message}` }));
      } else if (m.type === 'counts') {
        if (this.synth) this.port.postMessage({ type: 'counts', ...this.synth.takeCounts() });
      } else if (this.synth) {
        this.synth.message(m);
      } else {
        this.early.push(m);
      }
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      const synth = this.synth;
      if (!synth || synth.anchorHost === null) out.fill(0);
      else synth.render(out, synth.hostAt(currentTime));
      return true;
    }
  }
  registerProcessor('rattledash-synth', RattledashSynthProcessor);
} else {
  self.RattledashSynth = RattledashSynth;
}
