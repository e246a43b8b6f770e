#pragma once
// Real time for the real hosts: host time counted on CLOCK_MONOTONIC from
// the moment the host starts, the time of day read once at that moment, and
// sleeps to absolute deadlines so that a loop paced by them never drifts.
//
// The audio thread reads host time too (the sound output maps its samples
// onto it) while the game thread may move the start when the game was held:
// the start is an atomic, so both read a whole value.
#include <atomic>
#include <cstdint>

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

    Pit now() const { return nanosToPit(monotonicNanos() - startNs_.load(std::memory_order_relaxed)); }
    Pit midnightOffset() const { return midnight_; }

    // The monotonic instant of host time t, never before it.
    std::int64_t nanosAt(Pit t) const { return startNs_.load(std::memory_order_relaxed) + pitToNanos(t); }
    // Host time of a monotonic instant.
    Pit pitAt(std::int64_t monotonicNs) const { return nanosToPit(monotonicNs - startNs_.load(std::memory_order_relaxed)); }

    void sleepUntil(Pit t) const { sleepUntilNanos(nanosAt(t)); }

    // The game was held for ns: host time goes on from where it stood.
    void hold(std::int64_t ns) { startNs_.fetch_add(ns, std::memory_order_relaxed); }

    // Host time at which the PC's time-of-day counter next ticks.
    Pit nextClockTick(Pit t) const;

  private:
    std::atomic<std::int64_t> startNs_{0};
    Pit midnight_ = 0;
};

}  // namespace rd
