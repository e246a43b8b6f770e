// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Maps an output device's sample clock onto host time.
//
// The game hands the speaker's segments out at the latest when they begin,
// so the device renders host time a little in the past: each buffer starts
// `lag` behind the host time at which the device asks for it, which leaves
// a whole buffer plus a margin for the jitter of the device's requests.
//
// The device's crystal and the host's monotonic clock never agree exactly
// (tens of parts per million, a few ms a minute), so the mapping is steered:
// the error between where a buffer should start and where the sample count
// puts it is smoothed over a quarter of a second and corrected over half a
// second by rendering host time slightly faster or slower (at most 5%; a
// real crystal needs a hundredth of a percent, SDL's disk driver 2.4%).
// Only the note lengths stretch by that; pitches follow the sample clock and
// stay exact. After a stall (a suspended device, a machine under load) the
// mapping jumps back into place instead of racing to catch up.
#include <cstddef>
#include <cstdint>

#include "platform/pit_time.h"

namespace rd {

class DeviceClock {
  public:
    struct Span {
        double firstSampleAt = 0.0;  // host time of the buffer's first sample
        double pitPerSample = 0.0;   // host ticks per sample for this buffer
    };

    // bufferFrames: the device's buffer; marginSeconds: room for the jitter
    // of its requests.
    DeviceClock(int sampleRateHz, std::size_t bufferFrames, double marginSeconds = 0.005);

    // Called by the device at every request for `frames` samples, with the
    // host time of the request.
    Span next(Pit now, std::size_t frames);

    // How far behind the host's time the device renders.
    double lagSeconds() const { return lagPit_ / static_cast<double>(kPitHz); }
    // Jumps made after a stall (the first placement not counted).
    std::uint64_t resyncs() const { return resyncs_; }
    // Current rate of host time per sample against the nominal, minus 1.
    double correction() const { return correction_; }
    // Smoothed distance of the mapping from its target, in host ticks.
    double smoothedError() const { return errorAvg_; }

    static constexpr double kMaxCorrection = 0.05;
    static constexpr double kSmoothingSeconds = 0.25;
    static constexpr double kCorrectionSeconds = 0.5;
    static constexpr double kBehindLimitSeconds = 0.040;
    static constexpr double kAheadLimitSeconds = 0.020;

  private:
    int sampleRateHz_;
    double nominalPitPerSample_;
    double lagPit_;
    bool placed_ = false;
    double cursor_ = 0.0;  // host time of the next sample
    double errorAvg_ = 0.0;
    double correction_ = 0.0;
    std::uint64_t resyncs_ = 0;
};

}  // namespace rd
