// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Turns the speaker's timeline into samples: the PC speaker's square wave at
// the exact frequency of each tone, without clicks.
//
// The PC speaker jumps between two levels; on a modern output that jump,
// sampled, is a click at every note start and end and a harsh buzz of
// aliases in between. So every edge is a straight ramp of kEdgeSeconds
// (the wave becomes a steep trapezoid, a triangle for tones too high for
// two edges a period), and the tone's own start and end follow the same
// slope: a tone begins in the middle of a rising edge, at 0, and on its end
// the level slides back to 0 at the wave's slope. No sample step at a note
// edge is larger than a step inside the wave's own edges, and silence is
// exactly 0.
//
// Tones that follow each other without a gap (legato) carry the wave on from
// the level it is at, so a change of pitch has no edge of its own.
//
// The renderer is driven by two clocks: the segments are in host time
// (timer ticks), while the wave's phase advances with the output's sample
// clock, so a pitch is exact in the samples whatever correction the caller
// applies to the mapping from samples to host time.
#include <cstddef>
#include <deque>

#include "platform/audio_sink.h"
#include "platform/pit_time.h"

namespace rd {

class SquareSynth {
  public:
    static constexpr double kDefaultAmplitude = 0.25;  // peak, about -12 dBFS
    static constexpr double kEdgeSeconds = 0.15e-3;     // one edge of the wave

    explicit SquareSynth(int sampleRateHz, double amplitude = kDefaultAmplitude, double edgeSeconds = kEdgeSeconds);

    // Segments in order of start time, as the speaker hands them out;
    // silences need not be given. A tone that arrives after rendering has
    // passed its start sounds from where rendering is.
    void schedule(const ToneSegment& segment);

    // Renders n samples; sample k belongs to host time firstSampleAt + k x
    // pitPerSample. Calls must follow each other in time without gaps.
    void render(float* out, std::size_t n, double firstSampleAt, double pitPerSample);
    // The same with the nominal mapping of the sample rate to host time.
    void render(float* out, std::size_t n, double firstSampleAt) { render(out, n, firstSampleAt, nominalPitPerSample()); }

    double nominalPitPerSample() const { return static_cast<double>(kPitHz) / sampleRateHz_; }
    int sampleRateHz() const { return sampleRateHz_; }
    double amplitude() const { return amplitude_; }
    // The largest step between two samples on an edge of a wave of freqHz.
    double edgeStep(double freqHz) const;
    // Tones scheduled and not yet finished.
    std::size_t queued() const { return queue_.size() + (sounding_ ? 1 : 0); }

  private:
    double edgeFraction(double freqHz) const;      // one edge, as a fraction of the period
    double wave(double phase, double freqHz) const;  // phase in [0, 1)
    double slopePerSecond(double freqHz) const;
    double carriedPhase(double phase, double fromHz, double toHz) const;
    void advanceTo(double t);
    void advancePhase(double hostTicks);
    void startRelease(double at);

    int sampleRateHz_;
    double amplitude_;
    double edgeSeconds_;
    std::deque<ToneSegment> queue_;  // tones to come, in order

    // Host ticks per second of the output's sample clock for the render in
    // progress: kPitHz unless the caller corrects for drift.
    double hostPerSecond_ = static_cast<double>(kPitHz);
    double time_ = 0.0;  // host time the state below belongs to
    bool started_ = false;

    bool sounding_ = false;
    double freqHz_ = 0.0;
    double phase_ = 0.0;
    Pit toneEnd_ = 0;

    // A tone that ended slides to 0 from releaseLevel_ at releaseSlope_.
    bool releasing_ = false;
    double releaseLevel_ = 0.0;
    double releaseAt_ = 0.0;
    double releaseSlopePerSecond_ = 0.0;
};

}  // namespace rd
