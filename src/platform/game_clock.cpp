// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/game_clock.h"

#include "platform/host.h"

namespace rd {

float Clock::seconds() const {
    // The remainder is taken after the sum, so a run that passes midnight wraps.
    const Pit sinceMidnight = (host_.midnightOffset() + host_.now()) % kPitPerDay;
    // Division drops the part tick: 2.9 ticks count as 2, about 0.11 s.
    const Pit ticks = sinceMidnight / kPitPerClockTick;
    return static_cast<float>(static_cast<double>(ticks) * kSecondsPerClockTick);
}

Pit Clock::nextTickAt() const { return nextClockTickAt(host_.midnightOffset(), host_.now()); }

}  // namespace rd
