// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/device_clock.h"

#include <algorithm>
#include <cmath>

namespace rd {

// The lag is one device buffer plus the margin, in host ticks: 480 frames at 48000 Hz with 5 ms of
// margin give 15 ms.
DeviceClock::DeviceClock(int sampleRateHz, std::size_t bufferFrames, double marginSeconds)
    : sampleRateHz_(sampleRateHz),
      nominalPitPerSample_(static_cast<double>(kPitHz) / sampleRateHz),
      lagPit_(static_cast<double>(bufferFrames) * nominalPitPerSample_ + marginSeconds * static_cast<double>(kPitHz)) {}

DeviceClock::Span DeviceClock::next(Pit now, std::size_t frames) {
    const double hz = static_cast<double>(kPitHz);
    const double target = static_cast<double>(now) - lagPit_;
    const double error = target - cursor_;
    // The first call lands here too, uncounted. Restarting the average keeps an error from before
    // the jump from steering the new placement.
    if (!placed_ || error > kBehindLimitSeconds * hz || error < -kAheadLimitSeconds * hz) {
        if (placed_) ++resyncs_;
        placed_ = true;
        cursor_ = target;
        errorAvg_ = 0.0;
    } else {
        const double bufferSeconds = static_cast<double>(frames) / sampleRateHz_;
        errorAvg_ += (error - errorAvg_) * std::min(1.0, bufferSeconds / kSmoothingSeconds);
    }
    // An average error of 10 ms over 0.5 s gives 0.02, so this buffer covers 2% more host time;
    // from 25 ms on the cap holds.
    correction_ = std::clamp(errorAvg_ / (kCorrectionSeconds * hz), -kMaxCorrection, kMaxCorrection);
    const Span span{cursor_, nominalPitPerSample_ * (1.0 + correction_)};
    cursor_ += static_cast<double>(frames) * span.pitPerSample;
    return span;
}

}  // namespace rd
