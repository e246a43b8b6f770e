// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's sound for the page's audio thread: the same square-wave
// synth and device clock as the native sink, built as a small module of its
// own (no JavaScript runtime) that synth_worklet.js drives. The page hands
// it the speaker's tones in host time and, for every block of samples, the
// host time the block belongs to.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "audio/device_clock.h"
#include "audio/square_synth.h"

namespace {

std::optional<rd::SquareSynth> synth;
std::optional<rd::DeviceClock> deviceClock;
std::vector<float> samples;

}  // namespace

extern "C" {

// frames: the block the output asks for each time; marginSeconds: how far
// behind the host's time the synth renders, so a tone handed over at its
// start arrives before it is due.
EMSCRIPTEN_KEEPALIVE void rd_synth_open(int sampleRateHz, int frames, double marginSeconds) {
    synth.emplace(sampleRateHz);
    deviceClock.emplace(sampleRateHz, static_cast<std::size_t>(frames), marginSeconds);
    samples.assign(static_cast<std::size_t>(frames), 0.0f);
}

EMSCRIPTEN_KEEPALIVE void rd_synth_tone(double freqHz, double start, double end) {
    if (synth) synth->schedule(rd::ToneSegment{freqHz, static_cast<rd::Pit>(start), static_cast<rd::Pit>(end)});
}

// Renders the next block; now: the host time at which the output asks.
EMSCRIPTEN_KEEPALIVE float* rd_synth_render(double now) {
    if (!synth) return samples.data();
    const rd::DeviceClock::Span span = deviceClock->next(static_cast<rd::Pit>(now), samples.size());
    synth->render(samples.data(), samples.size(), span.firstSampleAt, span.pitPerSample);
    return samples.data();
}

// Times the device clock had to jump back into place after a stall.
EMSCRIPTEN_KEEPALIVE double rd_synth_resyncs() { return deviceClock ? static_cast<double>(deviceClock->resyncs()) : 0.0; }
}
