// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Real time for the real hosts: a clock counted on CLOCK_MONOTONIC from the
// moment the host starts, the time of day read once at that moment, and
// sleeps to absolute deadlines so that a loop paced by them never drifts.
// What the game was away (a stop, a hidden screen) is taken out of it by the
// host's pacer (platform/frame_pacer.h), not here.
#include <cstdint>

#include "platform/frame_pacer.h"
#include "platform/pit_time.h"

namespace rd {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t monotonicNanos();

// Sleeps until CLOCK_MONOTONIC reads deadlineNs (returns at once if it has
// passed), through any signal.
void sleepUntilNanos(std::int64_t deadlineNs);

class RealTime {
  public:
    // Host time 0 is now; the time of day is read at the same instant.
    RealTime();

    Pit now() const { return nanosToPit(monotonicNanos() - startNs_); }
    Pit midnightOffset() const { return midnight_; }

    // The monotonic instant of host time t, never before it.
    std::int64_t nanosAt(Pit t) const { return startNs_ + pitToNanos(t); }
    // Host time of a monotonic instant.
    Pit pitAt(std::int64_t monotonicNs) const { return nanosToPit(monotonicNs - startNs_); }

    void sleepUntil(Pit t) const { sleepUntilNanos(nanosAt(t)); }

    // A pacer on this clock presenting at most once every frameInterval,
    // its beam seeded from the clock.
    PacerSettings pacing(Pit frameInterval) const;

  private:
    std::int64_t startNs_ = 0;  // set once, at the start
    Pit midnight_ = 0;
};

}  // namespace rd
