// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/real_time.h"

#include <cerrno>
#include <ctime>

namespace rd {

namespace {
// Reads the system clocks and converts between their nanoseconds and the PC's timer ticks, with
// host time 0 fixed when a RealTime is built.
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}

std::int64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void sleepUntilNanos(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
    // The deadline is absolute, so after a signal the same call can be repeated without working
    // out the time left.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

RealTime::RealTime() {
    // Both clocks read back to back: the time of day belongs to host time 0.
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    startNs_ = monotonicNanos();
    tm local{};
    const time_t seconds = wall.tv_sec;
    localtime_r(&seconds, &local);
    const std::int64_t secondsToday = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The PC's day is 175360 ticks (about 0.15 s) shorter than 86400 seconds, so the last moments
    // before midnight wrap to the start of the next day.
    midnight_ = (secondsToday * kPitHz + nanosToPit(wall.tv_nsec)) % kPitPerDay;
}

PacerSettings RealTime::pacing(Pit frameInterval) const {
    PacerSettings settings;
    settings.frameInterval = frameInterval;
    settings.midnightOffset = midnight_;
    settings.beamSeed = static_cast<std::uint32_t>(monotonicNanos());
    return settings;
}

}  // namespace rd
