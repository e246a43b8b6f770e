// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The time of day as the PC's BIOS counted it: clock ticks of 65536 timer
// ticks since midnight, wrapping at 1573040 ticks.
#include "platform/pit_time.h"

namespace rd {

class Host;

inline constexpr double kSecondsPerClockTick = 0.0549254932;

class Clock {
  public:
    explicit Clock(Host& host) : host_(host) {}
    // Seconds since midnight in steps of about 0.055 s, back to 0 at midnight.
    float seconds() const;
    // Host time at which the next clock tick begins.
    Pit nextTickAt() const;

  private:
    Host& host_;
};

}  // namespace rd
