// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/square_synth.h"

#include <algorithm>
#include <cmath>

namespace rd {

SquareSynth::SquareSynth(int sampleRateHz, double amplitude, double edgeSeconds)
    : sampleRateHz_(sampleRateHz), amplitude_(amplitude), edgeSeconds_(edgeSeconds) {}

void SquareSynth::schedule(const ToneSegment& segment) {
    if (segment.freqHz > 0.0 && segment.end > segment.start) queue_.push_back(segment);
}

double SquareSynth::edgeFraction(double freqHz) const {
    // Above 1 / (2 x edge) there is no room left for a flat top: a triangle.
    return std::min(edgeSeconds_ * freqHz, 0.5);
}

double SquareSynth::slopePerSecond(double freqHz) const {
    return 2.0 * amplitude_ * freqHz / edgeFraction(freqHz);
}

double SquareSynth::edgeStep(double freqHz) const { return slopePerSecond(freqHz) / sampleRateHz_; }

double SquareSynth::wave(double phase, double freqHz) const {
    // Phase 0 is the middle of the rising edge, 0.5 the middle of the
    // falling one: the wave crosses 0 there and only there.
    const double half = edgeFraction(freqHz) / 2.0;
    if (phase < half) return amplitude_ * phase / half;
    if (phase < 0.5 - half) return amplitude_;
    if (phase < 0.5 + half) return amplitude_ * (0.5 - phase) / half;
    if (phase < 1.0 - half) return -amplitude_;
    return amplitude_ * (phase - 1.0) / half;
}

double SquareSynth::carriedPhase(double phase, double fromHz, double toHz) const {
    // The edges have the same length in time, so they take a different
    // share of the period at the new pitch: a point on an edge keeps its
    // distance in time from the edge's middle, a point on a flat top stays
    // on the new flat top.
    const double from = edgeFraction(fromHz) / 2.0;
    const double to = edgeFraction(toHz) / 2.0;
    if (phase < from) return phase * to / from;
    if (phase > 1.0 - from) return 1.0 - (1.0 - phase) * to / from;
    if (std::fabs(phase - 0.5) < from) return 0.5 + (phase - 0.5) * to / from;
    if (phase < 0.5) return std::clamp(phase, to, 0.5 - to);
    return std::clamp(phase, 0.5 + to, 1.0 - to);
}

void SquareSynth::advancePhase(double hostTicks) {
    phase_ += freqHz_ * hostTicks / hostPerSecond_;
    phase_ -= std::floor(phase_);
}

namespace {

double slideToZero(double level, double amount) {
    const double left = std::max(0.0, std::fabs(level) - amount);
    return std::copysign(left, level);
}

}  // namespace

void SquareSynth::startRelease(double at) {
    double level = wave(phase_, freqHz_);
    // A tone shorter than the slide of the one before it: both slide out.
    if (releasing_) level += slideToZero(releaseLevel_, releaseSlopePerSecond_ * (at - releaseAt_) / hostPerSecond_);
    releaseSlopePerSecond_ = std::max(slopePerSecond(freqHz_), releasing_ ? releaseSlopePerSecond_ : 0.0);
    releasing_ = true;
    releaseLevel_ = level;
    releaseAt_ = at;
    sounding_ = false;
}

void SquareSynth::advanceTo(double t) {
    for (;;) {
        if (sounding_) {
            const double end = static_cast<double>(toneEnd_);
            if (end > t) {
                advancePhase(t - time_);
                time_ = t;
                return;
            }
            advancePhase(end - time_);
            time_ = end;
            if (!queue_.empty() && queue_.front().start == toneEnd_) {
                // Legato: the next tone carries on from the same level.
                phase_ = carriedPhase(phase_, freqHz_, queue_.front().freqHz);
                freqHz_ = queue_.front().freqHz;
                toneEnd_ = queue_.front().end;
                queue_.pop_front();
                continue;
            }
            startRelease(end);
            continue;
        }
        // Tones that arrived too late to be heard at all are dropped.
        while (!queue_.empty() && static_cast<double>(queue_.front().end) <= time_) queue_.pop_front();
        if (queue_.empty() || static_cast<double>(queue_.front().start) > t) {
            time_ = t;
            return;
        }
        sounding_ = true;
        freqHz_ = queue_.front().freqHz;
        toneEnd_ = queue_.front().end;
        phase_ = 0.0;
        time_ = std::max(time_, static_cast<double>(queue_.front().start));
        queue_.pop_front();
    }
}

void SquareSynth::render(float* out, std::size_t n, double firstSampleAt, double pitPerSample) {
    hostPerSecond_ = pitPerSample * sampleRateHz_;
    if (!started_) {
        time_ = firstSampleAt;
        started_ = true;
    }
    for (std::size_t k = 0; k < n; ++k) {
        // A caller that steps back in time holds the sound where it is
        // (a flat stretch, never a step) until time catches up.
        const double t = std::max(time_, firstSampleAt + static_cast<double>(k) * pitPerSample);
        advanceTo(t);
        double level = sounding_ ? wave(phase_, freqHz_) : 0.0;
        if (releasing_) {
            const double slid = slideToZero(releaseLevel_, releaseSlopePerSecond_ * (t - releaseAt_) / hostPerSecond_);
            if (slid == 0.0) releasing_ = false;
            level += slid;
        }
        out[k] = static_cast<float>(level);
    }
}

}  // namespace rd
